/*
 * Makes, owns and frees a texture's image and its enlarged copy, and keeps the alpha range of the
 * texels it holds. create wraps the constructor so that a failed object or image allocation gives
 * null instead of a half-made texture. resample fills a larger copy by sampling the image through
 * getPixel, which getPixels_4 then reads. footprint gives the bytes the cache counts against its
 * budget. loadClut keeps the raw palette bytes, converts them, and widens alphaMin and alphaMax
 * over the palette entries the texels can reach.
 */
#include "lle.ge.Texture.h"

#include <algorithm>
#include <new>

#include "lle.ge.Clut.h"
#include "lle.ge.LargeBlock.h"
#include "temvo.log.h"

namespace lle::ge {

Texture* texture = nullptr;

namespace {

// Sets all eight entries, not four.
void fill4(int32_t (&lanes)[8], int32_t value) { std::fill(std::begin(lanes), std::end(lanes), value); }

} // namespace

// The masks and limits are 16.16 texel coordinates: for width 256, uRepeatMask is (256 << 16) - 1
// = 0x00FFFFFF, which wraps u within the texture, and uClampMax is 255 << 16, the start of the
// last texel.
Texture::Texture(int width, int height, int widthLog2, int heightLog2, uint32_t address, uint32_t length, int scale)
    : width(width), height(height), widthLog2(widthLog2), heightLog2(heightLog2),
      pixels(static_cast<uint32_t*>(
          LargeBlock::allocate(size_t(width) * size_t(height) * sizeof(uint32_t), "Texture", "pixels"))),
      address(address), length(length), scale(scale), decodedArea{0, 0, width, height},
      uRepeatMask(int32_t((uint32_t(width) << 16) - 1)), uClampMax(int32_t(uint32_t(width - 1) << 16)),
      vRepeatMask(int32_t((uint32_t(height) << 16) - 1)), vClampMax(int32_t(uint32_t(height - 1) << 16))
{
    // A palette never loaded, or an enlarged row that could not be fetched, reads as zeros rather than as
    // whatever the heap held.
    std::fill(std::begin(clut), std::end(clut), 0u);
    // startDelayedDecoding compares rawClut with the next palette, so it starts from known bytes.
    std::fill(std::begin(rawClut), std::end(rawClut), uint8_t(0));
    std::fill(std::begin(lineBuffer), std::end(lineBuffer), uint8_t(0));
    fill4(xMax_4, width - 1);
    fill4(yMax_4, height - 1);
    // The offset of the last row's first texel: for height 128 and widthLog2 8 it is 127 << 8 =
    // 32512.
    fill4(yMaxRow_4, (height - 1) << widthLog2);
    fill4(width_4, width);
    fill4(uRepeatMask_4, uRepeatMask);
    fill4(vRepeatMask_4, vRepeatMask);
}

Texture::~Texture()
{
    // The enlarged copy is a whole Texture, freed by its own destructor; both large blocks go back
    // to LargeBlock.
    delete resampled;
    LargeBlock::release(ownedSource);
    LargeBlock::release(pixels);
}

Texture* Texture::create(int width, int height, int widthLog2, int heightLog2, uint32_t address, uint32_t length,
                         int scale)
{
    Texture* made = new (std::nothrow) Texture(width, height, widthLog2, heightLog2, address, length, scale);
    if (!made) {
        GE_LOG(2, "Cannot allocate Texture object with size=%d", int(sizeof(Texture)));
        return nullptr;
    }
    // The constructor does not fail when the image block cannot be had, so a null pixels pointer
    // is checked here.
    if (!made->pixels) {  // logged by the allocation
        delete made;
        return nullptr;
    }
    return made;
}

void Texture::resample(int n)
{
    // The old copy always goes first, so resample(0) simply drops it.
    delete resampled;
    resampled = nullptr;
    if (n < 1)
        return;
    // n above 16 would make the shift below negative, and a log2 size above 30 would overflow int
    // when shifted.
    if (n > 16 || widthLog2 + n > 30 || heightLog2 + n > 30) {
        GE_LOG(2, "Texture::resample 2^%d times %dx%d is too large", n, width, height);
        return;
    }
    Texture* copy = create(width << n, height << n, widthLog2 + n, heightLog2 + n, address, length, 1);
    if (!copy)
        return;
    // For a 64x64 texture and n = 2 the copy is 256x256 and shift is 14: copy texel j samples
    // getPixel at j << 14, a quarter texel per step, so every fourth texel falls exactly on a
    // source texel and the others are blends.
    const int shift = 16 - n;
    for (int i = 0; i < copy->height; ++i)
        for (int j = 0; j < copy->width; ++j)
            copy->pixels[(i << copy->widthLog2) + j] = getPixel(j << shift, i << shift);
    resampled = copy;
    resampleShift = shift;
}

size_t Texture::footprint() const
{
    // The source bytes count only when the texture holds its own copy of them.
    return sizeof(Texture) + size_t(width) * size_t(height) * sizeof(uint32_t) + (ownedSource ? length : 0);
}

void Texture::updateAlphaInfo(uint32_t color)
{
    const uint8_t alpha = uint8_t(color >> 24);
    alphaMin = std::min(alphaMin, alpha);
    alphaMax = std::max(alphaMax, alpha);
}

void Texture::resetAlphaInfo()
{
    alphaMin = 255;
    // 255..0 is an empty range that the first updateAlphaInfo fills; 5650 texels have no alpha, so
    // that format starts and stays at 255.
    alphaMax = format == TFMT_5650 ? 255 : 0;
}

void Texture::loadClut(const void* image)
{
    std::memcpy(rawClut, image, sizeof rawClut);
    convertClut(clut, image, clutFormat);
    // By default every converted entry counts: 256 for 32-bit entries, 512 for 16-bit ones.
    uint32_t first = 0, last = clutFormat == CLUT_8888 ? 255 : 511;
    if (format >= TFMT_CLUT8 && format <= TFMT_CLUT32) {
        static constexpr uint32_t largestTexel[3] = {0xFF, 0xFFFF, 0xFFFFFFFF};
        // Indexed formats other than CLUT4 narrow the range to the indices clutIndex gives for
        // texel 0 and for the largest texel value of the format.
        first = clutIndex(0, clutShift, clutMask, clutStart);
        last = clutIndex(largestTexel[format - TFMT_CLUT8], clutShift, clutMask, clutStart);
    }
    for (uint32_t entry = first; entry <= last; ++entry)
        updateAlphaInfo(clut[entry]);
}

} // namespace lle::ge
