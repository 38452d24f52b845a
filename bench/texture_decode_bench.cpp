// Texture decoding and sampling: whole 256 x 256 textures through the texture decoder, the same decoded on demand,
// and the 4-pixel samplers. Items are texels (decoding) or samples.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <memory>
#include <random>

#include "lle.ge.Core.h"
#include "lle.ge.Texture.h"
#include "lle.ge.TextureDecoder.h"
#include "temvo.NativeCallbacks.h"

using namespace lle::ge;

namespace {

constexpr uint32_t textureAddress = 0x09000000;
// The texture is 256 x 256, with the size given both as a log2 and as a count for the decoder and
// Texture calls.
constexpr int sizeLog2 = 8, size = 1 << sizeLog2;

// Random bytes at the texture address of a lazily committed memory image, handed to the engine as raw memory.
struct TextureMemory {
    TextureMemory()
    {
        // MAP_NORESERVE with an anonymous private map only commits the pages that are touched, so
        // a map spanning memoryEnd bytes costs only the texture's pages.
        void* p = mmap(nullptr, NativeCallbacks::memoryEnd, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base = static_cast<uint8_t*>(p);
        // The engine reads raw memory from this base until the destructor sets it back to 0.
        NativeCallbacks::memoryUnsafeAddr = reinterpret_cast<uint64_t>(base);
        // A fixed seed gives the same texture bytes on every run. Only the low byte of each 32-bit
        // draw is kept.
        std::mt19937 random(1);
        // 256 * 256 * 4 = 262144 random bytes, enough for a full texture at 4 bytes per texel.
        for (uint32_t i = 0; i < size * size * 4; ++i)
            base[textureAddress + i] = uint8_t(random());
    }
    ~TextureMemory()
    {
        NativeCallbacks::memoryUnsafeAddr = 0;
        munmap(base, NativeCallbacks::memoryEnd);
    }
    uint8_t* at(uint32_t address) const { return base + address; }

    uint8_t* base;
};

void DecodeWhole(benchmark::State& state, TextureFormat format, bool swizzled)
{
    TextureMemory memory;
    for (auto _ : state) {
        // The decoder is built inside the loop, so its setup and the clut load count in every
        // iteration.
        TextureDecoder decoder;
        decoder.setTextureMode(true, swizzled);
        decoder.loadClut(Core::m_clut);
        // The unique_ptr deletes each decoded texture before the next iteration.
        std::unique_ptr<Texture> t(
            decoder.decode(textureAddress, 0, size, size, size, sizeLog2, sizeLog2, format, false));
        benchmark::DoNotOptimize(t->pixels);
    }
    // Each iteration counts 65536 texels.
    state.SetItemsProcessed(state.iterations() * size * size);
}

void DecodeOnDemand(benchmark::State& state, TextureFormat format)
{
    TextureMemory memory;
    // The Texture is built once. Each iteration re-arms delayed decoding and then decodes the
    // whole 256 x 256 region.
    Texture t(size, size, sizeLog2, sizeLog2, textureAddress, size * size * 4, 1);
    for (auto _ : state) {
        t.setDelayedDecoding(memory.at(textureAddress), format, size, Core::m_clut, CLUT_8888, 0, 0, 0xFF, true);
        t.decode(0, 0, size, size);
        benchmark::DoNotOptimize(t.pixels);
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}

template <bool bilinear>
void Sample4(benchmark::State& state)
{
    TextureMemory memory;
    Texture t(size, size, sizeLog2, sizeLog2, textureAddress, size * size * 4, 1);
    t.setDelayedDecoding(memory.at(textureAddress), TFMT_8888, size, Core::m_clut, CLUT_8888, 0, 0, 0xFF, true);
    t.decode(0, 0, size, size);
    // A row of groups stepping 0.37 texels a pixel, as a magnified texture is sampled.
    constexpr int groups = 256;
    alignas(16) int32_t u[groups][4], v[groups][4];
    for (int g = 0; g < groups; ++g)
        for (int i = 0; i < 4; ++i) {
            // u is 16.16 fixed point, masked to 0xFFFFFF so it wraps within 256 texels. For
            // example, g = 1, i = 0 gives 96992, about 1.48 texels. The last lane, 1023 * 24248 =
            // 24805704, wraps to 8028488, about texel 122.5.
            u[g][i] = int32_t((4 * g + i) * 24248) & ((size << 16) - 1);
            // In the bilinear case v starts at 3.5 texels and gains 311/65536 per group, reaching
            // about 4.71 at g = 255. In the exact case v is the whole row g.
            v[g][i] = bilinear ? 0x38000 + g * 311 : (g & (size - 1)) << 16;
            // Clearing u's fraction puts every exact sample on a texel.
            if (!bilinear)
                u[g][i] &= ~0xFFFF;
        }
    alignas(16) uint32_t out[4];
    for (auto _ : state) {
        for (int g = 0; g < groups; ++g) {
            t.getPixels_4(out, u[g], v[g]);
            benchmark::DoNotOptimize(out);
        }
    }
    // Each iteration counts 256 groups of 4 samples, 1024 in all.
    state.SetItemsProcessed(state.iterations() * groups * 4);
}

} // namespace

// BENCHMARK_CAPTURE names each case DecodeWhole/<label> and passes the format and swizzle flag.
BENCHMARK_CAPTURE(DecodeWhole, 5650, TFMT_5650, false);
BENCHMARK_CAPTURE(DecodeWhole, 8888, TFMT_8888, false);
BENCHMARK_CAPTURE(DecodeWhole, 8888_swizzled, TFMT_8888, true);
BENCHMARK_CAPTURE(DecodeWhole, CLUT4_swizzled, TFMT_CLUT4, true);
BENCHMARK_CAPTURE(DecodeWhole, CLUT8, TFMT_CLUT8, false);
BENCHMARK_CAPTURE(DecodeWhole, DXT5, TFMT_DXT5, false);
BENCHMARK_CAPTURE(DecodeOnDemand, 5650, TFMT_5650);
BENCHMARK_CAPTURE(DecodeOnDemand, 4444, TFMT_4444);
BENCHMARK_CAPTURE(DecodeOnDemand, CLUT8, TFMT_CLUT8);
// Name() replaces the template's spelled-out name in the report.
BENCHMARK(Sample4<true>)->Name("Sample4/bilinear");
BENCHMARK(Sample4<false>)->Name("Sample4/exact");
