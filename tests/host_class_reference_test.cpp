// The host class that every initialisation looks up: a class found again keeps the set of references its first lookup
// made, so that a thread calling back meanwhile never holds a deleted one; only another class gets a set of its own.
// No lookup leaves a reference or a set behind, and no method a class lacks is called.
#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_jni_host.h"
#include "log_level_fixture.h"
#include "lle.ge.Core.h"
#include "temvo.NativeCallbacks.h"

extern "C" jint Java_temvo_graphics_RE_externalge_NativeUtils_initNative(JNIEnv*, jclass);
extern "C" jboolean Java_temvo_graphics_RE_externalge_NativeUtils_coreInterpret(JNIEnv*, jclass);

namespace {

using Host = NativeCallbacks::Host;

// A Java VM whose environment finds one of a few loads of the host class (or, when told, none), each with every
// method but those it lacks, and keeps a VM's books: FindClass hands out a new local reference every time, so that a
// class is known again only through IsSameObject; each reference is live until deleted; a method id belongs to one
// class. A call through a reference not live or a method id not of the class, or made with an exception pending,
// fails the test (under -Xcheck:jni a VM aborts on the first two and warns on the last). Callbacks only say which
// method they reached.
class CountingJvm {
public:
    CountingJvm() : saved(NativeCallbacks::host())
    {
        current = this;
        invoke.GetEnv = [](JavaVM*, void** env, jint) -> jint {
            *env = &current->env;
            return JNI_OK;
        };
        vm->functions = &invoke;
        native.GetJavaVM = [](JNIEnv*, JavaVM** vm) -> jint {
            *vm = entered("GetJavaVM").vm;
            return JNI_OK;
        };
        native.FindClass = [](JNIEnv*, const char*) -> jclass {
            CountingJvm& jvm = entered("FindClass");
            ++jvm.classLookups;
            jvm.pending = !jvm.classFound;  // NoClassDefFoundError
            return jvm.classFound ? static_cast<jclass>(jvm.make(jvm.loaded, false)) : nullptr;
        };
        native.IsSameObject = [](JNIEnv*, jobject a, jobject b) -> jboolean {
            CountingJvm& jvm = entered("IsSameObject");
            const Reference* first = jvm.use(a, "IsSameObject");
            const Reference* second = jvm.use(b, "IsSameObject");
            return first && second && first->object == second->object;
        };
        native.NewGlobalRef = [](JNIEnv*, jobject object) -> jobject {
            CountingJvm& jvm = entered("NewGlobalRef");
            const Reference* reference = jvm.use(object, "NewGlobalRef");
            return reference ? jvm.make(reference->object, true) : nullptr;
        };
        native.DeleteGlobalRef = [](JNIEnv*, jobject object) { current->remove(object, true); };
        native.DeleteLocalRef = [](JNIEnv*, jobject object) { current->remove(object, false); };
        native.ExceptionCheck = [](JNIEnv*) -> jboolean { return current->pending; };
        native.ExceptionClear = [](JNIEnv*) { current->pending = false; };
        native.GetStaticMethodID = [](JNIEnv*, jclass hostClass, const char* name, const char*) -> jmethodID {
            CountingJvm& jvm = entered("GetStaticMethodID");
            ++jvm.methodLookups;
            const Reference* reference = jvm.use(hostClass, "GetStaticMethodID");
            if (!reference)
                return nullptr;
            jvm.pending = jvm.lacking[reference->object].contains(name);  // NoSuchMethodError
            if (jvm.pending)
                return nullptr;
            jvm.methods.push_back({reference->object, name});
            return reinterpret_cast<jmethodID>(jvm.methods.size());
        };
        native.NewStringUTF = [](JNIEnv*, const char*) -> jstring {
            return static_cast<jstring>(entered("NewStringUTF").make(string, false));
        };
        // The C++ wrappers of jni.h pass their arguments on as a va_list.
        native.CallStaticVoidMethodV = [](JNIEnv*, jclass hostClass, jmethodID method, va_list) {
            current->call(hostClass, method);
        };
        native.CallStaticIntMethodV = [](JNIEnv*, jclass hostClass, jmethodID method, va_list) -> jint {
            current->call(hostClass, method);
            return 0;
        };
        env.functions = &native;
    }
    ~CountingJvm()
    {
        NativeCallbacks::useHost(saved);
        current = nullptr;
    }
    CountingJvm(const CountingJvm&) = delete;
    CountingJvm& operator=(const CountingJvm&) = delete;

