// The 36 native methods of temvo.graphics.RE.externalge.NativeUtils.
#include "temvo.NativeUtils.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "AgPerfUtils.h"
#include "lle.ge.Context.h"
#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.LargeBlock.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.Test.h"
#include "lle.ge.TextureCache.h"
#include "lle.ge.h"
#include "temvo.CommandProcessorTurns.h"
#include "temvo.NativeCallbacks.h"
#include "temvo.log.h"

using lle::ge::Core;

namespace {

NativeUtils* instance = nullptr;

constexpr int eventSlots = 20;
constexpr int hostEventSlots = 7;
std::unique_ptr<AgPerfScope> events[eventSlots];
int32_t eventIds[eventSlots] = {};

// No exception may cross into the Java VM: the entry points that can fail end it here with their default result.
template <class Result, class Body>
Result guarded(Result fallback, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

template <class Body>
void guarded(Body body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

// The exports that change what a primitive left pending for the host's render threads would be drawn with or
// into, or that read or write what it draws: a host that calls one before drawing and ending that primitive has it
// drawn first, as the list going on would have it drawn (the list loop itself draws it before its first command).
template <class Body>
auto settling(Body body)
{
    return [body] {
        lle::ge::renderer.DrawLeftPending();
        return body();
    };
}

// The images, the scaled video memory and the screen for the host exist for scales 1 to 5 only.
bool supportedScale(int scale)
{
    if (scale >= 1 && scale <= 5)
        return true;
    GE_LOG(3, "setScreenScale %d: unsupported scale, keeping %d", scale, lle::ge::screenScale);
    return false;
}

// The caller holds the command processor and has drawn a primitive left pending, at the old scale.
void changeScreenScale(int scale)
{
    if (scale == lle::ge::screenScale)
        return;
    // What was drawn at the old scale goes to memory before the scaled video memory is laid out anew.
    lle::ge::frameBuffer.copyToMemory();
    lle::ge::depthBuffer.copyToMemory();
    lle::ge::screenScale = scale;
    // A game switching between the same buffers every frame frees their images and takes them again; as the
    // buffers lie in video memory, their images take at most video memory enlarged. That much stays for reuse (no
    // less than at first), set before the old scale's blocks are freed so that a lower scale unmaps them.
    const size_t enlargedVram = size_t(scale) * size_t(scale) * lle::ge::ScaledVram::vramSize;
    lle::ge::LargeBlock::keepUpTo(std::max(lle::ge::LargeBlock::initialKeptBytes, enlargedVram));
    lle::ge::vram.setScale(scale);
    lle::ge::dirty_state_array.set(lle::ge::DIRTY_FRAME_BUFFER);
    lle::ge::dirty_state_array.set(lle::ge::DIRTY_DEPTH_BUFFER);
    // The texture in use goes with the cache: an enlarged one is laid out for the old scale's planes.
    lle::ge::textureCache.clear();
    lle::ge::dirty_state_array.set(lle::ge::DIRTY_TEXTURE);
}

// A scale asked for while another thread was inside, taken as that thread comes out: a primitive its call left
// pending is drawn first, at the old scale.
void changeToAskedScale(int scale) noexcept
{
    guarded(settling([=] { changeScreenScale(scale); }));
}

constinit temvo::CommandProcessorTurns commandProcessor{changeToAskedScale};
using Turn = temvo::CommandProcessorTurns::Turn;

// The exports that run or replace the command processor. A refused call returns `refused` (by default false, 0 or
// nothing) and leaves a primitive pending as it is: it belongs to the thread inside.
template <class Body, class... Refused>
auto exclusively(const char* entry, Body body, Refused... refused)
{
    return [entry, body, refused...] {
        const Turn turn(commandProcessor, entry);
        if (!turn)
            return decltype(body())(refused...);
        return body();
    };
}

// initNative's result when refused: JNI statuses are 0 or negative.
constexpr jint initNativeRefused = 1;

bool validSlot(jint slot) { return slot >= 0 && slot < eventSlots; }

void stopEventSlot(jint slot)
{
    if (!validSlot(slot))
        return;
    events[slot].reset();  // the scope stops its event when it goes
}

void startEventSlot(jint slot)
{
    if (!validSlot(slot))
        return;
    events[slot].reset();
    events[slot] = std::make_unique<AgPerfScope>(eventIds[slot]);
}

// True when [destination, destination + length] touches the buffer at [address, address + size].
bool overlaps(uint32_t destination, uint32_t length, uint32_t address, uint32_t size)
{
    return destination < address + size && destination + length >= address;
}

} // namespace

NativeUtils* NativeUtils::getInstance()
{
    if (!instance)
        instance = new NativeUtils;
    return instance;
}

std::unique_ptr<Core> NativeUtils::newCore()
{
    auto core = std::make_unique<Core>();
    core->Reset();
    return core;
}

void NativeUtils::renewCore() { ge = newCore(); }

#define NATIVE(result, name) extern "C" JNIEXPORT result JNICALL Java_temvo_graphics_RE_externalge_NativeUtils_##name

NATIVE(jint, initNative)(JNIEnv* env, jclass)
{
    JavaVM* vm = nullptr;
    const jint status = env->GetJavaVM(&vm);
    // A primitive left pending is drawn into the images, which outlive the reset, as one drawn at once would be.
    // The command processor is replaced: not under a thread running it.
    return guarded(status, exclusively("initNative", settling([&] {
        if (status == JNI_OK) {
            NativeUtils::getInstance()->setJvm(vm);
            NativeCallbacks::setJvm(vm);
        }
        for (auto& slot : events)
            slot.reset();
        for (int slot = 0; slot < hostEventSlots; ++slot)
            eventIds[slot] = temvoGeStartList + slot;
        NativeUtils::renewCore();
        temvo::log::ge.level = 4;
        temvo::log::ge.Logf(4, "Quorrel 64-bit compiled with SSE=%d, AVX=%d", 20, 0);
        return status;
    }), initNativeRefused));
}

NATIVE(void, setMemoryUnsafeAddr)(JNIEnv*, jclass, jlong address)
{
    guarded(settling([=] {
        if (uint64_t(address) == NativeCallbacks::memoryUnsafeAddr)
            return;
        // The images, and textures armed for decoding on demand, may lie in the memory being replaced: what was
        // drawn goes back to it, and everything is set up again over the new memory at the next drawing command.
        lle::ge::frameBuffer.copyToMemory();
        lle::ge::depthBuffer.copyToMemory();
        lle::ge::frameBuffer.reset();
        lle::ge::depthBuffer.reset();
        lle::ge::textureCache.clear();
        NativeCallbacks::memoryUnsafeAddr = uint64_t(address);
        lle::ge::dirty_state_array.set(lle::ge::DIRTY_FRAME_BUFFER);
        lle::ge::dirty_state_array.set(lle::ge::DIRTY_DEPTH_BUFFER);
        lle::ge::dirty_state_array.set(lle::ge::DIRTY_TEXTURE);
    }));
}

NATIVE(jboolean, coreInterpret)(JNIEnv*, jclass)
{
    return guarded(jboolean(JNI_FALSE),
                   exclusively("coreInterpret", [] { return jboolean(NativeUtils::core().Interpret()); }));
}

NATIVE(jint, getCoreCtrl)(JNIEnv*, jclass) { return jint(Core::m_BD400100); }
NATIVE(void, setCoreCtrl)(JNIEnv*, jclass, jint value) { Core::m_BD400100 = uint32_t(value); }
NATIVE(void, setCoreCtrlActive)(JNIEnv*, jclass) { Core::m_BD400100 |= 1; }
NATIVE(jint, getCoreStat)(JNIEnv*, jclass) { return jint(Core::m_BD400104); }
NATIVE(void, setCoreStat)(JNIEnv*, jclass, jint value) { Core::m_BD400104 = uint32_t(value); }
NATIVE(jint, getCoreMadr)(JNIEnv*, jclass) { return jint(Core::m_BD400108); }

NATIVE(void, setCoreMadr)(JNIEnv*, jclass, jint address)
{
    guarded([=] {
        if (uint32_t(address) == Core::m_BD400108)
            return;
        Core::m_BD400108 = uint32_t(address);
        NativeUtils::core().clearDataCache();
    });
}

NATIVE(jint, getCoreSadr)(JNIEnv*, jclass) { return jint(Core::m_BD40010C); }

NATIVE(void, setCoreSadr)(JNIEnv*, jclass, jint address)
{
    guarded([=] {
        if (uint32_t(address) == Core::m_BD40010C)
            return;
        Core::m_BD40010C = uint32_t(address);
        NativeUtils::core().clearDataCache();
    });
}

NATIVE(jint, getCoreIntrStat)(JNIEnv*, jclass) { return jint(Core::m_BD400304); }
NATIVE(void, setCoreIntrStat)(JNIEnv*, jclass, jint value) { Core::m_BD400304 = uint32_t(value); }

NATIVE(jint, getCoreCmdArray)(JNIEnv*, jclass, jint command)
{
    return uint32_t(command) < 256 ? jint(Core::m_BD400800[command]) : 0;
}

NATIVE(void, setCoreCmdArray)(JNIEnv*, jclass, jint command, jint value)
{
    guarded(exclusively("setCoreCmdArray", settling([=] {
        if (uint32_t(command) >= 256)
            return;
        const uint32_t word = (uint32_t(command) << 24) | (uint32_t(value) & 0xFFFFFF);
        Core::m_BD400800[command] = word;
        NativeUtils::core().Interpret(uint32_t(command), word, Core::m_BD400108);
    })));
}

NATIVE(jfloat, getCoreMtxArray)(JNIEnv*, jclass, jint index)
{
    return uint32_t(index) < 148 ? Core::m_BD400C00[index] : 0.0f;
}

NATIVE(void, setCoreMtxArray)(JNIEnv*, jclass, jint index, jfloat value)
{
    if (uint32_t(index) < 148)
        Core::m_BD400C00[index] = value;
}

NATIVE(void, setLogLevel)(JNIEnv*, jclass, jint level) { temvo::log::ge.level = level; }

NATIVE(void, startEvent)(JNIEnv*, jclass, jint slot)
{
    guarded([=] { startEventSlot(slot); });
}

NATIVE(void, stopEvent)(JNIEnv*, jclass, jint slot) { stopEventSlot(slot); }

NATIVE(void, notifyEvent)(JNIEnv*, jclass, jint slot)
{
    guarded([=] {
        startEventSlot(slot);
        stopEventSlot(slot);
    });
}

NATIVE(void, setRendererAsyncRendering)(JNIEnv*, jclass, jboolean on) { lle::ge::renderer.asyncRendering = on; }

NATIVE(jint, getRendererIndexCount)(JNIEnv*, jclass) { return jint(uint32_t(lle::ge::renderer.index_count)); }

NATIVE(void, rendererRender)(JNIEnv*, jclass, jint lineMask)
{
    guarded([=] { lle::ge::renderer.Render(uint32_t(lineMask)); });
}

NATIVE(void, rendererTerminate)(JNIEnv*, jclass)
{
    guarded([] { lle::ge::renderer.Terminate(); });
}

NATIVE(void, setDumpFrames)(JNIEnv*, jclass, jboolean on) { lle::ge::dumpFrames = on; }
NATIVE(void, setDumpTextures)(JNIEnv*, jclass, jboolean on) { lle::ge::dumpTextures = on; }

NATIVE(void, saveCoreContext)(JNIEnv*, jclass, jint address)
{
    guarded(settling([=] { lle::ge::Context::save(uint32_t(address)); }));
}

NATIVE(void, restoreCoreContext)(JNIEnv*, jclass, jint address)
{
    guarded(exclusively("restoreCoreContext",
                        settling([=] { lle::ge::Context::restore(NativeUtils::core(), uint32_t(address)); })));
}

NATIVE(void, setScreenScale)(JNIEnv*, jclass, jint scale)
{
    guarded([=] {
        if (const Turn turn(commandProcessor); turn) {
            // A primitive left pending is drawn at the old scale even when the new one is refused.
            guarded(settling([=] {
                if (!supportedScale(scale))
                    return;  // a scale another thread asked for before stays asked for
                commandProcessor.dropAskedScale();  // this call comes after it
                changeScreenScale(scale);
            }));
            return;
        }
        if (supportedScale(scale) && !commandProcessor.askScale(scale))
            GE_LOG(2, "setScreenScale %d deferred: another thread is running the command processor", scale);
    });
}

NATIVE(jobject, getScaledScreen)(JNIEnv* env, jclass, jint address, jint bufferWidth, jint height, jint pixelFormat)
{
    return guarded(jobject(nullptr), settling([=]() -> jobject {
        uint32_t length = 0;
        uint8_t* screen = lle::ge::vram.getScaledScreen(uint32_t(address), uint32_t(bufferWidth), uint32_t(height),
                                                        lle::ge::Fpf(pixelFormat), length);
        return screen ? env->NewDirectByteBuffer(screen, jlong(length)) : nullptr;
    }));
}

NATIVE(void, addVideoTexture)(JNIEnv*, jclass, jint destination, jint source, jint length)
{
    guarded(settling([=] {
        // A video frame over a buffer image: write the image back first, and reload it at the next drawing.
        if (overlaps(uint32_t(destination), uint32_t(length), lle::ge::frameBuffer.address,
                     lle::ge::frameBuffer.size)) {
            lle::ge::frameBuffer.copyToMemory();
            lle::ge::dirty_state_array.set(lle::ge::DIRTY_FRAME_BUFFER);
        }
        if (overlaps(uint32_t(destination), uint32_t(length), lle::ge::depthBuffer.address,
                     uint32_t(lle::ge::depthBuffer.size))) {
            lle::ge::depthBuffer.copyToMemory();
            lle::ge::dirty_state_array.set(lle::ge::DIRTY_DEPTH_BUFFER);
        }
        lle::ge::vram.addVideoTexture(uint32_t(destination), uint32_t(source), uint32_t(length));
    }));
}

NATIVE(void, setMaxTextureSizeLog2)(JNIEnv*, jclass, jint log2) { Core::maxTextureSizeLog2 = log2; }

NATIVE(void, setDoubleTexture2DCoords)(JNIEnv*, jclass, jboolean on) { Core::doubleTexture2DCoords = on; }

NATIVE(void, doTests)(JNIEnv*, jclass)
{
    // The speed tests draw into images of their own: a primitive left pending goes into the host's first.
    guarded(settling([] {
        lle::ge::Test test;
        test.DoTest();
    }));
}
