// The fuzz driver. Each input sets up the host (raw or callback memory, how reads are answered, Java exceptions),
// a log level and a screen scale, then runs a few display lists, each after a few host calls. Every list runs
// through the library's own entry points with a stall address and a bounded command budget, and all lists of a
// run share a bounded vertex budget and a bounded pixel budget.
//
// Each input runs as its host calls say; a quarter of them, chosen by a hash of their bytes, run twice more: with
// every primitive drawn at once, then with every primitive that is large enough left to render threads that split
// its rows among them. These two must leave the same images and dirty rectangles after every list, and the same
// video memory in the end.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz_host.h"
#include "generator.h"
#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.LargeBlock.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.State.h"
#include "lle.ge.TextureCache.h"
#include "lle.ge.VertexArrays.h"
#include "native_exports.h"
#include "pixel_budget.h"
#include "temvo.NativeUtils.h"

#define NATIVE(name) Java_temvo_graphics_RE_externalge_NativeUtils_##name

namespace {

constexpr uint32_t commandBudget = 4096;
// Stops for the host (drawing commands among them) per list: a list that calls itself could otherwise draw
// thousands of the largest patches or screen-sized rectangles, slow without being wrong.
constexpr uint32_t maxStops = 64;
// Vertices per run of an input: those of its primitives, the control points of its patches and the meshes they
// make. Lists that call themselves could otherwise tessellate hundreds of the largest patches, a tenth of a
// second each under the sanitizers: so bounded, an input that times out hangs.
constexpr uint64_t vertexBudget = 1 << 17;
// A texture cache this small lets textures, the current one among them, leave it within a few inputs.
constexpr uint64_t textureBudget = 1 << 20;

// FUZZ_LOG=level: the lists go to stderr as they are written, the library's log lines (at that level, whatever
// the input picks) as they arrive.
const char* const logOverride = std::getenv("FUZZ_LOG");
const bool showLists = logOverride != nullptr;

// Scaled video memory for each scale 2 to 5, kept between inputs while the library holds another: laying out the
// planes anew takes up to 50 MB of fresh pages, each faulted in on its own, for an input that may not draw at all.
class ScaledVramByScale {
public:
    // The library's scaled video memory, put aside for its scale; the library is left with none.
    void park()
    {
        using lle::ge::vram;
        if (!vram.planes)
            return;
        vram.swap(kept[vram.scale]);
        // What was kept for that scale before, when the input laid out planes of its own.
        lle::ge::ScaledVram dropped;
        dropped.swap(vram);
    }

    // Hands the library the planes of a scale from 2 to 5, kept or laid out fresh.
    void bringIn(int scale)
    {
        using lle::ge::ScaledVram;
        ScaledVram& planes = kept[scale];
        if (!planes.planes) {
            // As the library lays out planes over zeroed memory: scale x scale zeroed copies of video memory.
            planes.planesSize = int64_t(scale) * scale * ScaledVram::vramSize;
            planes.planes = static_cast<uint8_t*>(
                lle::ge::LargeBlock::allocate(size_t(planes.planesSize), "ScaledVram", "planes"));
            planes.scale = planes.planes ? scale : 0;
        }
        lle::ge::vram.swap(planes);
    }

private:
    lle::ge::ScaledVram kept[6];
};

// Back to the state after load and a change to the input's scale, so that an input does the same whatever ran
// before it: no images, no rendering state, and scaled video memory as a fresh layout over zeroed memory would
// hold it (zeros). No host callback is made, whatever ran before.
void reload(JNIEnv* env, int scale)
{
    using namespace lle::ge;
    static ScaledVramByScale scaledVram;
    // No primitive left pending for render threads by an earlier input: it would be drawn into the images below.
    NATIVE(rendererTerminate)(env, nullptr);
    NATIVE(setRendererAsyncRendering)(env, nullptr, false);
    frameBuffer.reset();
    depthBuffer.reset();
    if (vram.scale != scale || !vram.planes) {
        // The library changes the scale as the host asks, around planes already laid out for it.
        scaledVram.park();
        NATIVE(setScreenScale)(env, nullptr, 1);
        if (scale > 1)
            scaledVram.bringIn(scale);
        NATIVE(setScreenScale)(env, nullptr, scale);
    }
    if (vram.planes)
        zeroWritten(vram.planes, size_t(vram.planesSize));
    vram.scaledImageBits.reset();
    vertex_type = {};
    through_mode = 0;
    lighting = {};
    viewport = {};
    screen = {};
    region_area = {};
    scissor_area = {};
    texture_map = {};
    texture_function = {};
    uv_mapping = {};
    frame_buffer = {};
    clear_mode = {};
    color_test = {};
    alpha_test = {};
    stencil_test = {};
    depth_test = {};
    depth_range = {};
    alpha_blending = {};
    fog = {};
    masking = {};
    patch = 0;
    bounding_box = 0;
    // What earlier primitives left in the vertex records: a primitive whose vertices lack a position, texture
    // coordinates, weights or colours reads it, and through mode reads the eye-space depths.
    const auto zero = [](auto& records) { zeroWritten(reinterpret_cast<uint8_t*>(&records), sizeof records); };
    zero(decoded_positions);
    zero(decoded_normals);
    zero(decoded_colors);
    zero(decoded_textures);
    zero(decoded_weights);
    zero(rasterizer_vertices);
}

// How the primitives are drawn in one run of an input.
enum class Drawing {
    asInput,    // as the input's host calls say
    atOnce,     // asynchronous rendering off
    byThreads,  // asynchronous rendering on, each primitive left pending drawn by render threads at once
};

uint64_t splitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Four render threads for the whole run of the driver, as a host keeps them: starting threads under the
// sanitizers costs more than most inputs do. Each call hands one mask to each of the first `passes` threads and
// waits until every thread is done.
class RenderThreads {
public:
    static constexpr unsigned count = 4;

