#include "temvo.NativeCallbacks.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "temvo.log.h"

uint64_t NativeCallbacks::memoryUnsafeAddr = 0;

namespace {

using Host = NativeCallbacks::Host;

constexpr const char* hostClassName = "temvo/graphics/RE/externalge/NativeCallbacks";

struct MethodEntry {
    jmethodID Host::*id;
    const char* name;
    const char* signature;
};

const MethodEntry hostMethods[] = {
    {&Host::read32method, "read32", "(I)I"},
    {&Host::read16method, "read16", "(I)I"},
    {&Host::read8method, "read8", "(I)I"},
    {&Host::readByteBufferMethod, "readByteBuffer", "(ILjava/nio/ByteBuffer;I)I"},
    {&Host::write32method, "write32", "(II)V"},
    {&Host::write16method, "write16", "(IS)V"},
    {&Host::write8method, "write8", "(IB)V"},
    {&Host::writeByteBufferMethod, "writeByteBuffer", "(ILjava/nio/ByteBuffer;I)V"},
    {&Host::writeByteBufferAreaMethod, "writeByteBufferArea", "(ILjava/nio/ByteBuffer;III)V"},
    {&Host::copyMethod, "copy", "(III)V"},
    {&Host::getHashCodeMethod, "getHashCode", "(IIII)I"},
    {&Host::logMethod, "log", "(IILjava/lang/String;)V"},
};

constinit std::atomic<const Host*> current{nullptr};

// Every complete set a lookup made, so that a later lookup of the same class takes its set back. None is freed: a
// thread may still be calling through one (only a host that loads its callback class anew adds one).
constinit std::mutex madeLock;
constinit std::vector<const Host*> made;

// A Java exception left pending would poison the next JNI call: clear it, and report whether there was one.
bool clearException(JNIEnv* env, const char* method)
{
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionClear();
    // The log callback itself failed: reporting through it again could only fail again.
    if (method != nullptr)
        GE_LOG(2, "NativeCallbacks::%s: the host raised an exception", method);
    return true;
}

// Wraps native memory for a call and releases the local reference after it.
class DirectBuffer {
public:
    DirectBuffer(JNIEnv* env, const void* data, uint64_t length)
        : env(env), buffer(env->NewDirectByteBuffer(const_cast<void*>(data), jlong(length)))
    {
        if (!buffer)
            clearException(env, "NewDirectByteBuffer");
    }
    ~DirectBuffer()
    {
        if (buffer)
            env->DeleteLocalRef(buffer);
    }
    explicit operator bool() const { return buffer != nullptr; }
    jobject get() const { return buffer; }

private:
    JNIEnv* env;
    jobject buffer;
};

// The calling thread's environment in the VM, attaching the thread when needed; null without one.
JNIEnv* javaEnv(JavaVM* vm)
{
    if (!vm)
        return nullptr;
    JNIEnv* env = nullptr;
    jint status = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2);
    if (status == JNI_EDETACHED)
        status = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    return status == JNI_OK ? env : nullptr;
}

// The calling thread's environment and the method, when the host has the method; else nothing is called.
struct Callback {
    const Host* host;
    JNIEnv* env;
    jmethodID method;

    explicit Callback(jmethodID Host::*id)
        : host(NativeCallbacks::host()), env(host ? javaEnv(host->jvm) : nullptr),
          method(env ? host->*id : nullptr)
    {
    }
    explicit operator bool() const { return method != nullptr; }
};

void logThrough(const Host& host, JNIEnv* env, int category, int level, const char* text)
{
    jstring string = env->NewStringUTF(text);
    if (!string) {
        clearException(env, nullptr);
        return;
    }
    env->CallStaticVoidMethod(host.nativeCallbacksClass, host.logMethod, jint(category), jint(level), string);
    clearException(env, nullptr);
    env->DeleteLocalRef(string);
}

// The set an earlier lookup made for this class of this VM; null when there is none.
const Host* madeFor(JavaVM* vm, JNIEnv* env, jclass hostClass)
{
    for (const Host* host : made)
        if (host->jvm == vm && env->IsSameObject(host->nativeCallbacksClass, hostClass))
            return host;
    return nullptr;
}

// A new set for the class, or null, after saying which, when the class lacks a method.
const Host* lookUp(JavaVM* vm, JNIEnv* env, jclass hostClass)
{
    auto host = std::make_unique<Host>();
    host->jvm = vm;
    host->nativeCallbacksClass = static_cast<jclass>(env->NewGlobalRef(hostClass));
    const MethodEntry* missing = nullptr;
    for (const MethodEntry& entry : hostMethods) {
        host.get()->*entry.id = env->GetStaticMethodID(hostClass, entry.name, entry.signature);
        if (!(host.get()->*entry.id)) {
            env->ExceptionClear();
            missing = missing ? missing : &entry;
        }
    }
    if (!missing) {
        made.push_back(host.get());
        return host.release();
    }
    // Tell the host while its log method may be reachable, then call it no more.
    char text[256];
    std::snprintf(text, sizeof text, "Host method %s%s not found; working without the Java host", missing->name,
                  missing->signature);
    if (host->logMethod)
        logThrough(*host, env, temvo::log::ge.number, 1, text);
    std::fprintf(stderr, "Quorrel: %s\n", text);
    env->DeleteGlobalRef(host->nativeCallbacksClass);  // never in use: no other thread holds it
    return nullptr;
}

} // namespace

