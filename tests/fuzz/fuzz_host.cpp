#include "fuzz_host.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>

#include "native_exports.h"

namespace {

// Every address the library can form (30 bits after masking) beyond memory, and a stretch before it, fault.
constexpr uint64_t guardBefore = 1u << 20;
// 30 bits of address, matching the 0x3FFFFFFF mask every callback applies.
constexpr uint64_t addressSpace = 0x40000000;
// 0x40000000 - 0x0A000000 + 1 MB: any masked address at or past memoryEnd, and up to 1 MB beyond
// the 30-bit space, lands in PROT_NONE pages.
constexpr uint64_t guardAfter = addressSpace - FuzzHost::memoryEnd + (1u << 20);
constexpr size_t pageSize = 4096;

// The callback methods of the host class, by name; a method id is the address of its entry.
constexpr std::string_view methodNames[] = {
    "read32", "read16", "read8", "readByteBuffer", "write32", "write16", "write8",
    "writeByteBuffer", "writeByteBufferArea", "copy", "getHashCode", "log",
};
// Must list the methods in the same order as methodNames, which is indexed by these values.
enum Method { read32, read16, read8, readByteBuffer, write32, write16, write8,
              writeByteBuffer, writeByteBufferArea, copy, getHashCode, log, methodCount };
// Only the addresses matter: each entry gives a distinct jmethodID; the bytes are never read.
char methodIds[methodCount];
// Its address stands for the callback class and for every jstring NewStringUTF returns.
char hostClass;

jmethodID idOf(int method) { return reinterpret_cast<jmethodID>(&methodIds[method]); }
// Inverse of idOf: the index of the entry the id points at.
int methodOf(jmethodID id) { return int(reinterpret_cast<const char*>(id) - methodIds); }

// A direct byte buffer the library handed over: native memory and its capacity.
struct DirectBuffer {
    void* data;
    uint64_t capacity;
};
// A deque keeps the addresses of its elements on push_back, so every jobject handed out stays
// valid until reset clears the deque.
std::deque<DirectBuffer> buffers;

const DirectBuffer& bufferOf(jobject object) { return *reinterpret_cast<const DirectBuffer*>(object); }

// Aborting makes the fuzzer record the input as a crash, with the reason on stderr.
[[noreturn, gnu::format(printf, 1, 2)]] void fault(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::fputs("FuzzHost: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
    std::abort();
}

void checkRange(const char* method, uint32_t address, uint64_t length)
{
    if (!FuzzHost::inside(address, length))
        fault("%s asked for 0x%llX bytes at 0x%08X, outside emulated memory", method, (unsigned long long)length,
              address);
}

void checkCapacity(const char* method, const DirectBuffer& buffer, uint64_t needed)
{
    if (needed > buffer.capacity)
        fault("%s needs 0x%llX bytes of a buffer of 0x%llX", method, (unsigned long long)needed,
              (unsigned long long)buffer.capacity);
}

// Whether the 4 KB from page hold only zeros.
FUZZ_UNINSTRUMENTED bool zeroPage(const uint8_t* page)
{
    using Line = uint64_t __attribute__((vector_size(64)));
    // Eight 64-bit lanes, 64 bytes a step: 64 steps OR a whole 4096-byte page together.
    Line any = {};
    for (size_t offset = 0; offset < pageSize; offset += sizeof(Line)) {
        Line line;
        std::memcpy(&line, page + offset, sizeof line);
        any |= line;
    }
    return (any[0] | any[1] | any[2] | any[3] | any[4] | any[5] | any[6] | any[7]) == 0;
}

} // namespace

FUZZ_UNINSTRUMENTED void zeroWritten(uint8_t* block, size_t size)
{
    // Expects size to be a whole number of pages; a partial last page would be scanned past the
    // block.
    for (uint8_t* page = block; page < block + size; page += pageSize)
        if (!zeroPage(page))
            std::memset(page, 0, pageSize);
}

FuzzHost& FuzzHost::instance()
{
    // Built on first use, so memory is reserved only once per process.
    static FuzzHost host;
    return host;
}

bool FuzzHost::inside(uint32_t address, uint64_t length)
{
    // For example, 0x49FFFFFC masks to 0x09FFFFFC: 4 bytes end exactly at memoryEnd and are
    // inside, 8 are not.
    return uint64_t(address & 0x3FFFFFFF) + length <= memoryEnd;
}

FuzzHost::FuzzHost()
{
    const uint64_t total = guardBefore + memoryEnd + guardAfter;
    // Reserves the guards and memory together, without committing swap, so the guards sit right
    // next to the image.
    void* p = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        fault("cannot reserve the memory image");
    base = static_cast<uint8_t*>(p) + guardBefore;
    // Only the memory between the guards becomes accessible; the guards stay PROT_NONE.
    if (mprotect(base, memoryEnd, PROT_READ | PROT_WRITE) != 0)
        fault("cannot commit the memory image");

    // Every thread, the render threads included, gets the same environment, and attaching always
    // succeeds.
    invoke.GetEnv = [](JavaVM*, void** env, jint) -> jint {
        *env = instance().env();
        return JNI_OK;
    };
    invoke.AttachCurrentThread = [](JavaVM*, void** env, void*) -> jint {
        *env = instance().env();
        return JNI_OK;
    };
    vm.functions = &invoke;

    native.GetJavaVM = [](JNIEnv*, JavaVM** result) -> jint {
        *result = &instance().vm;
        return JNI_OK;
    };
    native.FindClass = [](JNIEnv*, const char* name) -> jclass {
        // Only the callback class is known; any other name yields null.
        return std::string_view(name) == "temvo/graphics/RE/externalge/NativeCallbacks"
                   ? reinterpret_cast<jclass>(&hostClass)
                   : nullptr;
    };
    // References are just the objects themselves: nothing is counted or freed.
    native.NewGlobalRef = [](JNIEnv*, jobject object) { return object; };
    native.IsSameObject = [](JNIEnv*, jobject a, jobject b) -> jboolean { return a == b; };
    native.DeleteGlobalRef = [](JNIEnv*, jobject) {};
    native.DeleteLocalRef = [](JNIEnv*, jobject) {};
    // Looks up by name only and ignores the signature; an unknown name gives null.
    native.GetStaticMethodID = [](JNIEnv*, jclass, const char* name, const char*) -> jmethodID {
        for (int m = 0; m < methodCount; ++m)
            if (methodNames[m] == name)
                return idOf(m);
        return nullptr;
    };
    // The flag maybeRaise sets stays pending until the library clears it.
    native.ExceptionCheck = [](JNIEnv*) -> jboolean { return instance().exceptionPending; };
    native.ExceptionClear = [](JNIEnv*) { instance().exceptionPending = false; };
    native.NewDirectByteBuffer = [](JNIEnv*, void* data, jlong capacity) -> jobject {
        // Rejects a negative capacity or null data with bytes; a zero capacity with null data is
        // allowed.
        if (capacity < 0 || (capacity > 0 && !data))
            fault("NewDirectByteBuffer(%p, %lld)", data, (long long)capacity);
        buffers.push_back({data, uint64_t(capacity)});
        return reinterpret_cast<jobject>(&buffers.back());
    };
    native.GetDirectBufferAddress = [](JNIEnv*, jobject object) { return bufferOf(object).data; };
    native.GetDirectBufferCapacity = [](JNIEnv*, jobject object) { return jlong(bufferOf(object).capacity); };
    native.NewStringUTF = [](JNIEnv*, const char* text) -> jstring {
        // The library's log lines: read each whole, as the Java VM would; shown with FUZZ_LOG set.
        static const bool show = std::getenv("FUZZ_LOG") != nullptr;
        // Reading through a volatile forces a scan of the whole string, so a text without a
        // terminator is caught by the sanitizer.
        volatile size_t length = std::strlen(text);
        (void)length;
        if (show)
            std::fprintf(stderr, "log: %s\n", text);
        return reinterpret_cast<jstring>(&hostClass);
    };
    native.CallStaticIntMethodV = [](JNIEnv*, jclass, jmethodID method, va_list arguments) {
        return instance().callInt(method, arguments);
    };
    native.CallStaticVoidMethodV = [](JNIEnv*, jclass, jmethodID method, va_list arguments) {
        instance().callVoid(method, arguments);
    };
    jniEnv.functions = &native;
}

FUZZ_UNINSTRUMENTED void FuzzHost::zeroMemory()
{
    // Pages kept in place, rather than dropped, spare the next input a fault (over ten microseconds on a virtual
    // machine) at every page it touches again; pages no input touched are not resident, and those only read map
    // the shared zero page. Only resident pages that hold anything are written. Pages touched over many inputs
    // would make the scan long: past a bound they are all dropped, to read as zeros again.
    constexpr size_t pages = memoryEnd / pageSize, maxResident = pages / 8;
    // One byte per page, 40960 of them; static keeps the table off the stack.
    static unsigned char resident[pages];
    if (mincore(base, memoryEnd, resident) != 0)
        fault("cannot tell the resident pages of the memory image");
    size_t residentPages = 0;
    for (const unsigned char page : resident)
        residentPages += page & 1;
    // maxResident is an eighth of the pages, 5120, or 20 MB of the image.
    if (residentPages > maxResident) {
        // Dropping pages of a private anonymous mapping makes them read as zeros the next time
        // they are touched.
        madvise(base, memoryEnd, MADV_DONTNEED);
        return;
    }
    for (size_t i = 0; i < pages; ++i)
        if (resident[i] & 1)
            zeroWritten(base + i * pageSize, pageSize);
}

void FuzzHost::reset(const Behaviour& next)
{
    // Memory is zeroed before the new behaviour takes effect, so no bytes of an earlier input leak
    // into the next.
    zeroMemory();
    behaviour = next;
    callbacks = 0;
    traceLines = 0;
    exceptionPending = false;
    // jobjects handed out during the earlier input become invalid here.
    buffers.clear();
}

void FuzzHost::poke(uint32_t address, const void* data, uint32_t length)
{
    const uint32_t start = address & 0x3FFFFFFF;
    if (start >= memoryEnd || length == 0)
        return;
    // Clips at memoryEnd: 0x09FFFFFE with length 4 writes only 2 bytes.
    std::memcpy(base + start, data, std::min<uint64_t>(length, memoryEnd - start));
}

void FuzzHost::maybeRaise()
{
    // With exceptionEvery 3, the third, sixth and ninth callbacks raise; the counter advances only
    // while raising is on.
    if (behaviour.exceptionEvery && ++callbacks % behaviour.exceptionEvery == 0)
        exceptionPending = true;
}

jint FuzzHost::callInt(jmethodID method, va_list arguments)
{
    const int m = methodOf(method);
    // The library must check and clear a raised exception before it makes another call.
    if (exceptionPending)
        fault("%s called with a Java exception pending", methodNames[m].data());
    // getHashCode takes the hash to continue from first, the others the address.
    const jint hash = m == getHashCode ? va_arg(arguments, jint) : 0;
    const uint32_t address = uint32_t(va_arg(arguments, jint));
    jint result = 0;
    switch (m) {
    case read32:
    case read16:
    case read8: {
        const uint32_t size = m == read32 ? 4 : m == read16 ? 2 : 1;
        checkRange(methodNames[m].data(), address, size);
        // result starts at zero, so read8 and read16 return their value zero-extended in the low
        // bytes.
        std::memcpy(&result, base + (address & 0x3FFFFFFF), size);
        break;
    }
    case readByteBuffer: {
        const DirectBuffer& target = bufferOf(va_arg(arguments, jobject));
        const uint32_t length = uint32_t(va_arg(arguments, jint));
        checkRange("readByteBuffer", address, length);
        switch (behaviour.readOffset) {
        case ReadOffset::zero:
        case ReadOffset::wordOffset:
            result = behaviour.readOffset == ReadOffset::zero ? 0 : jint(address & 3);
            // The bytes start at the offset returned, so the buffer must hold offset + length.
            checkCapacity("readByteBuffer", target, uint64_t(result) + length);
            std::memcpy(static_cast<uint8_t*>(target.data) + result, base + (address & 0x3FFFFFFF), length);
            break;
        case ReadOffset::tooLarge:
            // For example, address ending in 2 with length 7 gives 2+1+3 = 6, beyond address & 3,
            // and no bytes are written.
            result = jint((address & 3) + 1 + (length & 3));
            break;
        }
        break;
    }
    case getHashCode: {
        const uint32_t length = uint32_t(va_arg(arguments, jint));
        checkRange("getHashCode", address, length);
        // Textures are hashed at every drawing: the standard library's hash is not instrumented, so it is quick.
        const std::string_view bytes(reinterpret_cast<const char*>(base + (address & 0x3FFFFFFF)), length);
        // The 64-bit hash is cut to 32 bits, then mixed with the hash to continue from.
        result = jint(std::hash<std::string_view>{}(bytes)) ^ hash;
        break;
    }
    default:
        // Void methods called through the int entry end up here too.
        fault("CallStaticIntMethod on %s", m < methodCount ? methodNames[m].data() : "an unknown method");
    }
    maybeRaise();
    return result;
}

void FuzzHost::callVoid(jmethodID method, va_list arguments)
{
    const int m = methodOf(method);
    if (exceptionPending)
        fault("%s called with a Java exception pending", methodNames[m].data());
    if (m == log) {
        // The first int is skipped, then come the level and the message.
        va_arg(arguments, jint);
        const jint level = va_arg(arguments, jint);
        va_arg(arguments, jstring);
        // Per-pixel traces of a large scene run to millions of lines: like a developer drowning in them, the
        // host turns tracing down after a while, so that an input at a trace level still ends in time.
        if (level >= 6 && ++traceLines > maxTraceLines)
            Java_temvo_graphics_RE_externalge_NativeUtils_setLogLevel(env(), nullptr, 5);
        maybeRaise();
        return;
    }
    const uint32_t address = uint32_t(va_arg(arguments, jint));
    // Computed before the range check, but nothing is written until the check passes.
    uint8_t* const memory = base + (address & 0x3FFFFFFF);
    switch (m) {
    case write32:
    case write16:
    case write8: {
        const uint32_t size = m == write32 ? 4 : m == write16 ? 2 : 1;
        checkRange(methodNames[m].data(), address, size);
        const uint32_t value = uint32_t(va_arg(arguments, jint));
        std::memcpy(memory, &value, size);
        break;
    }
    case writeByteBuffer: {
        const DirectBuffer& source = bufferOf(va_arg(arguments, jobject));
        const uint32_t length = uint32_t(va_arg(arguments, jint));
        checkRange("writeByteBuffer", address, length);
        checkCapacity("writeByteBuffer", source, length);
        std::memcpy(memory, source.data, length);
        break;
    }
    case writeByteBufferArea: {
        const DirectBuffer& source = bufferOf(va_arg(arguments, jobject));
        const uint32_t pitch = uint32_t(va_arg(arguments, jint));
        const uint32_t rowBytes = uint32_t(va_arg(arguments, jint));
        const uint32_t rows = uint32_t(va_arg(arguments, jint));
        // Zero rows write nothing and skip both checks.
        if (rows == 0)
            break;
        // For a pitch of 512, 480 bytes a row and 3 rows: 512*2+480 = 1504 bytes. The source is
        // read at the same pitch, so it must hold that span too.
        const uint64_t span = uint64_t(pitch) * (rows - 1) + rowBytes;
        checkRange("writeByteBufferArea", address, span);
        checkCapacity("writeByteBufferArea", source, span);
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(memory + uint64_t(row) * pitch, static_cast<uint8_t*>(source.data) + uint64_t(row) * pitch,
                        rowBytes);
        break;
    }
    case copy: {
        const uint32_t source = uint32_t(va_arg(arguments, jint));
        const uint32_t length = uint32_t(va_arg(arguments, jint));
        checkRange("copy (destination)", address, length);
        checkRange("copy (source)", source, length);
        // memmove, because source and destination ranges may overlap.
        std::memmove(memory, base + (source & 0x3FFFFFFF), length);
        break;
    }
    default:
        fault("CallStaticVoidMethod on %s", m < methodCount ? methodNames[m].data() : "an unknown method");
    }
    // Raised only after the callback has done its work, so the library sees the exception once the
    // call has returned.
    maybeRaise();
}
