#include "temvo.CommandProcessorTurns.h"

#include "temvo.log.h"

namespace temvo {

CommandProcessorTurns::Turn::Turn(CommandProcessorTurns& turns, const char* entry)
    : turns(turns), taken(!turns.busy.test_and_set())
{
    if (!taken && entry)
        GE_LOG(2, "%s refused: another thread is running the command processor", entry);
}

CommandProcessorTurns::Turn::~Turn()
{
    if (!taken)
        return;
    at(Window::releasing);
    turns.busy.clear();
    at(Window::released);
    turns.takeAskedScale();
}

bool CommandProcessorTurns::askScale(int scale) noexcept
{
    at(Window::asking);
    askedScale.store(scale);
    return takeAskedScale();
}

// Takes a scale asked for, on the calling thread, while the command processor is free; false when it left one for
// the thread inside. Letting the turn go looks again, for a scale asked for meanwhile.
bool CommandProcessorTurns::takeAskedScale() noexcept
{
    if (askedScale.load() == 0)
        return true;
    const Turn turn(*this);
    if (!turn)
        return false;
    if (const int scale = askedScale.exchange(0))
        takeScale(scale);
    return true;
}

void CommandProcessorTurns::at(Window window)
{
    if (const auto hook = windowHook.load(std::memory_order_relaxed))
        hook(window);
}

} // namespace temvo
