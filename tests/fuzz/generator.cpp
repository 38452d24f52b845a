/*
 * Keeps one registry per function type, sorted by name and filled by the Registration constructors
 * that the FUZZ_EMITTER and FUZZ_HOST_CALL macros run during static initialisation. emitPiece and
 * hostCall each draw an index from the input to pick an entry, and call it. For emitters,
 * FUZZ_PIECES can take the place of that draw. FuzzInput's helpers choose between a table of
 * boundary values and plain fuzzer bytes, all taken from one provider, so the order of calls fixes
 * what an input means.
 */
#include "generator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

template <typename Function>
struct Entry {
    std::string name;
    Function function;
};

template <typename Function>
std::vector<Entry<Function>>& registry()
{
    // A function-local static is built on first use, so a Registration in another file's static
    // initialiser never reaches an unbuilt vector, whatever order the files initialise in.
    static std::vector<Entry<Function>> entries;
    return entries;
}

// Registered from static initialisers in any order; picked in name order so that an input means the same in
// every build of the same files.
template <typename Function>
void enter(const char* name, Function function)
{
    auto& entries = registry<Function>();
    entries.push_back({name, function});
    // Sorting after each insert keeps the vector ordered at every point. Adding a name shifts the
    // index of every name after it.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
}

// FUZZ_PIECES=name,name,...: the emitters of those names in turn, whatever the input says (to see what a
// generator piece makes, with FUZZ_LOG; host calls are picked as usual).
EmitFunction forcedPiece()
{
    // The variable is read once, and the cursor is shared by every call, so forced pieces cycle
    // across the whole run.
    static const char* const names = std::getenv("FUZZ_PIECES");
    static size_t next = 0;
    if (!names)
        return nullptr;
    std::vector<std::string> wanted;
    // The list is split at commas on every call. For "a,b", the calls return a, b, a and so on. An
    // empty name, as in "a,,b", matches no emitter and aborts.
    for (const char *p = names, *end; *p; p = *end ? end + 1 : end) {
        end = std::strchr(p, ',');
        end = end ? end : p + std::strlen(p);
        wanted.emplace_back(p, end);
    }
    const std::string& name = wanted[next++ % wanted.size()];
    for (const auto& entry : registry<EmitFunction>())
        if (entry.name == name)
            return entry.function;
    std::fprintf(stderr, "FUZZ_PIECES: no emitter %s\n", name.c_str());
    std::abort();
}

template <typename Function>
Function pick(FuzzInput& in)
{
    // Only emitters can be forced. A forced pick consumes no input byte, and host calls are still
    // drawn from the input.
    if constexpr (std::is_same_v<Function, EmitFunction>) {
        if (const EmitFunction forced = forcedPiece())
            return forced;
    }
    const auto& entries = registry<Function>();
    // The range is inclusive, so each of the size entries can be drawn.
    return entries[in.between<size_t>(0, entries.size() - 1)].function;
}

} // namespace

// Overload resolution on the pointer type sends each macro's function into its own registry.
Registration::Registration(const char* name, EmitFunction emit) { enter(name, emit); }
Registration::Registration(const char* name, HostCallFunction call) { enter(name, call); }

void emitPiece(FuzzInput& in, ListWriter& list) { pick<EmitFunction>(in)(in, list); }
void hostCall(FuzzInput& in) { pick<HostCallFunction>(in)(in); }

uint32_t FuzzInput::address()
{
    static constexpr uint32_t edges[] = {
        0x00000000, 0x00000003, 0x04000000, 0x04000002, 0x04088000, 0x041FFFF0, 0x041FFFFE, 0x04200000,
        0x08000000, 0x08800000, 0x09FFFFC0, 0x09FFFFF0, 0x09FFFFFC, 0x09FFFFFF, 0x0A000000, 0x0A000010,
        0x0BFFFFFC, 0x3FFFFFF0, 0x40000000, 0x7FFFFFFC, 0xFFFFFFFF,
    };
    switch (between(0, 3)) {
    case 0:
        return oneOf(edges);
    case 1:
        // Near an edge, a few bytes either way.
        return oneOf(edges) + uint32_t(between(-64, 64));
    case 2:
        // 0x1001 possible addresses from 0x08800000 to 0x08801000, not word-aligned.
        return 0x08800000 + between<uint32_t>(0, 0x1000);
    default:
        return integral<uint32_t>();
    }
}

uint32_t FuzzInput::float24()
{
    static constexpr uint32_t specials[] = {
        0x7FC000 /* NaN */, 0xFFC000 /* -NaN */, 0x7F8001 /* signalling NaN */, 0x7F8000 /* inf */,
        0xFF8000 /* -inf */, 0x000000, 0x800000 /* -0 */, 0x000001 /* denormal */, 0x7F7FFF /* largest */,
        0xFF7FFF, 0x3F8000 /* 1 */, 0xBF8000 /* -1 */, 0x400000 /* 2 */, 0x3F0000 /* 0.5 */, 0x4F0000 /* 2^31 */,
        0xCF0000, 0x477FFF /* 65535 */, 0x43FF00 /* 510 */, 0x3A8000,
    };
    // The mask keeps random bits within the 24 bits a command parameter holds.
    return boolean() ? oneOf(specials) : integral<uint32_t>() & 0xFFFFFF;
}

uint32_t FuzzInput::count16()
{
    static constexpr uint32_t counts[] = {0, 1, 2, 3, 4, 5, 7, 16, 17, 255, 256, 1023, 0x7FFF, 0xFFFE, 0xFFFF};
    return boolean() ? oneOf(counts) : integral<uint16_t>();
}

int32_t FuzzInput::hostValue()
{
    static constexpr int32_t values[] = {0, 1, 2, 3, 5, -1, -2, INT32_MIN, INT32_MAX, 0x10000, 0x1000000, 272, 480, 512};
    return boolean() ? oneOf(values) : integral<int32_t>();
}

void FuzzInput::poke(uint32_t address, uint32_t length)
{
    // ConsumeBytes returns fewer bytes, even none, once the input runs short, and the host is
    // given the size actually taken.
    const std::vector<uint8_t> bytes = provider.ConsumeBytes<uint8_t>(length);
    host.poke(address, bytes.data(), uint32_t(bytes.size()));
}
