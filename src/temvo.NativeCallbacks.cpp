#include "temvo.NativeCallbacks.h"

#include <cstdio>
#include <cstring>

#include "temvo.log.h"

JavaVM* NativeCallbacks::jvm = nullptr;
jclass NativeCallbacks::nativeCallbacksClass = nullptr;
jmethodID NativeCallbacks::read32method = nullptr;
jmethodID NativeCallbacks::read16method = nullptr;
jmethodID NativeCallbacks::read8method = nullptr;
jmethodID NativeCallbacks::readByteBufferMethod = nullptr;
jmethodID NativeCallbacks::write32method = nullptr;
jmethodID NativeCallbacks::write16method = nullptr;
jmethodID NativeCallbacks::write8method = nullptr;
jmethodID NativeCallbacks::writeByteBufferMethod = nullptr;
jmethodID NativeCallbacks::writeByteBufferAreaMethod = nullptr;
jmethodID NativeCallbacks::copyMethod = nullptr;
jmethodID NativeCallbacks::getHashCodeMethod = nullptr;
jmethodID NativeCallbacks::logMethod = nullptr;
uint64_t NativeCallbacks::memoryUnsafeAddr = 0;

namespace {

constexpr const char* hostClassName = "temvo/graphics/RE/externalge/NativeCallbacks";

struct MethodEntry {
    jmethodID* id;
    const char* name;
    const char* signature;
};

const MethodEntry hostMethods[] = {
    {&NativeCallbacks::read32method, "read32", "(I)I"},
    {&NativeCallbacks::read16method, "read16", "(I)I"},
    {&NativeCallbacks::read8method, "read8", "(I)I"},
    {&NativeCallbacks::readByteBufferMethod, "readByteBuffer", "(ILjava/nio/ByteBuffer;I)I"},
    {&NativeCallbacks::write32method, "write32", "(II)V"},
    {&NativeCallbacks::write16method, "write16", "(IS)V"},
    {&NativeCallbacks::write8method, "write8", "(IB)V"},
    {&NativeCallbacks::writeByteBufferMethod, "writeByteBuffer", "(ILjava/nio/ByteBuffer;I)V"},
    {&NativeCallbacks::writeByteBufferAreaMethod, "writeByteBufferArea", "(ILjava/nio/ByteBuffer;III)V"},
    {&NativeCallbacks::copyMethod, "copy", "(III)V"},
    {&NativeCallbacks::getHashCodeMethod, "getHashCode", "(IIII)I"},
    {&NativeCallbacks::logMethod, "log", "(IILjava/lang/String;)V"},
};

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

// Releases the reference an earlier lookup of the host class kept.
void releaseHostClass(JNIEnv* env)
{
    if (NativeCallbacks::nativeCallbacksClass)
        env->DeleteGlobalRef(NativeCallbacks::nativeCallbacksClass);
    NativeCallbacks::nativeCallbacksClass = nullptr;
}

// Drops what setJvm found, so that every wrapper behaves as without a Java VM.
void forgetHost(JNIEnv* env)
{
    releaseHostClass(env);
    for (const MethodEntry& entry : hostMethods)
        *entry.id = nullptr;
    NativeCallbacks::jvm = nullptr;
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

} // namespace

void NativeCallbacks::setJvm(JavaVM* vm)
{
    jvm = vm;
    JNIEnv* env = getJavaEnv();
    if (!env)
        return;

    jclass local = env->FindClass(hostClassName);
    if (!local) {
        env->ExceptionClear();
        forgetHost(env);
        std::fprintf(stderr, "Quorrel: host class %s not found; working without the Java host\n", hostClassName);
        return;
    }
    releaseHostClass(env);  // a further initNative finds the class again
    nativeCallbacksClass = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);

    const MethodEntry* missing = nullptr;
    for (const MethodEntry& entry : hostMethods) {
        *entry.id = env->GetStaticMethodID(nativeCallbacksClass, entry.name, entry.signature);
        if (!*entry.id) {
            env->ExceptionClear();
            missing = missing ? missing : &entry;
        }
    }
    if (missing) {
        // Tell the host while its log method may still be reachable, then stop calling it at all.
        char text[256];
        std::snprintf(text, sizeof text, "Host method %s%s not found; working without the Java host",
                      missing->name, missing->signature);
        log(temvo::log::ge.number, 1, text);
        std::fprintf(stderr, "Quorrel: %s\n", text);
        forgetHost(env);
    }
}

