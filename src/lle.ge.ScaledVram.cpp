#include "lle.ge.ScaledVram.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "lle.ge.LargeBlock.h"
#include "temvo.NativeCallbacks.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

constexpr uint32_t vramAddress = ScaledVram::vramAddress;
constexpr uint32_t vramSize = ScaledVram::vramSize;
constexpr uint32_t vramEnd = vramAddress + vramSize;

template <typename Pixel>
Pixel loadPixel(const uint8_t* p)
{
    Pixel value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename Pixel>
void storePixel(uint8_t* p, Pixel value)
{
    std::memcpy(p, &value, sizeof value);
}

// Two-way interleave of 16-bit or 32-bit lanes and its inverse: low/high zip a and b, even/odd take them apart.
template <typename Pixel>
struct Lanes;

template <>
struct Lanes<uint32_t> {
    static __m128i low(__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }
    static __m128i high(__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); }
    static __m128i even(__m128i a, __m128i b) { return pick<_MM_SHUFFLE(2, 0, 2, 0)>(a, b); }
    static __m128i odd(__m128i a, __m128i b) { return pick<_MM_SHUFFLE(3, 1, 3, 1)>(a, b); }

    template <int Selector>
    static __m128i pick(__m128i a, __m128i b)
    {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), Selector));
    }
};

template <>
struct Lanes<uint16_t> {
    static __m128i low(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
    static __m128i high(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
    // Sign-extended halves pack back without saturating.
    static __m128i even(__m128i a, __m128i b)
    {
        return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    }
    static __m128i odd(__m128i a, __m128i b) { return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)); }
};

// N vectors of pixels (a struct: std::array would drop the vector type's alignment attribute).
template <size_t N>
struct Vectors {
    __m128i v[N];
    __m128i& operator[](size_t i) { return v[i]; }
    const __m128i& operator[](size_t i) const { return v[i]; }
};

// Interleaves N vectors (N a power of two), one per source: the result is their pixels in the order
// v[0][0], v[1][0], ..., v[N-1][0], v[0][1], ... An N-way interleave is a two-way one of the even and the odd
// sources' interleaves.
template <typename Pixel, size_t N>
[[gnu::always_inline]] inline Vectors<N> zip(const Vectors<N>& v)
{
    if constexpr (N == 1) {
        return v;
    } else {
        Vectors<N / 2> even, odd;
        for (size_t i = 0; i < N / 2; ++i) {
            even[i] = v[2 * i];
            odd[i] = v[2 * i + 1];
        }
        const auto e = zip<Pixel>(even), o = zip<Pixel>(odd);
        Vectors<N> result;
        for (size_t i = 0; i < N / 2; ++i) {
            result[2 * i] = Lanes<Pixel>::low(e[i], o[i]);
            result[2 * i + 1] = Lanes<Pixel>::high(e[i], o[i]);
        }
        return result;
    }
}

// The inverse of zip.
template <typename Pixel, size_t N>
[[gnu::always_inline]] inline Vectors<N> unzip(const Vectors<N>& w)
{
    if constexpr (N == 1) {
        return w;
    } else {
        Vectors<N / 2> even, odd;
        for (size_t i = 0; i < N / 2; ++i) {
            even[i] = Lanes<Pixel>::even(w[2 * i], w[2 * i + 1]);
            odd[i] = Lanes<Pixel>::odd(w[2 * i], w[2 * i + 1]);
        }
        const auto e = unzip<Pixel>(even), o = unzip<Pixel>(odd);
        Vectors<N> result;
        for (size_t i = 0; i < N / 2; ++i) {
            result[2 * i] = e[i];
            result[2 * i + 1] = o[i];
        }
        return result;
    }
}

// Two- and four-way interleaves are a tree of unpacks; the three- and five-way ones stay per pixel.
template <int S>
constexpr bool vectorised = S == 2 || S == 4;

// One row of an enlarged image from the S planes of sub-pixel row dy: image[x S + dx] = plane(dy S + dx)[x]
// for the n pixels from byte offset.
template <typename Pixel, int S>
void enlargeRow(const uint8_t* planes, uint8_t* image, size_t offset, size_t n, int dy)
{
    constexpr size_t b = sizeof(Pixel), lanes = 16 / b;
    const uint8_t* in[S];
    for (int dx = 0; dx < S; ++dx)
        in[dx] = planes + size_t(dy * S + dx) * vramSize + offset;
    size_t x = 0;
    if constexpr (vectorised<S>) {
        for (; x + lanes <= n; x += lanes) {
            Vectors<S> v;
            for (int dx = 0; dx < S; ++dx)
                v[dx] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[dx] + x * b));
            const auto w = zip<Pixel>(v);
            for (int i = 0; i < S; ++i)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(image + (x * S + i * lanes) * b), w[i]);
        }
    }
    for (; x < n; ++x)
        for (int dx = 0; dx < S; ++dx)
            storePixel<Pixel>(image + (x * S + dx) * b, loadPixel<Pixel>(in[dx] + x * b));
}

