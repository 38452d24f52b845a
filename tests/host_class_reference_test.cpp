// The host class that every initialisation looks up: a class found again keeps the set of references its first lookup
// made, so that a thread calling back meanwhile never holds a deleted one; only another class gets a set of its own.
#include <gtest/gtest.h>
#include <jni.h>

#include <optional>
#include <utility>

#include "fake_jni_host.h"
#include "log_level_fixture.h"
#include "lle.ge.Core.h"
#include "temvo.NativeCallbacks.h"

extern "C" jint Java_temvo_graphics_RE_externalge_NativeUtils_initNative(JNIEnv*, jclass);
extern "C" jboolean Java_temvo_graphics_RE_externalge_NativeUtils_coreInterpret(JNIEnv*, jclass);

namespace {

// A Java VM whose environment finds the host class and its methods (or, when told, not the class), counts the
// lookups and the global references it hands out and gets back, and whose callbacks do nothing.
class CountingJvm {
public:
    CountingJvm()
    {
        current = this;
        invoke.GetEnv = [](JavaVM*, void** env, jint) -> jint {
            *env = &current->env;
            return JNI_OK;
        };
        vm.functions = &invoke;
        native.GetJavaVM = [](JNIEnv*, JavaVM** vm) -> jint {
            *vm = &current->vm;
            return JNI_OK;
        };
        native.FindClass = [](JNIEnv*, const char*) -> jclass {
            ++current->classLookups;
            return current->classFound ? reinterpret_cast<jclass>(&current->hostClasses[current->loaded]) : nullptr;
        };
        native.IsSameObject = [](JNIEnv*, jobject a, jobject b) -> jboolean { return a == b; };
        native.NewGlobalRef = [](JNIEnv*, jobject object) -> jobject {
            ++current->globalReferences;
            return object;
        };
        native.DeleteGlobalRef = [](JNIEnv*, jobject) { --current->globalReferences; };
        native.DeleteLocalRef = [](JNIEnv*, jobject) {};
        native.ExceptionCheck = [](JNIEnv*) -> jboolean { return JNI_FALSE; };
        native.ExceptionClear = [](JNIEnv*) {};
        // Callbacks through the methods found do nothing.
        native.NewStringUTF = [](JNIEnv*, const char*) -> jstring {
            return reinterpret_cast<jstring>(&current->method);
        };
        native.CallStaticVoidMethodV = [](JNIEnv*, jclass, jmethodID, va_list) {};
        native.CallStaticIntMethodV = [](JNIEnv*, jclass, jmethodID, va_list) -> jint { return 0; };
        native.GetStaticMethodID = [](JNIEnv*, jclass, const char*, const char*) -> jmethodID {
            ++current->methodLookups;
            return reinterpret_cast<jmethodID>(&current->method);
        };
        env.functions = &native;
    }
    ~CountingJvm() { current = nullptr; }
    CountingJvm(const CountingJvm&) = delete;
    CountingJvm& operator=(const CountingJvm&) = delete;

    JavaVM vm{};
    bool classFound = true;
    int loaded = 0;  // which of two loads of the host class FindClass finds
    int globalReferences = 0;
    int classLookups = 0;
    int methodLookups = 0;

    // The environment of a thread of this VM calling a native.
    JNIEnv* callingEnv() { return &env; }

    jclass hostClass(int load) { return reinterpret_cast<jclass>(&hostClasses[load]); }

private:
    static inline CountingJvm* current = nullptr;

    JNIInvokeInterface_ invoke{};
    JNINativeInterface_ native{};
    JNIEnv env{};
    char hostClasses[2] = {}, method = 0;
};

TEST(HostClassReference, AClassFoundAgainKeepsItsReferences)
{
    CountingJvm jvm;
    for (int lookup = 1; lookup <= 5; ++lookup) {
        NativeCallbacks::setJvm(&jvm.vm);
        EXPECT_EQ(jvm.globalReferences, 1) << "after lookup " << lookup;
        EXPECT_EQ(jvm.methodLookups, 12) << "after lookup " << lookup;
    }
    const NativeCallbacks::Host* first = NativeCallbacks::host();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->nativeCallbacksClass, jvm.hostClass(0));

    // A class not found: no callbacks, but the set stays valid for a thread still calling through it.
    jvm.classFound = false;
    NativeCallbacks::setJvm(&jvm.vm);
    EXPECT_EQ(NativeCallbacks::host(), nullptr);
    EXPECT_EQ(jvm.globalReferences, 1);

    // The class loaded anew gets a set of its own; the first class found again takes its set back.
    jvm.classFound = true;
    jvm.loaded = 1;
    NativeCallbacks::setJvm(&jvm.vm);
    ASSERT_NE(NativeCallbacks::host(), nullptr);
    EXPECT_EQ(NativeCallbacks::host()->nativeCallbacksClass, jvm.hostClass(1));
    EXPECT_EQ(jvm.globalReferences, 2);
    jvm.loaded = 0;
    NativeCallbacks::setJvm(&jvm.vm);
    EXPECT_EQ(NativeCallbacks::host(), first);
    EXPECT_EQ(jvm.globalReferences, 2);
    EXPECT_EQ(jvm.methodLookups, 24);
    NativeCallbacks::useHost(nullptr);
}

using HostCallbacks = AtLogLevel<5>;

// initNative refused because a call is inside the command processor (here the same thread, from a host callback)
// looks nothing up and leaves the callbacks the thread inside calls and the log level as they were.
TEST_F(HostCallbacks, ARefusedInitialisationLeavesTheCallbacksAndTheLogLevelAlone)
{
    FakeJniHost host(true);
    const NativeCallbacks::Host* callbacks = NativeCallbacks::host();
    CountingJvm jvm;
    constexpr uint32_t list = 0x08800000;
    host.memory.write32(list, 0x00000000);      // NOP, traced
    host.memory.write32(list + 4, 0x0C000000);  // END
    lle::ge::Core::m_BD400108 = list;
    lle::ge::Core::m_BD40010C = 0;
    lle::ge::Core::m_BD400100 |= 1;
    std::optional<jint> result;
    bool called = false;
    host.onLog = [&](const FakeJniHost::LogLine&) {
        if (!std::exchange(called, true))  // once: the refusal's own line comes here too
            result = Java_temvo_graphics_RE_externalge_NativeUtils_initNative(jvm.callingEnv(), nullptr);
    };
    Java_temvo_graphics_RE_externalge_NativeUtils_coreInterpret(nullptr, nullptr);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(host.logged("initNative refused").size(), 1u);
    EXPECT_EQ(jvm.classLookups, 0);
    EXPECT_EQ(jvm.methodLookups, 0);
    EXPECT_EQ(NativeCallbacks::host(), callbacks);
    EXPECT_EQ(temvo::log::ge.level, 5);
}

} // namespace
