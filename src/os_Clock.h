// Wall time in microseconds and processor time-stamp cycles for the built-in speed tests.
#pragma once

#include <cstdint>

class os_Clock {
public:
    os_Clock() = default;
    explicit os_Clock(int);  // the load-time instance: reads the counter frequency and calibrates the time stamps
    ~os_Clock();

    static double Now();
    static double GetFrequency() { return m_qpc_frequency; }
    static uint64_t GetTimeStamp();
    static uint64_t GetElpasedTimeStamp(uint64_t& stamp);
    // Time-stamp ticks per microsecond; 0 when calibration failed, so callers must test before dividing.
    static int64_t GetElpasedTimeStampPerMicrosecond() { return m_tsc_frequency; }
    static void ReadCounters(int64_t& timeStamp, int64_t& counter);

    // One calibration pass series over a source of matched (time stamp, counter) readings; see the constructor.
    template <class Reading>
    static int64_t Calibrate(Reading bracketedReading, double counterFactor);

    static double m_qpc_frequency;
    static double m_qpc_factor;
    static double m_qpc_resolution;
    static int64_t m_tsc_frequency;
    static os_Clock m_instance;

private:
    uint64_t m_value = 0;
};

struct os_ClockReading {
    uint64_t before, counter, after;
    uint64_t middle() const { return (before + after) >> 1; }
};

template <class Reading>
int64_t os_Clock::Calibrate(Reading bracketedReading, double counterFactor)
{
    constexpr int passes = 16, tries = 5;
    double sum = 0.0;
    for (int pass = 0; pass < passes; ++pass) {
        for (int attempt = 0; attempt < tries; ++attempt) {
            const os_ClockReading start = bracketedReading();
            os_ClockReading end;
            double elapsed;
            do {
                end = bracketedReading();
                elapsed = double(int64_t(end.counter - start.counter)) * counterFactor;
            } while (elapsed < 1000.0);
            if (elapsed < 1001.0) {
                sum += double(int64_t(end.middle() - start.middle())) / elapsed;
                break;
            }
        }
    }
    // Failed passes count as passes: they dilute the average rather than being skipped.
    return int64_t(sum * 0.0625);
}
