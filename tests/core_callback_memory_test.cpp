// The command processor reading through the host callbacks, against a host that fills whole words: the data of
// an unaligned address starts (address & 3) bytes into the buffer it is handed.
#include <jni.h>

#include <cstdarg>
#include <cstring>

#include "core_fixture.h"

using lle::ge::Core;

namespace {

class WordHost : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        host = this;
        NativeCallbacks::memoryUnsafeAddr = 0;
        invoke.GetEnv = [](JavaVM*, void** env, jint) -> jint {
            *env = &host->env;
            return JNI_OK;
        };
        vm.functions = &invoke;
        native.NewDirectByteBuffer = [](JNIEnv*, void* address, jlong capacity) -> jobject {
            host->capacity = uint64_t(capacity);
            return static_cast<jobject>(address);
        };
        native.DeleteLocalRef = [](JNIEnv*, jobject) {};
        native.ExceptionCheck = [](JNIEnv*) -> jboolean { return JNI_FALSE; };
        native.CallStaticIntMethodV = &readByteBuffer;
        env.functions = &native;
        NativeCallbacks::jvm = &vm;
        NativeCallbacks::readByteBufferMethod = reinterpret_cast<jmethodID>(1);
    }
    void TearDown() override
    {
        NativeCallbacks::jvm = nullptr;
        NativeCallbacks::readByteBufferMethod = nullptr;
        CoreTest::TearDown();
    }

    // readByteBuffer (address, buffer, length) as the emulator serves it.
    static jint readByteBuffer(JNIEnv*, jclass, jmethodID, va_list arguments)
    {
        const uint32_t address = uint32_t(va_arg(arguments, jint));
        uint8_t* buffer = static_cast<uint8_t*>(static_cast<void*>(va_arg(arguments, jobject)));
        const uint32_t length = uint32_t(va_arg(arguments, jint));
        const uint32_t lead = address & 3;
        std::memcpy(buffer, host->memory.at(address - lead), length + lead);
        return jint(lead);
    }

    static inline WordHost* host = nullptr;
    JNIInvokeInterface_ invoke{};
    JavaVM vm{};
    JNINativeInterface_ native{};
    JNIEnv env{};
    uint64_t capacity = 0;  // of the last buffer handed to the host
};

TEST_F(WordHost, UnalignedPaletteIsNeitherShiftedNorOverrun)
{
    constexpr uint32_t palette = 0x08900002;
    for (uint32_t i = 0; i < 1100; ++i)
        memory.at(palette - 2)[i] = uint8_t(i * 13 + 5);
    std::memset(Core::m_clut, 0xEE, sizeof Core::m_clut);
    list(listBase, {0xB0000000 | (palette & 0xFFFFFF), 0xB1080000, 0xC4000002, 0xC400003F, 0x0C000000});
    start(listBase);

    EXPECT_TRUE(core.Interpret());
    EXPECT_EQ(capacity, 64u + 2);
    EXPECT_EQ(std::memcmp(Core::m_clut, memory.at(palette), 64), 0) << "the palette starts at its own byte";
    EXPECT_EQ(Core::m_clut[64], 0xEE) << "two lines only";

    EXPECT_TRUE(core.Interpret());
    EXPECT_EQ(capacity, 1024u + 2);
    EXPECT_EQ(std::memcmp(Core::m_clut, memory.at(palette), 1024), 0);
    EXPECT_FALSE(core.Interpret());
}

} // namespace
