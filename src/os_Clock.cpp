#include "os_Clock.h"

#include <pthread.h>
#include <sched.h>
#include <x86intrin.h>

#include <ctime>

double os_Clock::m_qpc_frequency = 0.0;
double os_Clock::m_qpc_factor = 0.0;
double os_Clock::m_qpc_resolution = 0.0;
int64_t os_Clock::m_tsc_frequency = 0;

namespace {

constexpr double nanosecondsPerSecond = 1e9;

uint64_t performanceCounter()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

bool hasRdtscp()
{
    unsigned eax, ebx, ecx, edx;
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(0x80000001u), "c"(0u));
    return (edx >> 27) & 1;
}

// A time-stamp reading bracketing one counter reading; retried while the bracket is wide (an interrupt hit it).
os_ClockReading bracketedReading()
{
    os_ClockReading reading;
    for (int attempt = 0; attempt < 6; ++attempt) {
        reading.before = os_Clock::GetTimeStamp();
        reading.counter = performanceCounter();
        reading.after = os_Clock::GetTimeStamp();
        if (reading.after - reading.before <= 100000)
            break;
    }
    return reading;
}

// Calibration runs at the highest priority the process may take; failing to get it only costs precision.
class RaisedPriority {
public:
    RaisedPriority()
    {
        saved = pthread_getschedparam(pthread_self(), &oldPolicy, &oldParam) == 0;
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        if (saved)
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
    ~RaisedPriority()
    {
        if (saved)
            pthread_setschedparam(pthread_self(), oldPolicy, &oldParam);
    }

private:
    bool saved;
    int oldPolicy = 0;
    sched_param oldParam{};
};

} // namespace

os_Clock::os_Clock(int)
{
    timespec resolution;
    clock_getres(CLOCK_MONOTONIC, &resolution);
    m_tsc_frequency = 0;
    m_qpc_frequency = nanosecondsPerSecond;
    m_qpc_factor = 1000000.0 / m_qpc_frequency;
    m_qpc_resolution = double(resolution.tv_nsec) / 1000.0;

    RaisedPriority priority;
    m_tsc_frequency = Calibrate(bracketedReading, m_qpc_factor);
}

// The timer-resolution request has no counterpart here, so there is nothing to withdraw.
os_Clock::~os_Clock() = default;

double os_Clock::Now() { return double(performanceCounter()) * m_qpc_factor; }

uint64_t os_Clock::GetTimeStamp()
{
    // Function-local: the load-time clock may be built before this file's statics.
    static const bool rdtscpAvailable = hasRdtscp();
    if (rdtscpAvailable) {
        unsigned aux;
        return __rdtscp(&aux);
    }
    _mm_lfence();
    return __rdtsc();
}

uint64_t os_Clock::GetElpasedTimeStamp(uint64_t& stamp)
{
    const uint64_t now = GetTimeStamp();
    const uint64_t elapsed = now - stamp;
    stamp = now;
    return elapsed;
}

void os_Clock::ReadCounters(int64_t& timeStamp, int64_t& counter)
{
    const os_ClockReading reading = bracketedReading();
    timeStamp = int64_t(reading.middle());
    counter = int64_t(reading.counter);
}
