// The host class that every initialisation looks up: a class found again keeps the set of references its first lookup
// made, so that a thread calling back meanwhile never holds a deleted one; only another class gets a set of its own.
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
            return current->classFound ? reinterpret_cast<jclass>(&current->hostClasses[current->loaded]) : nullptr;
        };
        native.IsSameObject = [](JNIEnv*, jobject a, jobject b) -> jboolean { return a == b; };
        native.NewGlobalRef = [](JNIEnv*, jobject object) -> jobject {
            ++current->globalReferences;
            return object;
        };
        native.DeleteGlobalRef = [](JNIEnv*, jobject) { --current->globalReferences; };
        native.DeleteLocalRef = [](JNIEnv*, jobject) {};
        native.ExceptionClear = [](JNIEnv*) {};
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
    int methodLookups = 0;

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

} // namespace
