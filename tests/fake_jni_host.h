// A stand-in for the Java host behind NativeCallbacks, for engine tests of the callback path: a JNI environment
// with just the functions the callbacks use, serving emulated memory from a memory image and recording every
// memory call and log line. In raw mode the engine also gets the image as its raw memory pointer (the fake then
// only receives log lines). A buffer the library hands over from one of its large blocks is touched only inside
// that block: a test fails where the host would reach past it.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdarg>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "block_extents.h"
#include "memory_image.h"
#include "temvo.NativeCallbacks.h"

class FakeJniHost {
public:
    struct Call {
        std::string method;
        uint32_t address;
        uint32_t length;   // bytes asked for (read, write, copy, hash) or rows (area write)
        uint64_t capacity; // bytes of the buffer the host was handed
        uint32_t pitch = 0, rowBytes = 0;  // area write; a hash's stride is its pitch
        uint32_t source = 0;
    };
    struct LogLine {
        int level;
        std::string text;
    };

    explicit FakeJniHost(bool raw) : saved(NativeCallbacks::host())
    {
        current = this;
        if (!raw)
            NativeCallbacks::memoryUnsafeAddr = 0;
        invoke.GetEnv = [](JavaVM*, void** env, jint) -> jint {
            *env = &current->env;
            return JNI_OK;
        };
        vm.functions = &invoke;
        native.NewDirectByteBuffer = [](JNIEnv*, void* address, jlong capacity) -> jobject {
            current->buffers.push_back({address, uint64_t(capacity)});
            return reinterpret_cast<jobject>(&current->buffers.back());
        };
        native.DeleteLocalRef = [](JNIEnv*, jobject) {};
        native.ExceptionCheck = [](JNIEnv*) -> jboolean { return JNI_FALSE; };
        native.ExceptionClear = [](JNIEnv*) {};
        native.NewStringUTF = [](JNIEnv*, const char* text) -> jstring {
            current->strings.emplace_back(text);
            return reinterpret_cast<jstring>(&current->strings.back());
        };
        // The C++ wrappers of jni.h pass their arguments on as a va_list.
        native.CallStaticIntMethodV = &callInt;
        native.CallStaticVoidMethodV = &callVoid;
        env.functions = &native;

        callbacks.jvm = &vm;
        callbacks.nativeCallbacksClass = reinterpret_cast<jclass>(this);
        callbacks.readByteBufferMethod = id(0);
        callbacks.writeByteBufferMethod = id(1);
        callbacks.writeByteBufferAreaMethod = id(2);
        callbacks.copyMethod = id(3);
        callbacks.logMethod = id(4);
        callbacks.getHashCodeMethod = id(5);
        NativeCallbacks::useHost(&callbacks);
    }
    ~FakeJniHost()
    {
        NativeCallbacks::useHost(saved);
        current = nullptr;
    }
    FakeJniHost(const FakeJniHost&) = delete;
    FakeJniHost& operator=(const FakeJniHost&) = delete;

    std::vector<Call> callsTo(const std::string& method) const
    {
        std::vector<Call> found;
        for (const Call& call : calls)
            if (call.method == method)
                found.push_back(call);
        return found;
    }
    // Log lines that start with prefix.
    std::vector<std::string> logged(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const LogLine& line : log)
            if (line.text.rfind(prefix, 0) == 0)
                found.push_back(line.text);
        return found;
    }
    void clear()
    {
        calls.clear();
        log.clear();
    }

    MemoryImage memory;
    std::vector<Call> calls;
    std::vector<LogLine> log;
    // Like a host that serves an unaligned address from its aligned word: the data begins at address & 3.
    bool readAtWordOffset = false;
    // Sees every log line once it is recorded, on the thread inside the library: a host calling back in.
    std::function<void(const LogLine&)> onLog;

private:
    struct Buffer {
        void* data;
        uint64_t capacity;
    };

    static jmethodID id(int n) { return reinterpret_cast<jmethodID>(&methodIds[n]); }
    static int method(jmethodID m) { return int(reinterpret_cast<const char*>(m) - methodIds); }
    static Buffer& buffer(jobject object) { return *reinterpret_cast<Buffer*>(object); }
    static bool insideBlock(const Buffer& buffer, uint64_t bytes, const char* method);

    static jint callInt(JNIEnv*, jclass, jmethodID, va_list arguments);
    static void callVoid(JNIEnv*, jclass, jmethodID m, va_list arguments);

    static inline FakeJniHost* current = nullptr;
    static inline char methodIds[6];

    const NativeCallbacks::Host* saved;
    NativeCallbacks::Host callbacks;
    JNIInvokeInterface_ invoke{};
    JNINativeInterface_ native{};
    JavaVM vm{};
    JNIEnv env{};
    std::deque<Buffer> buffers;
    std::deque<std::string> strings;
};

