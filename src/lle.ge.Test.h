// The built-in speed tests: the renderer on a fixed textured scene, synchronously and through four render threads of
// their own, and the frame-buffer image's copies to and from the scaled video memory. Results go to the log.
//
// The tests leave the engine as they found it: the state they set, the emulated memory they draw into, the screen
// scale and the scaled video memory come back when the harness goes, and the buffer images are set up again at the
// next drawing command.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "lle.ge.Test.Preserved.h"

namespace lle::ge {

class Texture;
enum Fpf : uint32_t;

// Set while the test render threads are to wait for passes.
extern std::atomic<bool> testRunning;

class Test {
public:
    Test();
    virtual ~Test();
    Test(const Test&) = delete;
    Test& operator=(const Test&) = delete;

    // The rasterizer cases, then the copy cases.
    void DoTest();
    // Five timed cases of the renderer on a textured scene at screen scale 1, two of them through the threads.
    void DoTestRasterizer();
    // count copies of the whole frame-buffer image from emulated memory (toImage) or back into it, at a scale.
    void DoTestScaledVram(unsigned int bufferWidth, unsigned int height, Fpf format, int scale, bool toImage,
                          int count);
    // One pass through the render threads; a primitive that the driver drew at once needs none.
    void RenderAsync(unsigned int prim, unsigned long long count);
    static void RenderAsyncThreadEntry(void* argument);

    void startTest();
    void endTest();
    // Logs the case just timed; a pixel count of 0 or less gives the duration alone.
    void reportTest(const char* name, long pixels);

private:
    // Taken before anything else of the harness exists, put back after everything else is gone.
    PreservedEngine preserved;

public:
    double startTime;
    double endTime;
    uint64_t timeStamp = 0;
    int64_t elapsedTimeStamp = 0;
    std::thread threads[4];
    int32_t threadNumbers[4];

    static sem_t threadWaitRendering[4];
    static sem_t threadWaitDone[4];
    static uint32_t lineMasks[4];

private:
    struct RasterizerCase;
    static const RasterizerCase rasterizerCases[5];
    void setUpRasterizerState();
    void runRasterizerCase(const RasterizerCase& testCase);
    void startThreads();
    void stopThreads();

    std::unique_ptr<Texture> testTexture;
    bool threadStarted[4] = {};
};

} // namespace lle::ge