// The inverse: plane(dy S + dx)[x] = image[x S + dx].
template <typename Pixel, int S>
void splitRow(uint8_t* planes, const uint8_t* image, size_t offset, size_t n, int dy)
{
    constexpr size_t b = sizeof(Pixel), lanes = 16 / b;
    uint8_t* out[S];
    for (int dx = 0; dx < S; ++dx)
        out[dx] = planes + size_t(dy * S + dx) * vramSize + offset;
    size_t x = 0;
    if constexpr (vectorised<S>) {
        for (; x + lanes <= n; x += lanes) {
            Vectors<S> w;
            for (int i = 0; i < S; ++i)
                w[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + (x * S + i * lanes) * b));
            const auto v = unzip<Pixel>(w);
            for (int dx = 0; dx < S; ++dx)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out[dx] + x * b), v[dx]);
        }
    }
    for (; x < n; ++x)
        for (int dx = 0; dx < S; ++dx)
            storePixel<Pixel>(out[dx] + x * b, loadPixel<Pixel>(image + (x * S + dx) * b));
}

// The row routines per scale, indexed by scale - 2.
using Scales = std::integer_sequence<int, 2, 3, 4, 5>;
using EnlargeRow = void (*)(const uint8_t*, uint8_t*, size_t, size_t, int);
using SplitRow = void (*)(uint8_t*, const uint8_t*, size_t, size_t, int);

template <typename Pixel, int... S>
constexpr std::array<EnlargeRow, sizeof...(S)> enlargeRows(std::integer_sequence<int, S...>)
{
    return {&enlargeRow<Pixel, S>...};
}
template <typename Pixel, int... S>
constexpr std::array<SplitRow, sizeof...(S)> splitRows(std::integer_sequence<int, S...>)
{
    return {&splitRow<Pixel, S>...};
}
template <typename Pixel>
constexpr auto enlargeRowAt = enlargeRows<Pixel>(Scales{});
template <typename Pixel>
constexpr auto splitRowAt = splitRows<Pixel>(Scales{});

// Copies length bytes of emulated memory to destination; false (with a log line) when nothing could be read.
// Raw memory and the host refuse the same ranges.
bool readMemory(uint8_t* destination, uint32_t address, uint32_t length)
{
    if (!NativeCallbacks::isValidRange(address, length)) {
        GE_LOG(2, "ScaledVram: 0x%08X-0x%08X lies outside emulated memory", address, address + length);
        return false;
    }
    if (const uint8_t* memory = NativeCallbacks::unsafePointer(address)) {
        std::memcpy(destination, memory, length);
        return true;
    }
    if ((address & 3) == 0) {
        NativeCallbacks::read(destination, address, length);
        return true;
    }
    // The host may place the bytes of an unaligned address up to 3 bytes in, beyond the destination's end.
    const std::unique_ptr<uint8_t, LargeBlockRelease> buffer(
        static_cast<uint8_t*>(LargeBlock::allocate(size_t(length) + 3, "ScaledVram", "read buffer")));
    if (!buffer)
        return false;
    const uint32_t offset = NativeCallbacks::read(buffer.get(), address, length);
    std::memcpy(destination, buffer.get() + offset, length);
    return true;
}

// Floor and ceiling of a / b for b > 0.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

} // namespace

ScaledVram::~ScaledVram()
{
    LargeBlock::release(planes);
    LargeBlock::release(screenBuffer);
}

void ScaledVram::swap(ScaledVram& other) noexcept
{
    std::swap(scale, other.scale);
    std::swap(planes, other.planes);
    std::swap(planesSize, other.planesSize);
    std::swap(screenBuffer, other.screenBuffer);
    std::swap(screenBufferSize, other.screenBufferSize);
    std::swap(scaledImageBits, other.scaledImageBits);
}

