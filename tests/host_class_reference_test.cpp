// The host class that every initialisation looks up: one global reference is held, however often the host
// initialises the library, and none once the class is not found.
#include <gtest/gtest.h>
#include <jni.h>

#include "temvo.NativeCallbacks.h"

namespace {

// A Java VM whose environment finds the host class and its methods (or, when told, not the class) and counts
// the global references it hands out and gets back.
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
        native.FindClass = [](JNIEnv*, const char*) -> jclass {
            return current->classFound ? reinterpret_cast<jclass>(&current->hostClass) : nullptr;
        };
        native.NewGlobalRef = [](JNIEnv*, jobject object) -> jobject {
            ++current->globalReferences;
            return object;
        };
        native.DeleteGlobalRef = [](JNIEnv*, jobject) { --current->globalReferences; };
        native.DeleteLocalRef = [](JNIEnv*, jobject) {};
        native.ExceptionClear = [](JNIEnv*) {};
        native.GetStaticMethodID = [](JNIEnv*, jclass, const char*, const char*) -> jmethodID {
            return reinterpret_cast<jmethodID>(&current->method);
        };
        env.functions = &native;
    }
    ~CountingJvm() { current = nullptr; }
    CountingJvm(const CountingJvm&) = delete;
    CountingJvm& operator=(const CountingJvm&) = delete;

    JavaVM vm{};
    bool classFound = true;
    int globalReferences = 0;

private:
    static inline CountingJvm* current = nullptr;

    JNIInvokeInterface_ invoke{};
    JNINativeInterface_ native{};
    JNIEnv env{};
    char hostClass = 0, method = 0;
};

TEST(HostClassReference, EveryLookupReplacesTheLastOne)
{
    CountingJvm jvm;
    for (int lookup = 1; lookup <= 5; ++lookup) {
        NativeCallbacks::setJvm(&jvm.vm);
        EXPECT_EQ(jvm.globalReferences, 1) << "after lookup " << lookup;
    }
    // A class not found leaves nothing held, and no VM to call.
    jvm.classFound = false;
    NativeCallbacks::setJvm(&jvm.vm);
    EXPECT_EQ(jvm.globalReferences, 0);
    EXPECT_EQ(NativeCallbacks::jvm, nullptr);
    EXPECT_EQ(NativeCallbacks::nativeCallbacksClass, nullptr);
}

} // namespace