    static RenderThreads& instance()
    {
        // Never destroyed: the threads wait for work until the process ends.
        static RenderThreads* const threads = new RenderThreads;
        return *threads;
    }

    void render(JNIEnv* env, const uint32_t (&passMasks)[count], unsigned passes)
    {
        std::unique_lock lock(mutex);
        this->env = env;
        std::copy(std::begin(passMasks), std::end(passMasks), masks);
        this->passes = passes;
        running = count;
        ++generation;
        start.notify_all();
        done.wait(lock, [&] { return running == 0; });
    }

private:
    RenderThreads()
    {
        for (unsigned i = 0; i < count; ++i)
            std::thread([this, i] { serve(i); }).detach();
    }

    void serve(unsigned i)
    {
        uint64_t seen = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            start.wait(lock, [&] { return generation != seen; });
            seen = generation;
            if (i < passes) {
                const jint mask = jint(masks[i]);
                lock.unlock();
                NATIVE(rendererRender)(env, nullptr, mask);
                lock.lock();
            }
            if (--running == 0)
                done.notify_one();
        }
    }

    std::mutex mutex;
    std::condition_variable start, done;
    uint64_t generation = 0;
    unsigned running = 0, passes = 0;
    uint32_t masks[count] = {};
    JNIEnv* env = nullptr;
};

// Draws the pending primitive's rows on one to four threads at once, the rows dealt by stripes, interleaved or at
// random as the seed says, then ends it. The seed comes from the input without reading it, so that the run
// reads the same bytes as the run that draws at once.
void renderOnThreads(JNIEnv* env, uint32_t rows, uint64_t seed)
{
    if (lle::ge::renderer.index_count == 0)
        return;
    const unsigned passes = 1 + unsigned(splitMix(seed) % RenderThreads::count), split = unsigned(splitMix(seed) % 3);
    uint32_t masks[RenderThreads::count] = {};
    for (unsigned bit = 0; bit < 32; ++bit) {
        const unsigned pass = split == 0 ? bit * passes / 32 : split == 1 ? bit % passes : splitMix(seed) % passes;
        masks[pass] |= 1u << bit;
    }
    for (uint32_t& mask : masks)
        mask &= rows;
    RenderThreads::instance().render(env, masks, passes);
    NATIVE(rendererTerminate)(env, nullptr);
}

// A hash of images of up to tens of megabytes, four words at a time into four lanes that do not wait for one
// another. Each step takes a lane's state one to one, so that one differing word always changes the hash.
FUZZ_UNINSTRUMENTED uint64_t hashBytes(const void* data, size_t size)
{
    constexpr uint64_t odd = 0x9E3779B97F4A7C15u;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t a = 1, b = 2, c = 3, d = 4;
    size_t at = 0;
    for (uint64_t words[4]; at + sizeof words <= size; at += sizeof words) {
        std::memcpy(words, bytes + at, sizeof words);
        a = (a ^ words[0]) * odd;
        b = (b ^ words[1]) * odd;
        c = (c ^ words[2]) * odd;
        d = (d ^ words[3]) * odd;
    }
    for (; at < size; ++at)
        a = (a ^ bytes[at]) * odd;
    return ((((size ^ a) * odd ^ b) * odd ^ c) * odd ^ d) * odd;
}