void ScaledVram::setScale(int newScale)
{
    if (newScale == scale)
        return;
    GE_LOG(5, "ScaledVram::setScale scale=%d", newScale);
    scale = newScale;
    LargeBlock::release(planes);
    planes = nullptr;
    planesSize = 0;
    scaledImageBits.reset();
    // Only the enlarged scales have routines that use planes.
    if (newScale < 2 || newScale > 5)
        return;
    const int64_t bytes = int64_t(newScale) * newScale * vramSize;
    planes = static_cast<uint8_t*>(LargeBlock::allocate(size_t(bytes), "ScaledVram", "planes"));
    if (!planes) {
        scale = 0; // so that the same scale is tried again
        return;
    }
    planesSize = bytes;
    // Every sub-pixel starts as its pixel in video memory: an image loaded before anything is drawn at this scale
    // then shows emulated memory whole, not in one sub-pixel of each enlarged pixel with black in the others.
    // Blocks of zeros are already in place: the other planes stay untouched there.
    readMemory(planes, vramAddress, vramSize);
    constexpr uint32_t block = 4096;
    static constexpr uint8_t zeros[block] = {};
    for (uint32_t offset = 0; offset < vramSize; offset += block)
        if (std::memcmp(planes + offset, zeros, block) != 0)
            replicatePlane0(offset, block);
}

void ScaledVram::checkAddress(uint32_t address, int lineLength, int& y)
{
    const int64_t a = address, length = lineLength;
    int64_t clipped = y;
    if (length > 0) {
        // The first row at or after y that starts inside video memory, then the last at or before that whose
        // preceding rows end inside it.
        if (a + clipped * length < vramAddress)
            clipped = ceilDiv(vramAddress - a, length);
        if (a + clipped * length > vramEnd)
            clipped = floorDiv(vramEnd - a, length);
    } else if (a < vramAddress || a > vramEnd) {
        // Rows without length all start at address: outside video memory none is left.
        clipped = 0;
    }
    clipped = std::clamp<int64_t>(clipped, INT32_MIN, INT32_MAX);
    if (clipped != y) {
        GE_LOG(5, "checkAddress address=0x%08X, lineLength=%d, clipped y from %d to %d", address, lineLength, y,
               int(clipped));
        y = int(clipped);
    }
}

void ScaledVram::checkRange(uint32_t address, int lineLength, int& y0, int& y1)
{
    checkAddress(address, lineLength, y0);
    checkAddress(address, lineLength, y1);
}

template <typename Pixel>
void ScaledVram::loadScaledScreen(void* image, uint32_t address, int bufferWidth, int y0, int y1)
{
    if (!planes || bufferWidth <= 0)
        return;
    const int pitch = bufferWidth * int(sizeof(Pixel));
    checkRange(address, pitch, y0, y1);
    if (y1 <= y0)
        return;
    const uint32_t first = address - vramAddress + uint32_t(y0 * pitch);
    readMemory(planes + first, address + uint32_t(y0 * pitch), uint32_t((y1 - y0) * pitch));

    const int s = scale;
    const EnlargeRow enlarge = enlargeRowAt<Pixel>[s - 2];
    const size_t imagePitch = size_t(pitch) * s;
    auto* out = static_cast<uint8_t*>(image) + size_t(y0) * s * imagePitch;
    for (int y = y0; y < y1; ++y) {
        const size_t offset = first + size_t(y - y0) * pitch;
        for (int dy = 0; dy < s; ++dy, out += imagePitch)
            enlarge(planes, out, offset, size_t(bufferWidth), dy);
    }
}

void ScaledVram::loadScaledScreen32(void* image, uint32_t address, int bufferWidth, int y0, int y1)
{
    loadScaledScreen<uint32_t>(image, address, bufferWidth, y0, y1);
}

void ScaledVram::loadScaledScreen16(void* image, uint32_t address, int bufferWidth, int y0, int y1)
{
    loadScaledScreen<uint16_t>(image, address, bufferWidth, y0, y1);
}