// Whether the first bytes of a buffer lie inside the large block that holds it; a test failure, and the access left
// out, when they do not. Buffers from elsewhere (the stack, the heap) are not checked.
inline bool FakeJniHost::insideBlock(const Buffer& buffer, uint64_t bytes, const char* method)
{
    const std::optional<size_t> room = block_extents::bytesFrom(buffer.data);
    if (!room || bytes <= *room)
        return true;
    ADD_FAILURE() << method << " would touch " << bytes << " bytes of a buffer whose block ends " << *room
                  << " bytes in";
    return false;
}

// readByteBuffer (address, buffer, length) -> offset of the data in the buffer; getHashCode (seed, address,
// length, stride) -> a hash of every byte, the host's own.
inline jint FakeJniHost::callInt(JNIEnv*, jclass, jmethodID m, va_list arguments)
{
    if (method(m) == 5) {
        uint32_t h = uint32_t(va_arg(arguments, jint));
        const uint32_t address = uint32_t(va_arg(arguments, jint));
        const uint32_t length = uint32_t(va_arg(arguments, jint));
        const uint32_t stride = uint32_t(va_arg(arguments, jint));
        current->calls.push_back({"getHashCode", address, length, 0, stride});
        for (uint32_t i = 0; i < length; ++i)
            h = (h ^ *current->memory.at(address + i)) * 16777619u;
        return jint(h);
    }
    const uint32_t address = uint32_t(va_arg(arguments, jint));
    Buffer& target = buffer(va_arg(arguments, jobject));
    const uint32_t length = uint32_t(va_arg(arguments, jint));
    current->calls.push_back({"readByteBuffer", address, length, target.capacity});
    // Served from the aligned word, the bytes before the address come first.
    const uint32_t offset = current->readAtWordOffset ? address & 3 : 0;
    if (insideBlock(target, uint64_t(offset) + length, "readByteBuffer"))
        std::memcpy(target.data, current->memory.at(address - offset), offset + length);
    return jint(offset);
}

// writeByteBuffer, writeByteBufferArea, copy and log.
inline void FakeJniHost::callVoid(JNIEnv*, jclass, jmethodID m, va_list arguments)
{
    FakeJniHost& host = *current;
    switch (method(m)) {
    case 1: {
        const uint32_t address = uint32_t(va_arg(arguments, jint));
        Buffer& source = buffer(va_arg(arguments, jobject));
        const uint32_t length = uint32_t(va_arg(arguments, jint));
        host.calls.push_back({"writeByteBuffer", address, length, source.capacity});
        if (insideBlock(source, length, "writeByteBuffer"))
            std::memcpy(host.memory.at(address), source.data, length);
        break;
    }
    case 2: {
        const uint32_t address = uint32_t(va_arg(arguments, jint));
        Buffer& source = buffer(va_arg(arguments, jobject));
        const uint32_t pitch = uint32_t(va_arg(arguments, jint));
        const uint32_t rowBytes = uint32_t(va_arg(arguments, jint));
        const uint32_t rows = uint32_t(va_arg(arguments, jint));
        host.calls.push_back({"writeByteBufferArea", address, rows, source.capacity, pitch, rowBytes});
        if (rows == 0 || !insideBlock(source, uint64_t(rows - 1) * pitch + rowBytes, "writeByteBufferArea"))
            break;
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(host.memory.at(address + row * pitch), static_cast<uint8_t*>(source.data) + row * pitch,
                        rowBytes);
        break;
    }
    case 3: {
        const uint32_t destination = uint32_t(va_arg(arguments, jint));
        const uint32_t source = uint32_t(va_arg(arguments, jint));
        const uint32_t length = uint32_t(va_arg(arguments, jint));
        host.calls.push_back({"copy", destination, length, 0, 0, 0, source});
        std::memmove(host.memory.at(destination), host.memory.at(source), length);
        break;
    }
    case 4: {
        va_arg(arguments, jint);
        const int level = va_arg(arguments, jint);
        const std::string& text = *reinterpret_cast<std::string*>(va_arg(arguments, jstring));
        host.log.push_back({level, text});
        if (host.onLog)
            host.onLog(host.log.back());
        break;
    }
    }
}
