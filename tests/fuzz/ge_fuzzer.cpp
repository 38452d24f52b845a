// The fuzz driver. Each input sets up the host (raw or callback memory, how reads are answered, Java exceptions),
// a log level and a screen scale, then runs a few display lists, each after a few host calls. Every list runs
// through the library's own entry points with a stall address and a bounded command budget.
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_host.h"
#include "generator.h"
#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.State.h"
#include "lle.ge.TextureCache.h"
#include "native_exports.h"
#include "temvo.NativeUtils.h"

#define NATIVE(name) Java_temvo_graphics_RE_externalge_NativeUtils_##name

namespace {

constexpr uint32_t commandBudget = 4096;
// Stops for the host (drawing commands among them) per list: a list that calls itself could otherwise draw
// thousands of the largest patches or screen-sized rectangles, slow without being wrong.
constexpr uint32_t maxStops = 64;
// A texture cache this small lets textures, the current one among them, leave it within a few inputs.
constexpr uint64_t textureBudget = 1 << 20;

// FUZZ_LOG=level: the lists go to stderr as they are written, the library's log lines (at that level, whatever
// the input picks) as they arrive.
const char* const logOverride = std::getenv("FUZZ_LOG");
const bool showLists = logOverride != nullptr;

// Zeroes a block lazily: its whole pages are dropped, to read as zeros again when touched.
void dropPages(uint8_t* block, size_t size)
{
    const uintptr_t page = 4096, start = reinterpret_cast<uintptr_t>(block), end = start + size;
    const uintptr_t first = (start + page - 1) & ~(page - 1), last = end & ~(page - 1);
    if (last <= first) {
        std::memset(block, 0, size);
        return;
    }
    std::memset(block, 0, first - start);
    madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

// Back to the state after load and a change to the input's scale, so that an input does the same whatever ran
// before it: no images, no rendering state, and scaled video memory as a fresh layout over zeroed memory would
// hold it (zeros). The planes stay allocated while the scale stays: laying them out anew would copy all of them.
void reload(JNIEnv* env, int scale)
{
    using namespace lle::ge;
    // No primitive left pending for render threads by an earlier input: it would be drawn into the images below.
    NATIVE(rendererTerminate)(env, nullptr);
    NATIVE(setRendererAsyncRendering)(env, nullptr, false);
    frameBuffer.reset();
    depthBuffer.reset();
    if (vram.scale == scale && vram.planes) {
        dropPages(vram.planes, size_t(vram.planesSize));
        vram.scaledImageBits.reset();
    } else {
        NATIVE(setScreenScale)(env, nullptr, 1);
        NATIVE(setScreenScale)(env, nullptr, scale);
    }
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
}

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

void runList(FuzzInput& in, uint32_t n)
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
    for (uint32_t stop = 0; stop < maxStops && NativeUtils::core().InterpretAtMost(budget); ++stop)
        if (in.boolean())
            NATIVE(rendererRender)(env, nullptr, in.hostValue());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzHost& host = FuzzHost::instance();
    FuzzInput in(data, size, host);
    FuzzHost::Behaviour behaviour;
    behaviour.rawMemory = in.boolean();
    behaviour.readOffset = FuzzHost::ReadOffset(in.between(0, 2));
    behaviour.exceptionEvery = in.boolean() ? in.between(1u, 64u) : 0;
    host.reset(behaviour);

    JNIEnv* env = host.env();
    lle::ge::textureCache.setBudget(textureBudget);
    NATIVE(setMemoryUnsafeAddr)(env, nullptr, behaviour.rawMemory ? jlong(host.memory()) : 0);
    reload(env, in.between(1, 5));
    NATIVE(initNative)(env, nullptr);
    NATIVE(setLogLevel)(env, nullptr, in.between(0, 7));
    if (logOverride)
        NATIVE(setLogLevel)(env, nullptr, std::atoi(logOverride));

    for (uint32_t n = 0, lists = in.between(1u, 4u); n < lists && !in.empty(); ++n) {
        for (uint32_t calls = in.between(0u, 3u); calls > 0; --calls)
            hostCall(in);
        runList(in, n);
    }
    return 0;
}