template <typename Pixel>
void ScaledVram::storeScaledScreen(const void* image, uint32_t address, int bufferWidth, int width, int y0, int y1)
{
    if (!planes || bufferWidth <= 0)
        return;
    const int pitch = bufferWidth * int(sizeof(Pixel));
    checkRange(address, pitch, y0, y1);
    if (address - vramAddress < vramSize)
        scaledImageBits.set(address - vramAddress);
    // Rows clipped away entirely may have been moved to any row number: nothing is left to touch.
    if (y1 <= y0)
        return;
    const uint32_t first = address - vramAddress + uint32_t(y0 * pitch);

    const int s = scale;
    const SplitRow split = splitRowAt<Pixel>[s - 2];
    const size_t imagePitch = size_t(pitch) * s;
    auto* in = static_cast<const uint8_t*>(image) + size_t(y0) * s * imagePitch;
    for (int y = y0; y < y1; ++y) {
        const size_t offset = first + size_t(y - y0) * pitch;
        for (int dy = 0; dy < s; ++dy, in += imagePitch)
            split(planes, in, offset, size_t(bufferWidth), dy);
    }

    // Emulated memory receives plane 0: the top-left sub-pixel of every enlarged pixel.
    const int columns = std::min(width, bufferWidth);
    if (columns <= 0)
        return;
    const uint32_t rowBytes = uint32_t(columns) * sizeof(Pixel), rows = uint32_t(y1 - y0);
    const uint32_t target = address + uint32_t(y0 * pitch);
    if (uint8_t* memory = NativeCallbacks::unsafePointer(target)) {
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(memory + row * pitch, planes + first + row * pitch, rowBytes);
    } else {
        NativeCallbacks::writeArea(target, planes + first, uint32_t(pitch), rowBytes, rows);
    }
}

void ScaledVram::storeScaledScreen32(const void* image, uint32_t address, int bufferWidth, int width, int y0, int y1)
{
    storeScaledScreen<uint32_t>(image, address, bufferWidth, width, y0, y1);
}

void ScaledVram::storeScaledScreen16(const void* image, uint32_t address, int bufferWidth, int width, int y0, int y1)
{
    storeScaledScreen<uint16_t>(image, address, bufferWidth, width, y0, y1);
}

uint8_t* ScaledVram::getScaledScreen(uint32_t address, uint32_t bufferWidth, uint32_t height, Fpf pixelFormat,
                                     uint32_t& length)
{
    GE_LOG(5, "ScaledVram::getScaledScreen address=0x%08X, bufferWidth=%d, height=%d, pixelFormat=%d, scale=%d",
           address, bufferWidth, height, pixelFormat, scale);
    length = 0;
    if (!planes)
        return nullptr;
    // The host's own addresses and formats: the planes hold video memory itself, not its mirrors.
    if (address - vramAddress >= vramSize) {
        GE_LOG(2, "ScaledVram::getScaledScreen address=0x%08X lies outside video memory, 0x%08X to 0x%08X", address,
               vramAddress, vramEnd - 1);
        return nullptr;
    }
    if (pixelFormat > FPF_8888) {
        GE_LOG(2, "ScaledVram::getScaledScreen pixelFormat=%u is not a frame-buffer format (0 to 3)", pixelFormat);
        return nullptr;
    }
    // A screen without rows or columns is empty: nothing to hand over (and no row loop for nothing). One larger than
    // video memory could not be filled by any frame: refusing it bounds the host's buffer by the planes' size.
    const uint64_t s = uint64_t(scale), bytesPerPixel = pixelFormat == FPF_8888 ? 4 : 2;
    const uint64_t pixels = uint64_t(height) * bufferWidth;
    if (pixels == 0)
        return nullptr;
    if (pixels > vramSize / bytesPerPixel) {
        GE_LOG(2, "ScaledVram::getScaledScreen screen of %u x %u pixels of %u bytes is larger than video memory",
               bufferWidth, height, uint32_t(bytesPerPixel));
        return nullptr;
    }
    const uint64_t size = pixels * bytesPerPixel * s * s;
    if (uint64_t(screenBufferSize) < size) {
        LargeBlock::release(screenBuffer);
        screenBuffer = static_cast<uint8_t*>(LargeBlock::allocate(size_t(size), "ScaledVram", "screen buffer"));
        screenBufferSize = screenBuffer ? int64_t(size) : 0;
        if (!screenBuffer)
            return nullptr;
    }
    if (pixelFormat == FPF_8888)
        fillScaledScreen<uint32_t>(address, bufferWidth, height);
    else
        fillScaledScreen<uint16_t>(address, bufferWidth, height);
    length = uint32_t(size);
    return screenBuffer;
}

template <typename Pixel>
void ScaledVram::fillScaledScreen(uint32_t address, uint32_t bufferWidth, uint32_t height)
{
    const int s = scale;
    const EnlargeRow enlarge = enlargeRowAt<Pixel>[s - 2];
    const size_t pitch = size_t(bufferWidth) * sizeof(Pixel), imagePitch = pitch * s;
    const size_t first = address - vramAddress;
    // Rows reaching past the end of video memory have no pixels: they are handed over as zeros.
    const size_t filled = std::min<size_t>(height, (vramSize - first) / pitch);
    uint8_t* out = screenBuffer;
    for (size_t y = 0; y < filled; ++y)
        for (int dy = 0; dy < s; ++dy, out += imagePitch)
            enlarge(planes, out, first + y * pitch, bufferWidth, dy);
    std::memset(out, 0, (height - filled) * s * imagePitch);
}

