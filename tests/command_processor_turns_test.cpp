// A screen scale asked for while another host thread holds the command processor: taken by that thread as it comes
// out, the last one asked for counting, none lost where a request and a release cross, a direct call or a refused
// scale leaving the right one in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "lle.ge.h"
#include "temvo.CommandProcessorTurns.h"

extern "C" void Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(JNIEnv*, jclass, jint);
extern "C" void Java_temvo_graphics_RE_externalge_NativeUtils_setCoreCmdArray(JNIEnv*, jclass, jint, jint);

namespace {

using temvo::CommandProcessorTurns;
using Window = CommandProcessorTurns::Window;

void setScreenScale(int scale) { Java_temvo_graphics_RE_externalge_NativeUtils_setScreenScale(nullptr, nullptr, scale); }

// Runs the hook's action for every thread at every window, while the test lives.
class WindowHook {
public:
    explicit WindowHook(std::function<void(Window)> action)
    {
        current = std::move(action);
        CommandProcessorTurns::windowHook = [](Window window) { current(window); };
    }
    ~WindowHook()
    {
        CommandProcessorTurns::windowHook = nullptr;
        current = nullptr;
    }
    WindowHook(const WindowHook&) = delete;
    WindowHook& operator=(const WindowHook&) = delete;

private:
    static inline std::function<void(Window)> current;
};

// A second host thread inside the command processor (running one command through setCoreCmdArray) that stops at the
// first time it reaches each window it is told to, until the test lets it go on.
class ThreadInside {
public:
    explicit ThreadInside(std::initializer_list<Window> stops) : stops(stops) {}
    ~ThreadInside()
    {
        goOn();
        if (thread.joinable())
            thread.join();
    }
    ThreadInside(const ThreadInside&) = delete;
    ThreadInside& operator=(const ThreadInside&) = delete;

    // The hook's part for this thread: stops it at a window on its list, once each.
    void reached(Window window)
    {
        if (std::this_thread::get_id() != id)
            return;
        std::unique_lock lock(mutex);
        if (std::find(stops.begin(), stops.end(), window) == stops.end() || std::exchange(passed[int(window)], true))
            return;
        stoppedAt = window;
        changed.notify_all();
        changed.wait(lock, [&] { return !stoppedAt; });
    }

    void start()
    {
        thread = std::thread([this] {
            id = std::this_thread::get_id();
            Java_temvo_graphics_RE_externalge_NativeUtils_setCoreCmdArray(nullptr, nullptr, 0, 0);  // NOP
        });
    }
    void awaitStopAt(Window window)
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return stoppedAt == window; }))
            << "the thread inside never reached window " << int(window);
    }
    void goOn()
    {
        const std::lock_guard lock(mutex);
        stoppedAt.reset();
        changed.notify_all();
    }
    // Lets it go on to its end.
    void comeOut()
    {
        goOn();
        thread.join();
    }

private:
    const std::vector<Window> stops;
    std::thread thread;
    std::atomic<std::thread::id> id;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Window> stoppedAt;
    bool passed[3] = {};
};

class ScaleAskedFor : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        setScreenScale(1);
    }
    void TearDown() override
    {
        setScreenScale(1);
        CoreTest::TearDown();
    }
};