// What the drawing left, hashed: both images with their dirty rectangles after every list, and after the last
// also video memory and its scaled planes (which change only when the images are written back).
struct Frames {
    uint64_t frame, depth, memory, planes;
    lle::ge::DirtyArea frameDirty, depthDirty;

    static uint64_t hash(const void* data, size_t size) { return data ? hashBytes(data, size) : 0; }

    Frames(const FuzzHost& host, bool withMemory)
    {
        using namespace lle::ge;
        frame = hash(frameBuffer.pixels, frameBuffer.scaledSize);
        depth = hash(depthBuffer.pixels, size_t(depthBuffer.scaledSize));
        memory = withMemory ? hash(host.memory() + 0x04000000, 0x00200000) : 0;
        planes = withMemory ? hash(vram.planes, size_t(vram.planesSize)) : 0;
        frameDirty = frameBuffer.dirtyArea;
        depthDirty = depthBuffer.dirtyArea;
    }

    // The first part that differs, or null.
    const char* difference(const Frames& other) const
    {
        const auto same = [](const lle::ge::DirtyArea& a, const lle::ge::DirtyArea& b) {
            return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
        };
        return frame != other.frame               ? "frame image"
               : depth != other.depth             ? "depth image"
               : !same(frameDirty, other.frameDirty) ? "frame image's dirty rectangle"
               : !same(depthDirty, other.depthDirty) ? "depth image's dirty rectangle"
               : memory != other.memory           ? "video memory"
               : planes != other.planes           ? "scaled video memory"
                                                  : nullptr;
    }
};

uint32_t listAddress(FuzzInput& in, uint32_t n)
{
    switch (in.between(0, 3)) {
    case 0:
        return 0x08800000 + 0x1000 * n;
    case 1:
        return 0x09FFF800 + 4 * in.between<uint32_t>(0, 0x200);  // runs into the end of memory
    case 2:
        return 0x04100000 + 0x1000 * n;  // video memory, where the GE may draw over it
    default:
        return in.address() & ~3u;
    }
}

// The vertices the command that the list just stopped after asked for: a primitive's count, or a patch's
// control points and the mesh it makes of them (as fine as the subdivision says; together they fit the vertex
// numbers).
uint64_t verticesAsked()
{
    using namespace lle::ge;
    // The command before the list address, still in the line cache it was read from.
    const uint32_t address = Core::m_BD400108 - 4;
    if ((address & ~63u) != Core::dataCacheLineAddr)
        return 0;
    uint32_t word;
    std::memcpy(&word, Core::dataCache + (address & 0x3C), sizeof word);
    const uint32_t ucount = word & 0xFF, vcount = word >> 8 & 0xFF;
    switch (word >> 24) {
    case CMD_PRIM:
        return word & 0xFFFF;
    case CMD_BEZIER:
    case CMD_SPLINE: {
        const auto divisions = [](uint32_t field) { return std::max(field & 0x7F, 1u) + 1; };
        const uint32_t divide = Core::m_BD400800[CMD_DIVIDE];
        const uint64_t patches = uint64_t((std::max(ucount, 3u) - 1) / 3) * ((std::max(vcount, 3u) - 1) / 3);
        const uint64_t mesh = patches * divisions(divide) * divisions(divide >> 8);
        return std::min(ucount * vcount + mesh, uint64_t(vertexNumbers));
    }
    default:
        return 0;
    }
}