template <typename Pixel>
void ScaledVram::getScaledLine(Pixel* out, uint32_t address, uint32_t bufferWidth, int y, int x0, int x1)
{
    if (!planes)
        return;
    const int s = scale;
    const int u0 = x0 / s, row = y / s, dy = y % s, u1 = (x1 + s - 1) / s;
    const uint32_t width = bufferWidth / uint32_t(s);
    GE_LOG(5, "ScaledVram::getScaledLine y=%d, x=%d-%d", y, u0 * s, u1 * s);
    if (u1 <= u0)
        return;
    const int64_t first = int64_t(address - vramAddress) + (int64_t(row) * width + u0) * int64_t(sizeof(Pixel));
    const int64_t end = first + int64_t(u1 - u0) * int64_t(sizeof(Pixel));
    if (y < 0 || u0 < 0 || end > vramSize) {
        GE_LOG(3, "ScaledVram::getScaledLine 0x%08X row %d, x=%d-%d lies outside video memory", address, y, x0, x1);
        return;
    }
    enlargeRowAt<Pixel>[s - 2](planes, reinterpret_cast<uint8_t*>(out + u0 * s), size_t(first), size_t(u1 - u0), dy);
}

void ScaledVram::getScaledLine32(uint32_t* out, uint32_t address, uint32_t bufferWidth, int y, int x0, int x1)
{
    getScaledLine<uint32_t>(out, address, bufferWidth, y, x0, x1);
}

void ScaledVram::getScaledLine16(uint16_t* out, uint32_t address, uint32_t bufferWidth, int y, int x0, int x1)
{
    getScaledLine<uint16_t>(out, address, bufferWidth, y, x0, x1);
}

void ScaledVram::memcpy(uint32_t destination, uint32_t source, uint64_t length)
{
    // Emulated memory first: the transfer relies on this copy even when the planes could not be allocated.
    if (uint8_t* memory = NativeCallbacks::unsafePointer(0)) {
        if (NativeCallbacks::isValidRange(source, length) && NativeCallbacks::isValidRange(destination, length))
            std::memmove(memory + (destination & NativeCallbacks::addressMask),
                         memory + (source & NativeCallbacks::addressMask), size_t(length));
        else
            GE_LOG(2, "ScaledVram::memcpy dst=0x%08X, src=0x%08X, length=0x%llX outside emulated memory",
                   destination, source, (unsigned long long)length);
    } else {
        NativeCallbacks::copy(destination, source, uint32_t(length));
    }

    const uint32_t to = destination - vramAddress, from = source - vramAddress;
    if (!planes || to >= vramSize)
        return;
    // The planes end with video memory: what lies beyond is not mirrored.
    if (from < vramSize) {
        const size_t n = size_t(std::min<uint64_t>(length, vramSize - std::max(to, from)));
        for (int p = 0; p < scale * scale; ++p)
            std::memmove(planes + size_t(p) * vramSize + to, planes + size_t(p) * vramSize + from, n);
        scaledImageBits.set(to);
    } else {
        const uint32_t n = uint32_t(std::min<uint64_t>(length, vramSize - to));
        if (readMemory(planes + to, source, n))
            replicatePlane0(to, n);
    }
}

void ScaledVram::addVideoTexture(uint32_t destination, uint32_t source, uint32_t length)
{
    if (!planes)
        return;
    GE_LOG(5, "ScaledVram::addVideoTexture dst=0x%08X, src=0x%08X, length=0x%X", destination, source, length);
    // In 64 bits, so that a huge length cannot wrap around into an accepted range.
    const uint32_t to = destination - vramAddress;
    if (to > vramSize - 1 || uint64_t(to) + length > vramSize - 1) {
        GE_LOG(2, "ScaledVram::addVideoTexture dst=0x%08X, length=0x%X lies outside video memory, 0x%08X to 0x%08X",
               destination, length, vramAddress, vramAddress + vramSize - 2);
        return;
    }
    if (readMemory(planes + to, source, length))
        replicatePlane0(to, length);
}

void ScaledVram::replicatePlane0(uint32_t offset, uint32_t length)
{
    for (int p = 1; p < scale * scale; ++p)
        std::memcpy(planes + size_t(p) * vramSize + offset, planes + offset, length);
}

} // namespace lle::ge