const Host* NativeCallbacks::host() { return current.load(std::memory_order_acquire); }

void NativeCallbacks::useHost(const Host* host) { current.store(host, std::memory_order_release); }

void NativeCallbacks::setJvm(JavaVM* vm)
{
    JNIEnv* env = javaEnv(vm);
    if (!env) {
        useHost(nullptr);
        return;
    }
    jclass hostClass = env->FindClass(hostClassName);
    if (!hostClass) {
        env->ExceptionClear();
        useHost(nullptr);
        std::fprintf(stderr, "Quorrel: host class %s not found; working without the Java host\n", hostClassName);
        return;
    }
    {
        const std::lock_guard lock(madeLock);
        const Host* host = madeFor(vm, env, hostClass);
        useHost(host ? host : lookUp(vm, env, hostClass));
    }
    env->DeleteLocalRef(hostClass);
}

uint32_t NativeCallbacks::read(void* buffer, uint32_t address, uint32_t length)
{
    if (const Callback call{&Host::readByteBufferMethod}) {
        DirectBuffer byteBuffer(call.env, buffer, uint64_t(length) + (address & 3));
        if (byteBuffer) {
            jint offset = call.env->CallStaticIntMethod(call.host->nativeCallbacksClass, call.method, jint(address),
                                                        byteBuffer.get(), jint(length));
            if (!clearException(call.env, "readByteBuffer")) {
                // Data beyond the buffer the host was given would be read by the caller: refuse such an offset.
                if (uint32_t(offset) <= (address & 3))
                    return uint32_t(offset);
                GE_LOG(2, "NativeCallbacks::readByteBuffer returned offset %d for address 0x%08X", offset, address);
            }
        }
    }
    std::memset(buffer, 0, length);
    return 0;
}

void NativeCallbacks::write(uint32_t address, const void* buffer, uint32_t length)
{
    const Callback call{&Host::writeByteBufferMethod};
    if (!call)
        return;
    DirectBuffer byteBuffer(call.env, buffer, length);
    if (!byteBuffer)
        return;
    call.env->CallStaticVoidMethod(call.host->nativeCallbacksClass, call.method, jint(address), byteBuffer.get(),
                                   jint(length));
    clearException(call.env, "writeByteBuffer");
}

void NativeCallbacks::writeArea(uint32_t address, const void* buffer, uint32_t pitch, uint32_t rowBytes,
                                uint32_t rows)
{
    const Callback call{&Host::writeByteBufferAreaMethod};
    if (!call)
        return;
    DirectBuffer byteBuffer(call.env, buffer, uint64_t(pitch) * rows);
    if (!byteBuffer)
        return;
    call.env->CallStaticVoidMethod(call.host->nativeCallbacksClass, call.method, jint(address), byteBuffer.get(),
                                   jint(pitch), jint(rowBytes), jint(rows));
    clearException(call.env, "writeByteBufferArea");
}

void NativeCallbacks::copy(uint32_t destination, uint32_t source, uint32_t length)
{
    const Callback call{&Host::copyMethod};
    if (!call)
        return;
    call.env->CallStaticVoidMethod(call.host->nativeCallbacksClass, call.method, jint(destination), jint(source),
                                   jint(length));
    clearException(call.env, "copy");
}

int32_t NativeCallbacks::getHashCode(int32_t hash, uint32_t address, uint32_t length, int32_t rowBytes)
{
    const Callback call{&Host::getHashCodeMethod};
    if (!call)
        return 0;
    jint result = call.env->CallStaticIntMethod(call.host->nativeCallbacksClass, call.method, jint(hash),
                                                jint(address), jint(length), jint(rowBytes));
    return clearException(call.env, "getHashCode") ? 0 : result;
}

void NativeCallbacks::log(int category, int level, const char* text)
{
    if (const Callback call{&Host::logMethod})
        logThrough(*call.host, call.env, category, level, text);
}

namespace {

int32_t callInt(jmethodID Host::*id, const char* name, uint32_t address)
{
    const Callback call{id};
    if (!call)
        return 0;
    jint result = call.env->CallStaticIntMethod(call.host->nativeCallbacksClass, call.method, jint(address));
    return clearException(call.env, name) ? 0 : result;
}

template <class Value>
void callVoid(jmethodID Host::*id, const char* name, uint32_t address, Value value)
{
    const Callback call{id};
    if (!call)
        return;
    call.env->CallStaticVoidMethod(call.host->nativeCallbacksClass, call.method, jint(address), value);
    clearException(call.env, name);
}

} // namespace

int32_t NativeCallbacks::read32(uint32_t address) { return callInt(&Host::read32method, "read32", address); }
int32_t NativeCallbacks::read16(uint32_t address) { return callInt(&Host::read16method, "read16", address); }
int32_t NativeCallbacks::read8(uint32_t address) { return callInt(&Host::read8method, "read8", address); }

void NativeCallbacks::write32(uint32_t address, uint32_t value)
{
    callVoid(&Host::write32method, "write32", address, jint(value));
}

void NativeCallbacks::write16(uint32_t address, uint16_t value)
{
    callVoid(&Host::write16method, "write16", address, jshort(value));
}

void NativeCallbacks::write8(uint32_t address, uint8_t value)
{
    callVoid(&Host::write8method, "write8", address, jbyte(value));
}