// Runs list n of the input until it ends, stops or stalls, or the command or stop budget, the run's vertex budget
// `vertices` or its pixel budget is spent.
void runList(FuzzInput& in, uint32_t n, Drawing drawing, uint64_t seed, uint64_t& vertices)
{
    JNIEnv* env = in.env();
    ListWriter list(listAddress(in, n));
    for (uint32_t pieces = in.between(1u, 24u); pieces > 0 && !list.full() && !in.empty(); --pieces)
        emitPiece(in, list);
    if (in.boolean())
        list.command(lle::ge::CMD_END, 0);
    for (size_t i = 0; i < list.words.size(); ++i)
        in.host.poke32(list.address + uint32_t(4 * i), list.words[i]);
    if (showLists)
        for (size_t i = 0; i < list.words.size(); ++i)
            std::fprintf(stderr, "list: %08X %08X %s\n", list.address + uint32_t(4 * i), list.words[i],
                         lle::ge::cmd_name[list.words[i] >> 24]);

    // Stalled at the end of the list, or somewhere inside it.
    const uint32_t stall = in.boolean() ? list.next() : list.address + 4 * in.between<uint32_t>(0, 64);
    NATIVE(setCoreMadr)(env, nullptr, jint(list.address));
    NATIVE(setCoreSadr)(env, nullptr, jint(stall));
    NATIVE(setCoreCtrlActive)(env, nullptr);
    uint32_t budget = commandBudget;
    for (uint32_t stop = 0; stop < maxStops && vertices != 0 && !pixelBudget::spent() &&
                            NativeUtils::core().InterpretAtMost(budget);
         ++stop) {
        vertices -= std::min(vertices, verticesAsked());
        // A host that draws some rows itself; threads draw the others.
        uint32_t rows = 0xFFFFFFFF;
        if (in.boolean()) {
            const jint mask = in.hostValue();
            NATIVE(rendererRender)(env, nullptr, mask);
            rows = ~uint32_t(mask);
        }
        if (drawing == Drawing::byThreads)
            renderOnThreads(env, rows, seed + 64 * n + stop);
    }
}

// One run of the input; unless drawn as the input says, the frames after each list go to `lists`.
void runInput(const uint8_t* data, size_t size, Drawing drawing, uint64_t seed, std::vector<Frames>& lists)
{
    FuzzHost& host = FuzzHost::instance();
    FuzzInput in(data, size, host);
    FuzzHost::Behaviour behaviour;
    behaviour.rawMemory = in.boolean();
    behaviour.readOffset = FuzzHost::ReadOffset(in.between(0, 2));
    behaviour.exceptionEvery = in.boolean() ? in.between(1u, 64u) : 0;
    behaviour.driverDraws = drawing != Drawing::asInput;
    // Render threads log lines of their own, and a Java exception raised at the n-th callback would then hit
    // the two runs in different places; the host counts trace lines (level 6 and up) on one thread only.
    if (behaviour.driverDraws)
        behaviour.exceptionEvery = 0;
    const int traceLimit = behaviour.driverDraws ? 5 : 7;
    host.reset(behaviour);

    JNIEnv* env = host.env();
    lle::ge::textureCache.setBudget(textureBudget);
    NATIVE(setMemoryUnsafeAddr)(env, nullptr, behaviour.rawMemory ? jlong(host.memory()) : 0);
    reload(env, in.between(1, 5));
    NATIVE(initNative)(env, nullptr);
    NATIVE(setLogLevel)(env, nullptr, std::min(in.between(0, 7), traceLimit));
    if (logOverride)
        NATIVE(setLogLevel)(env, nullptr, std::atoi(logOverride));
    if (behaviour.driverDraws)
        NATIVE(setRendererAsyncRendering)(env, nullptr, drawing == Drawing::byThreads);

    uint64_t vertices = vertexBudget;
    pixelBudget::start();
    for (uint32_t n = 0, count = in.between(1u, 4u); n < count && !in.empty(); ++n) {
        for (uint32_t calls = in.between(0u, 3u); calls > 0; --calls)
            hostCall(in);
        runList(in, n, drawing, seed, vertices);
        const bool last = n + 1 == count || in.empty();
        if (drawing == Drawing::atOnce) {
            lists.emplace_back(host, last);
        } else if (drawing == Drawing::byThreads) {
            if (const char* part = Frames(host, last).difference(lists.at(n))) {
                std::fprintf(stderr, "After list %u the %s drawn by render threads differs from drawing at once\n", n,
                             part);
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The render threads' split of rows comes from the hash too, so that a run reads what the others read.
    const uint64_t hash = std::hash<std::string_view>{}({reinterpret_cast<const char*>(data), size});
    std::vector<Frames> lists;
    runInput(data, size, Drawing::asInput, hash, lists);
    // The comparison triples the time an input takes: a quarter of the inputs are compared.
    if (hash % 4 == 1) {
        runInput(data, size, Drawing::atOnce, hash, lists);
        runInput(data, size, Drawing::byThreads, hash, lists);
    }
    return 0;
}