JNIEnv* NativeCallbacks::getJavaEnv()
{
    if (!jvm)
        return nullptr;
    JNIEnv* env = nullptr;
    jint status = jvm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2);
    if (status == JNI_EDETACHED)
        status = jvm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    return status == JNI_OK ? env : nullptr;
}

uint32_t NativeCallbacks::read(void* buffer, uint32_t address, uint32_t length)
{
    JNIEnv* env = getJavaEnv();
    if (env && readByteBufferMethod) {
        DirectBuffer byteBuffer(env, buffer, uint64_t(length) + (address & 3));
        if (byteBuffer) {
            jint offset = env->CallStaticIntMethod(nativeCallbacksClass, readByteBufferMethod, jint(address),
                                                   byteBuffer.get(), jint(length));
            if (!clearException(env, "readByteBuffer")) {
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
    JNIEnv* env = getJavaEnv();
    if (!env || !writeByteBufferMethod)
        return;
    DirectBuffer byteBuffer(env, buffer, length);
    if (!byteBuffer)
        return;
    env->CallStaticVoidMethod(nativeCallbacksClass, writeByteBufferMethod, jint(address), byteBuffer.get(),
                              jint(length));
    clearException(env, "writeByteBuffer");
}

void NativeCallbacks::writeArea(uint32_t address, const void* buffer, uint32_t pitch, uint32_t rowBytes,
                                uint32_t rows)
{
    JNIEnv* env = getJavaEnv();
    if (!env || !writeByteBufferAreaMethod)
        return;
    DirectBuffer byteBuffer(env, buffer, uint64_t(pitch) * rows);
    if (!byteBuffer)
        return;
    env->CallStaticVoidMethod(nativeCallbacksClass, writeByteBufferAreaMethod, jint(address), byteBuffer.get(),
                              jint(pitch), jint(rowBytes), jint(rows));
    clearException(env, "writeByteBufferArea");
}

void NativeCallbacks::copy(uint32_t destination, uint32_t source, uint32_t length)
{
    JNIEnv* env = getJavaEnv();
    if (!env || !copyMethod)
        return;
    env->CallStaticVoidMethod(nativeCallbacksClass, copyMethod, jint(destination), jint(source), jint(length));
    clearException(env, "copy");
}

int32_t NativeCallbacks::getHashCode(int32_t hash, uint32_t address, uint32_t length, int32_t rowBytes)
{
    JNIEnv* env = getJavaEnv();
    if (!env || !getHashCodeMethod)
        return 0;
    jint result = env->CallStaticIntMethod(nativeCallbacksClass, getHashCodeMethod, jint(hash), jint(address),
                                           jint(length), jint(rowBytes));
    return clearException(env, "getHashCode") ? 0 : result;
}

void NativeCallbacks::log(int category, int level, const char* text)
{
    JNIEnv* env = getJavaEnv();
    if (!env || !logMethod)
        return;
    jstring string = env->NewStringUTF(text);
    if (!string) {
        clearException(env, nullptr);
        return;
    }
    env->CallStaticVoidMethod(nativeCallbacksClass, logMethod, jint(category), jint(level), string);
    clearException(env, nullptr);
    env->DeleteLocalRef(string);
}

namespace {

int32_t callInt(jmethodID method, const char* name, uint32_t address)
{
    JNIEnv* env = NativeCallbacks::getJavaEnv();
    if (!env || !method)
        return 0;
    jint result = env->CallStaticIntMethod(NativeCallbacks::nativeCallbacksClass, method, jint(address));
    return clearException(env, name) ? 0 : result;
}

template <class Value>
void callVoid(jmethodID method, const char* name, uint32_t address, Value value)
{
    JNIEnv* env = NativeCallbacks::getJavaEnv();
    if (!env || !method)
        return;
    env->CallStaticVoidMethod(NativeCallbacks::nativeCallbacksClass, method, jint(address), value);
    clearException(env, name);
}

} // namespace

int32_t NativeCallbacks::read32(uint32_t address) { return callInt(read32method, "read32", address); }
int32_t NativeCallbacks::read16(uint32_t address) { return callInt(read16method, "read16", address); }
int32_t NativeCallbacks::read8(uint32_t address) { return callInt(read8method, "read8", address); }
void NativeCallbacks::write32(uint32_t address, uint32_t value) { callVoid(write32method, "write32", address, jint(value)); }
void NativeCallbacks::write16(uint32_t address, uint16_t value) { callVoid(write16method, "write16", address, jshort(value)); }
void NativeCallbacks::write8(uint32_t address, uint8_t value) { callVoid(write8method, "write8", address, jbyte(value)); }
