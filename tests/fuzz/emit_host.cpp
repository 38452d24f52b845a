// Host calls between display lists: what the emulator asks of the library outside a list.
#include "generator.h"
#include "native_exports.h"
#include "temvo.log.h"

#define NATIVE(name) Java_temvo_graphics_RE_externalge_NativeUtils_##name

// The engine reset between lists, the next list finding what the last one left in the records. The host sets its
// log level again after it, as the guide asks.
FUZZ_HOST_CALL(reset)
{
    const int level = temvo::log::ge.level;
    NATIVE(initNative)(in.env(), nullptr);
    NATIVE(setLogLevel)(in.env(), nullptr, level);
}

FUZZ_HOST_CALL(screenScale)
{
    static constexpr int scales[] = {1, 2, 3, 4, 5, 0, 6, -1};
    NATIVE(setScreenScale)(in.env(), nullptr, in.oneOf(scales));
}

FUZZ_HOST_CALL(context)
{
    const uint32_t address = in.boolean() ? 0x08900000 : in.address();
    if (in.boolean()) {
        NATIVE(saveCoreContext)(in.env(), nullptr, jint(address));
    } else {
        if (in.boolean())
            in.poke(address, in.between<uint32_t>(0, 2048));
        NATIVE(restoreCoreContext)(in.env(), nullptr, jint(address));
    }
}

FUZZ_HOST_CALL(commandWord)
{
    const jint command = in.boolean() ? jint(in.integral<uint8_t>()) : in.hostValue();
    NATIVE(setCoreCmdArray)(in.env(), nullptr, command, in.boolean() ? jint(in.float24()) : in.hostValue());
}

FUZZ_HOST_CALL(matrixWord)
{
    static constexpr float floats[] = {0.0f, 1.0f, -1.0f, __builtin_nanf(""), __builtin_inff(), -__builtin_inff(),
                                       3.4e38f, 1e-45f};
    NATIVE(setCoreMtxArray)(in.env(), nullptr, in.boolean() ? in.between(0, 147) : in.hostValue(), in.oneOf(floats));
}

FUZZ_HOST_CALL(videoTexture)
{
    const uint32_t destination = in.boolean() ? 0x04000000 + in.between<uint32_t>(0, 0x200000) : in.address();
    const uint32_t source = in.address();
    const int32_t length = in.boolean() ? in.between<int32_t>(0, 0x200000) : in.hostValue();
    if (in.boolean())
        in.poke(source, in.between<uint32_t>(0, 1024));
    NATIVE(addVideoTexture)(in.env(), nullptr, jint(destination), jint(source), jint(length));
}

FUZZ_HOST_CALL(scaledScreen)
{
    // Sizes up to a screen of 768 x 512, or ones large enough to be refused: the host's own buffer is read whole.
    static constexpr int32_t widths[] = {0, 1, 4, 480, 512, 768, -1};
    static constexpr int32_t heights[] = {0, 1, 272, 273, 512, -1};
    const uint32_t address = in.boolean() ? 0x04000000 + 4 * in.between<uint32_t>(0, 0x80000) : in.address();
    JNIEnv* env = in.env();
    jobject screen = NATIVE(getScaledScreen)(env, nullptr, jint(address), in.oneOf(widths), in.oneOf(heights),
                                             in.between(0, 4));
    if (!screen)
        return;
    const auto* bytes = static_cast<const uint8_t*>(env->GetDirectBufferAddress(screen));
    const jlong capacity = env->GetDirectBufferCapacity(screen);
    uint8_t sum = 0;
    for (jlong i = 0; i < capacity; i += 64)
        sum ^= bytes[i];
    if (capacity > 0)
        sum ^= bytes[capacity - 1];
    [[maybe_unused]] volatile uint8_t keep = sum;
}

FUZZ_HOST_CALL(listRegisters)
{
    switch (in.between(0, 3)) {
    case 0:
        NATIVE(setCoreMadr)(in.env(), nullptr, jint(in.address()));
        break;
    case 1:
        NATIVE(setCoreSadr)(in.env(), nullptr, jint(in.address()));
        break;
    case 2:
        NATIVE(setCoreCtrl)(in.env(), nullptr, in.hostValue());
        break;
    default:
        NATIVE(setCoreIntrStat)(in.env(), nullptr, in.hostValue());
        break;
    }
}

FUZZ_HOST_CALL(render)
{
    const jint mask = in.hostValue();
    if (!in.host.driverDraws())
        NATIVE(rendererRender)(in.env(), nullptr, mask);
}
