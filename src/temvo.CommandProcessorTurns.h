// The host threads' turns at the command processor, and a screen scale asked for while a thread holds it.
#pragma once

#include <atomic>

namespace temvo {

// The command processor is one device: one host thread at a time holds it, and a thread that finds it held is turned
// away at once rather than run the list and the state under the other one's feet. A scale change frees the images,
// the textures and the scaled video memory the thread inside draws with, so a scale asked for meanwhile waits: the
// thread inside takes the last one asked for as it lets the command processor go, holding it again. None is lost:
// whoever frees the command processor looks for a request after freeing it, and a request is stored before looking
// whether it is free, both sequentially consistent, so one of the two always sees the other.
class CommandProcessorTurns {
public:
    // Changes the scale to one asked for (1 to 5), on the thread holding the command processor.
    using TakeScale = void (*)(int scale) noexcept;

    explicit constexpr CommandProcessorTurns(TakeScale takeScale) : takeScale(takeScale) {}
    CommandProcessorTurns(const CommandProcessorTurns&) = delete;
    CommandProcessorTurns& operator=(const CommandProcessorTurns&) = delete;

    // A call's hold on the command processor, taken when free; a refusal is logged for the entry named. Letting it
    // go takes a scale asked for meanwhile.
    class Turn {
    public:
        explicit Turn(CommandProcessorTurns& turns, const char* entry = nullptr);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        explicit operator bool() const { return taken; }

    private:
        CommandProcessorTurns& turns;
        const bool taken;
    };

    // From a thread whose turn was refused: asks for a scale, replacing one waiting. Taken at once on this thread
    // when the command processor has come free meanwhile; false when it is left for the thread inside.
    bool askScale(int scale) noexcept;
    // From a thread holding a turn that changes the scale itself: a scale asked for before is dropped.
    void dropAskedScale() noexcept { askedScale.store(0); }

    // For tests: called, when set, where a request and a release may cross, to hold the window open.
    enum class Window {
        releasing,  // a turn about to be let go
        released,   // a turn let go, no request looked for yet
        asking,     // a turn refused, its scale not yet asked for
    };
    static inline std::atomic<void (*)(Window)> windowHook{nullptr};

private:
    bool takeAskedScale() noexcept;
    static void at(Window window);

    const TakeScale takeScale;
    std::atomic_flag busy;
    std::atomic<int> askedScale{0};  // 0: none
};

} // namespace temvo