    // The library keeps every set it made, for the VM it was made in: each fake VM is one it never saw.
    JavaVM* const vm = &vms.emplace_back();
    bool classFound = true;
    int loaded = 0;  // which load of the host class FindClass finds
    using Methods = std::set<std::string, std::less<>>;
    std::array<Methods, 3> lacking;  // the methods each load lacks
    int classLookups = 0;
    int methodLookups = 0;
    std::vector<std::string> called;  // the methods called back, in order

    // The environment of a thread of this VM calling a native.
    JNIEnv* callingEnv() { return &env; }

    // The references of each kind not yet deleted.
    int globalReferences() const { return count(true); }
    int localReferences() const { return count(false); }
    // Whether reference is a live global reference to the given load of the host class.
    bool holds(jobject reference, int load) const
    {
        const auto index = reinterpret_cast<uintptr_t>(reference);
        return index >= 1 && index <= references.size() && references[index - 1].live &&
               references[index - 1].global && references[index - 1].object == load;
    }

private:
    static constexpr int string = -1;  // the object behind a string's reference; a class's is its load
    struct Reference {
        int object;
        bool global;
        bool live = true;
    };
    struct Method {
        int load;
        std::string name;
    };

    static inline CountingJvm* current = nullptr;
    static inline std::deque<JavaVM> vms;

    // The VM, when a JNI function other than the exception and deletion functions is called.
    static CountingJvm& entered(const char* function)
    {
        EXPECT_FALSE(current->pending) << function << " called with an exception pending";
        return *current;
    }

    // References and method ids are their index in the books, plus one.
    jobject make(int object, bool global)
    {
        references.push_back({object, global});
        return reinterpret_cast<jobject>(uintptr_t(references.size()));
    }
    Reference* use(jobject handle, const char* function)
    {
        const auto index = reinterpret_cast<uintptr_t>(handle);
        if (index >= 1 && index <= references.size() && references[index - 1].live)
            return &references[index - 1];
        ADD_FAILURE() << function << " through a reference that is not live";
        return nullptr;
    }
    void remove(jobject handle, bool global)
    {
        if (Reference* reference = use(handle, global ? "DeleteGlobalRef" : "DeleteLocalRef")) {
            EXPECT_EQ(reference->global, global) << "a reference deleted as of the other kind";
            reference->live = false;
        }
    }
    int count(bool global) const
    {
        return int(std::ranges::count_if(
            references, [&](const Reference& reference) { return reference.live && reference.global == global; }));
    }
    void call(jclass hostClass, jmethodID method)
    {
        entered("CallStatic*Method");
        const Reference* reference = use(hostClass, "CallStatic*Method");
        const auto index = reinterpret_cast<uintptr_t>(method);
        if (!reference || index < 1 || index > methods.size() || methods[index - 1].load != reference->object) {
            ADD_FAILURE() << "Wrong object class or methodID passed to a call";
            return;
        }
        called.push_back(methods[index - 1].name);
    }