// The thread inside holds the command processor when 3 is asked for; what a direct call made after it has let the
// command processor go, but before it looks for a request, leaves in force.
TEST_F(ScaleAskedFor, ACallBetweenTheReleaseAndItsLookLeavesTheRightScale)
{
    struct Case {
        const char* what;
        std::optional<int> call;  // setScreenScale in the window after the release
        int inForce;
    };
    const Case cases[] = {
        {"no call: the thread inside takes 3 as it comes out", std::nullopt, 3},
        {"an unsupported scale is refused and leaves 3 asked for", 6, 3},
        {"a scale of 0 likewise", 0, 3},
        {"a supported scale, asked for after 3, replaces it", 4, 4},
        {"the scale in force, asked for after 3, replaces it", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setScreenScale(1);
        ThreadInside inside({Window::releasing, Window::released});
        const WindowHook hook([&](Window window) { inside.reached(window); });
        inside.start();
        inside.awaitStopAt(Window::releasing);
        captured().clear();
        setScreenScale(3);
        EXPECT_EQ(logged("setScreenScale 3 deferred").size(), 1u);
        inside.goOn();
        inside.awaitStopAt(Window::released);
        if (c.call)
            setScreenScale(*c.call);
        inside.comeOut();
        EXPECT_EQ(lle::ge::screenScale, c.inForce);
    }
}

// A thread refused while the other is inside asks for its scale just after the other has come out: with no one left
// to take it, it takes it itself.
TEST_F(ScaleAskedFor, AScaleAskedForAsTheThreadInsideComesOutIsTakenAtOnce)
{
    ThreadInside inside({Window::releasing});
    const WindowHook hook([&](Window window) {
        if (window == Window::asking)
            inside.comeOut();
        else
            inside.reached(window);
    });
    inside.start();
    inside.awaitStopAt(Window::releasing);
    captured().clear();
    setScreenScale(2);
    EXPECT_EQ(lle::ge::screenScale, 2);
    EXPECT_EQ(logged("setScreenScale 2 deferred").size(), 0u);
}

// Two scales asked for while the other thread is inside: the later one is in force after, the earlier never taken.
TEST_F(ScaleAskedFor, OfTwoScalesAskedForTheLaterCounts)
{
    ThreadInside inside({Window::releasing});
    const WindowHook hook([&](Window window) { inside.reached(window); });
    inside.start();
    inside.awaitStopAt(Window::releasing);
    setScreenScale(4);
    setScreenScale(2);
    temvo::log::ge.level = 5;  // the scaled video memory says each scale it is laid out for
    inside.comeOut();
    EXPECT_EQ(lle::ge::screenScale, 2);
    EXPECT_EQ(logged("ScaledVram::setScale"), std::vector<std::string>{"ScaledVram::setScale scale=2"});
}

// The protocol alone, round after round, with a scale change that costs nothing: one thread holds the command
// processor and lets it go while the other asks for two scales, as setScreenScale does. The later scale of each round
// must be in force once both are done. A request lost where the two cross would stay unseen until the next release,
// so each round ends with both threads out.
class ScaleAskedForInRounds : public ::testing::Test {
protected:
    static constexpr int rounds = 200000;

    ~ScaleAskedForInRounds() override { CommandProcessorTurns::windowHook = nullptr; }

    // Runs the rounds, inside(round) on a thread of its own and asking(round) on this one, and counts the rounds
    // whose later scale is not in force after.
    void run(std::function<void(int)> inside, std::function<void(int)> asking)
    {
        std::thread other([&] {
            insideId = std::this_thread::get_id();
            for (int round = 1; round <= rounds; ++round) {
                awaitRound(started, round);
                inside(round);
                finished.store(round);
            }
        });
        int firstLost = 0;
        for (int round = 1; round <= rounds; ++round) {
            started.store(round);
            asking(round);
            awaitRound(finished, round);
            if (inForce.load(std::memory_order_relaxed) != later(round) && !lost++)
                firstLost = round;
        }
        other.join();
        EXPECT_EQ(lost, 0) << "rounds whose later scale was not taken, the first being round " << firstLost << " of "
                           << rounds;
    }

    static int earlier(int round) { return 2 * round; }
    static int later(int round) { return 2 * round + 1; }

    // Waits, spinning, until counter reaches value; a round's waits are short, but the other thread may have to
    // share a core.
    static void awaitRound(const std::atomic<int>& counter, int value)
    {
        for (unsigned spins = 0; counter.load() < value; ++spins)
            if (spins > 1000)
                std::this_thread::yield();
    }
    // A delay of about n cycles, finer than a pause instruction.
    static void spin(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            asm volatile("");
    }

    static inline std::atomic<int> inForce{0};
    static inline CommandProcessorTurns turns{[](int scale) noexcept { inForce.store(scale, std::memory_order_relaxed); }};
    static inline std::atomic<std::thread::id> insideId;

    std::atomic<int> started{0}, finished{0};
    int lost = 0;

    // What setScreenScale does with a supported scale.
    static void setScale(int scale)
    {
        if (const CommandProcessorTurns::Turn turn(turns); turn) {
            turns.dropAskedScale();
            inForce.store(scale, std::memory_order_relaxed);
        } else {
            turns.askScale(scale);
        }
    }
};

// The two threads' timings spread at random, so that the asks land before, inside and after the release.
TEST_F(ScaleAskedForInRounds, NoScaleIsLostWhereAnAskAndAReleaseCross)
{
    std::minstd_rand insideRandom(7), askingRandom(11);
    run(
        [&](int) {
            spin(insideRandom() % 2048);
            const CommandProcessorTurns::Turn turn(turns);
            spin(insideRandom() % 512);
        },
        [&](int round) {
            spin(askingRandom() % 2048);
            setScale(earlier(round));
            spin(askingRandom() % 256);
            setScale(later(round));
        });
}

// The earlier scale asked for while the other thread holds the command processor, the later one just as that
// thread, having let it go, takes the earlier one: the later must not be swept away with it.
TEST_F(ScaleAskedForInRounds, NoScaleIsLostWhileTheThreadInsideTakesAnother)
{
    static std::atomic<int> holding{0}, asked{0}, released{0};
    static std::minstd_rand insideRandom(7);
    holding = asked = released = 0;
    CommandProcessorTurns::windowHook = [](Window window) {
        if (window != Window::released || std::this_thread::get_id() != insideId)
            return;
        released.fetch_add(1);  // seen by the other thread at once, before this one takes the earlier scale
        spin(insideRandom() % 1024);
    };
    std::minstd_rand askingRandom(11);
    run(
        [&](int round) {
            const CommandProcessorTurns::Turn turn(turns);
            holding.store(round);
            awaitRound(asked, round);
        },
        [&](int round) {
            const int releases = released.load();
            awaitRound(holding, round);
            setScale(earlier(round));
            asked.store(round);
            awaitRound(released, releases + 1);
            spin(askingRandom() % 64);
            setScale(later(round));
        });
}

} // namespace