    const Host* saved;
    JNIInvokeInterface_ invoke{};
    JNINativeInterface_ native{};
    JNIEnv env{};
    std::deque<Reference> references;
    std::deque<Method> methods;
    bool pending = false;  // a Java exception thrown and not yet cleared
};

TEST(HostClassReference, AClassFoundAgainKeepsItsReferences)
{
    CountingJvm jvm;
    for (int lookup = 1; lookup <= 5; ++lookup) {
        NativeCallbacks::setJvm(jvm.vm);
        EXPECT_EQ(jvm.globalReferences(), 1) << "after lookup " << lookup;
        EXPECT_EQ(jvm.methodLookups, 12) << "after lookup " << lookup;
    }
    const Host* first = NativeCallbacks::host();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(jvm.holds(first->nativeCallbacksClass, 0));

    // A class not found: no callbacks, but the set stays valid for a thread still calling through it.
    jvm.classFound = false;
    NativeCallbacks::setJvm(jvm.vm);
    EXPECT_EQ(NativeCallbacks::host(), nullptr);
    EXPECT_EQ(jvm.globalReferences(), 1);

    // The class loaded anew gets a set of its own; the first class found again takes its set back.
    jvm.classFound = true;
    jvm.loaded = 1;
    NativeCallbacks::setJvm(jvm.vm);
    ASSERT_NE(NativeCallbacks::host(), nullptr);
    EXPECT_TRUE(jvm.holds(NativeCallbacks::host()->nativeCallbacksClass, 1));
    EXPECT_EQ(jvm.globalReferences(), 2);
    jvm.loaded = 0;
    NativeCallbacks::setJvm(jvm.vm);
    EXPECT_EQ(NativeCallbacks::host(), first);
    EXPECT_EQ(jvm.globalReferences(), 2);
    EXPECT_EQ(jvm.methodLookups, 24);
    NativeCallbacks::useHost(nullptr);
}

// Loads of the host class one after another, none missing in between: every set ever put in use keeps a live
// reference to its class, whichever set is in use; a class found again takes its set back.
TEST(HostClassReference, EverySetMadeKeepsItsReferences)
{
    CountingJvm jvm;
    jvm.lacking[2] = {"read32"};
    std::map<int, const Host*> made;  // the set each complete load first got
    for (int load : {0, 1, 0, 2, 1, 0}) {
        jvm.loaded = load;
        NativeCallbacks::setJvm(jvm.vm);
        const Host* host = NativeCallbacks::host();
        if (load == 2) {
            EXPECT_EQ(host, nullptr);
        } else {
            ASSERT_NE(host, nullptr) << "load " << load;
            EXPECT_EQ(made.try_emplace(load, host).first->second, host) << "load " << load;
        }
        for (const auto& [each, set] : made)
            EXPECT_TRUE(jvm.holds(set->nativeCallbacksClass, each)) << "set of load " << each << " after load " << load;
        NativeCallbacks::copy(0x08800000, 0x08900000, 16);  // through the set in use
    }
    EXPECT_EQ(jvm.globalReferences(), 2);
    EXPECT_EQ(jvm.methodLookups, 36);
    EXPECT_EQ(jvm.called, (std::vector<std::string>{"copy", "copy", "copy", "log", "copy", "copy"}));
}

// initNative again and again (each FindClass a new local reference to the same class) makes one set and keeps one
// global reference; an incomplete class found again and again keeps none.
TEST(HostClassReference, RepeatedLookupsLeaveNothingBehind)
{
    CountingJvm jvm;
    std::set<const Host*> sets;
    for (int lookup = 0; lookup < 100; ++lookup) {
        NativeCallbacks::setJvm(jvm.vm);
        sets.insert(NativeCallbacks::host());
    }
    EXPECT_EQ(sets.size(), 1u);
    EXPECT_EQ(jvm.globalReferences(), 1);
    EXPECT_EQ(jvm.localReferences(), 0);
    EXPECT_EQ(jvm.methodLookups, 12);

    jvm.lacking[1] = {"getHashCode"};
    jvm.loaded = 1;
    for (int lookup = 0; lookup < 50; ++lookup)
        NativeCallbacks::setJvm(jvm.vm);
    EXPECT_EQ(NativeCallbacks::host(), nullptr);
    EXPECT_EQ(jvm.globalReferences(), 1);
    EXPECT_EQ(jvm.localReferences(), 0);
    EXPECT_EQ(jvm.methodLookups, 12 + 50 * 12);
}

// A class lacking a method puts no set in use and keeps no reference; the missing method is reported through its log
// method when it has one, and nothing is called through a log method it lacks.
TEST(HostClassReference, AnIncompleteClassIsCalledOnlyThroughItsLog)
{
    const struct {
        CountingJvm::Methods lacking;
        std::vector<std::string> called;
    } cases[] = {
        {{"write16"}, {"log"}},
        {{"log"}, {}},
        {{"log", "write16"}, {}},
    };
    for (const auto& test : cases) {
        std::string lacking;
        for (const std::string& method : test.lacking)
            lacking += " " + method;
        SCOPED_TRACE("lacking" + lacking);
        CountingJvm jvm;
        jvm.lacking[0] = test.lacking;
        NativeCallbacks::setJvm(jvm.vm);
        NativeCallbacks::log(temvo::log::ge.number, 1, "after the lookup");
        EXPECT_EQ(NativeCallbacks::host(), nullptr);
        EXPECT_EQ(jvm.called, test.called);
        EXPECT_EQ(jvm.globalReferences(), 0);
        EXPECT_EQ(jvm.localReferences(), 0);
    }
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
