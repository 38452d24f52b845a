#include "lle.ge.Test.h"

#include <emmintrin.h>
#include <jni.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <system_error>

#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Rasterizer.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.State.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "lle.ge.h"
#include "os_Clock.h"
#include "temvo.NativeCallbacks.h"
#include "temvo.log.h"

namespace lle::ge {

std::atomic<bool> testRunning = false;

sem_t Test::threadWaitRendering[4];
sem_t Test::threadWaitDone[4];
uint32_t Test::lineMasks[4];

namespace {

constexpr uint32_t bufferWidth = PreservedEngine::bufferWidth;
constexpr uint32_t bufferHeight = PreservedEngine::bufferHeight;
constexpr int screenWidth = 480, screenHeight = 272;
// Pixels a repetition covers: half the screen, half a 16 by 16 square.
constexpr long halfScreen = screenWidth * screenHeight / 2, halfSmall = 16 * 16 / 2;

// Stripes of 8 rows, so that the triangle rasterizer passes over whole block rows that are another thread's.
constexpr uint32_t threadLineMasks[4] = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};

int truncated(double value) { return _mm_cvttsd_si32(_mm_set_sd(value)); }

// Longer than a thread's share of a large triangle and than the testing thread's work between two passes.
constexpr std::chrono::microseconds spinTime{200};

// Passes follow each other closely: sleeping on the semaphore and being woken through the kernel for every one would
// cost more than a thread's share of a primitive. So the thread first polls it for a while, yielding its core
// between polls to whatever else is ready to run there, and sleeps only when no pass comes.
void waitFor(sem_t& semaphore)
{
    const auto spinEnd = std::chrono::steady_clock::now() + spinTime;
    do {
        if (sem_trywait(&semaphore) == 0)
            return;
        sched_yield();
    } while (std::chrono::steady_clock::now() < spinEnd);
    while (sem_wait(&semaphore) != 0 && errno == EINTR) {
    }
}

// A thread of ours that a log line attached to the Java VM leaves it before it ends.
void detachFromJavaVm()
{
    const NativeCallbacks::Host* host = NativeCallbacks::host();
    void* env = nullptr;
    if (host && host->jvm->GetEnv(&env, JNI_VERSION_1_2) == JNI_OK)
        host->jvm->DetachCurrentThread();
}

uint32_t commandWord(Command command, uint32_t parameter) { return uint32_t(command) << 24 | parameter; }

void setPosition(uint64_t vertex, float x, float y)
{
    rasterizer_vertices[vertex].x = x;
    rasterizer_vertices[vertex].y = y;
    // In front of the near plane, whatever an earlier primitive left here.
    float* clip = decoded_positions[0][vertex];
    clip[0] = x;
    clip[1] = y;
    clip[2] = 0.0f;
    clip[3] = 1.0f;
}

void setTexel(uint64_t vertex, float u, float v)
{
    rasterizer_vertices[vertex].u = u;
    rasterizer_vertices[vertex].v = v;
}

void setScreenBounds(float width, float height)
{
    decoded_vertex_max[0] = width;
    decoded_vertex_max[1] = height;
}

void smallTriangles()
{
    setPosition(0, 0.0f, 0.0f);
    setPosition(1, 0.0f, 16.0f);
    setPosition(2, 16.0f, 0.0f);
    setScreenBounds(16.0f, 16.0f);
}

void screenRectangle()
{
    setPosition(0, 0.0f, 0.0f);
    setTexel(0, 0.0f, 0.0f);
    setPosition(1, float(screenWidth), float(screenHeight));
    setTexel(1, 2.0f, 2.0f);
    setScreenBounds(float(screenWidth), float(screenHeight));
}

// Whether the primitive just handed to the driver was drawn: not left pending, and some pixel touched.
bool drawn()
{
    return renderer.index_count == 0 && dirty_area.x1 > dirty_area.x0 && dirty_area.y1 > dirty_area.y0;
}

} // namespace

struct Test::RasterizerCase {
    const char* name;
    void (*vertexChanges)();  // null: the vertices of the case before
    unsigned int prim;
    unsigned long long count;
    int repetitions;
    bool async;  // set for the case; otherwise the driver's flag stays as it is
    long pixelsPerRepetition;
};

const Test::RasterizerCase Test::rasterizerCases[5] = {
    {"Rendering large Triangles", nullptr, PRIM_TRIANGLES, 3, 200, false, halfScreen},
    {"Rendering Triangles Async", nullptr, PRIM_TRIANGLES, 3, 200, true, halfScreen},
    {"Rendering small Triangles", smallTriangles, PRIM_TRIANGLES, 3, 100000, false, halfSmall},
    // Below the driver's threshold for render threads: drawn at once, the threads are never woken.
    {"Rendering Triangles Async", nullptr, PRIM_TRIANGLES, 3, 100000, true, halfSmall},
    {"Rendering Rectangles", screenRectangle, PRIM_RECTANGLES, 2, 200, false, 2 * halfScreen},
};

Test::Test() : startTime(os_Clock::Now()), endTime(startTime)
{
    // Unshared semaphores starting at 0 are always made: sem_init fails only for other arguments.
    for (int i = 0; i < 4; ++i) {
        sem_init(&threadWaitRendering[i], 0, 0);
        sem_init(&threadWaitDone[i], 0, 0);
        threadNumbers[i] = i;
        lineMasks[i] = threadLineMasks[i];
    }

    testTexture.reset(Texture::create(2, 2, 1, 1, 0, 0, 1));
    texture = testTexture.get();
    if (!texture)
        return;
    static constexpr uint32_t texels[4] = {0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    std::copy(std::begin(texels), std::end(texels), texture->pixels);
    texture->resample(0);
}

Test::~Test()
{
    stopThreads();
    for (int i = 0; i < 4; ++i) {
        sem_destroy(&threadWaitRendering[i]);
        sem_destroy(&threadWaitDone[i]);
    }
    if (texture == testTexture.get())
        texture = nullptr;
}

void Test::DoTest()
{
    DoTestRasterizer();
    GE_LOG(4, "Starting test DoTestScaledVram");
    for (bool toImage : {false, true}) {
        for (int scale = 2; scale <= 4; ++scale) {
            const int copies = scale == 2 ? 1000 : scale == 3 ? 200 : 100;
            DoTestScaledVram(bufferWidth, bufferHeight, FPF_4444, scale, toImage, copies);
            DoTestScaledVram(bufferWidth, bufferHeight, FPF_8888, scale, toImage, copies);
        }
    }
}

void Test::DoTestRasterizer()
{
    GE_LOG(4, "Starting test DoTestRasterizer");
    startThreads();
    setUpRasterizerState();
    for (const RasterizerCase& testCase : rasterizerCases)
        runRasterizerCase(testCase);
    frameBuffer.reset();
    depthBuffer.reset();
    stopThreads();
}

void Test::setUpRasterizerState()
{
    frame_buffer.psm = FPF_8888;
    screenScale = 1;
    frameBuffer.setFrameBuffer(PreservedEngine::frameAddress, bufferWidth, bufferHeight, bufferWidth, FPF_8888);
    depthBuffer.setDepthBuffer(PreservedEngine::depthAddress, bufferWidth, bufferHeight, bufferWidth);
    clear_mode.enable = false;
    through_mode = false;
    draw_area = {0, 0, (screenWidth - 1) * screenScale, (screenHeight - 1) * screenScale};

    stencil_test = {false, STST_EQUAL, 0xFF000000, 0xFF000000, SOP_REPLACE, SOP_REPLACE, SOP_REPLACE};
    depth_range = {0, 0xFFFF, 0xFFFF};
    depth_test = {false, ZTST_EQUAL};
    Core::m_BD400800[CMD_TWRAP] = commandWord(CMD_TWRAP, 0);
    texture_function = {TFUNC_REPLACE, false, true};
    Core::m_BD400800[CMD_TFILTER] = commandWord(CMD_TFILTER, 1);
    lighting.enable = false;
    color_test.enable = false;
    color_test.function = CTST_EQUAL;
    color_test.mask = 0xFFFFFF;
    alpha_test = {false, ATST_EQUAL, 0xFF000000, 0xFF000000};
    alpha_blending.enable = false;
    alpha_blending.equation = BLEND_ADD;
    alpha_blending.blendS = BLENDS_SRC_ALPHA;
    alpha_blending.blendD = BLENDD_ONE_MINUS_SRC_ALPHA;
    fog = {false, 0.0f, 0.0f, 0};
    Core::m_BD400800[CMD_DTE] = commandWord(CMD_DTE, 0);
    Core::m_BD400800[CMD_LOE] = commandWord(CMD_LOE, 0);
    masking = {false, 0};
    patch = false;
    bounding_box = false;
    dirty_state_array.set(DIRTY_PIXEL_STATE);  // set behind the command handler's back

    // The lane copies that the projection would have made of the records above.
    std::fill(std::begin(alpha_test_8.ref), std::end(alpha_test_8.ref), 0x7F800000u);
    std::fill(std::begin(alpha_test_8.mask), std::end(alpha_test_8.mask), 0x7F800000u);
    stencil_test_8 = alpha_test_8;
    for (int pixel = 0; pixel < 4; ++pixel) {
        for (int channel = 0; channel < 3; ++channel) {
            alpha_blending_8.fixa[pixel][channel] = uint16_t(alpha_blending.fixa >> (8 * channel) & 0xFF);
            alpha_blending_8.fixb[pixel][channel] = uint16_t(alpha_blending.fixb >> (8 * channel) & 0xFF);
        }
        alpha_blending_8.fixa[pixel][3] = alpha_blending_8.fixb[pixel][3] = 0;
    }
    masking_8 = {};
    fog_8 = {};
    // The fog end plus 0.5 over the zero fog scale.
    std::fill(std::begin(fog_8.end), std::end(fog_8.end), std::numeric_limits<float>::infinity());
    std::fill(std::begin(depth_range_8.min), std::end(depth_range_8.min), 0u);
    std::fill(std::begin(depth_range_8.span), std::end(depth_range_8.span), 0xFFFFu);

    // A half-screen triangle: (0, 0), (0, 272), (480, 0), the texture repeated twice across.
    static constexpr float corners[3][4] = {{0.0f, 0.0f, 0.0f, 0.0f},
                                            {0.0f, float(screenHeight), 0.0f, 2.0f},
                                            {float(screenWidth), 0.0f, 2.0f, 0.0f}};
    for (uint16_t vertex = 0; vertex < 3; ++vertex) {
        indexed_vertices[vertex] = vertex;
        setPosition(vertex, corners[vertex][0], corners[vertex][1]);
        setTexel(vertex, corners[vertex][2], corners[vertex][3]);
        rasterizer_vertices[vertex].z = 0.0f;
        rasterizer_vertices[vertex].rhw = 1.0f;
        // Not taken for discarded because of an earlier primitive.
        setDiscarded(vertex, false);
    }
    std::fill_n(rasterizer_vertices[0].primary, 4, 0.5f);
    decoded_vertex_min[0] = decoded_vertex_min[1] = decoded_vertex_min[2] = 0.0f;
    decoded_vertex_max[0] = float(screenWidth);
    decoded_vertex_max[1] = float(screenHeight);
    decoded_vertex_max[2] = 1.0f;
}

void Test::runRasterizerCase(const RasterizerCase& testCase)
{
    if (testCase.vertexChanges)
        testCase.vertexChanges();
    if (testCase.async)
        renderer.asyncRendering = true;
    long drawnRepetitions = 0;
    startTest();
    for (int i = 0; i < testCase.repetitions; ++i) {
        if (testCase.async)
            RenderAsync(testCase.prim, testCase.count);
        else
            renderer.Render(testCase.prim, testCase.count);
        drawnRepetitions += drawn();
    }
    endTest();
    if (testCase.async)
        renderer.asyncRendering = false;
    reportTest(testCase.name, drawnRepetitions * testCase.pixelsPerRepetition);
}

void Test::DoTestScaledVram(unsigned int width, unsigned int height, Fpf format, int scale, bool toImage, int count)
{
    frame_buffer.psm = format;
    screenScale = scale;
    frameBuffer.setFrameBuffer(PreservedEngine::frameAddress, width, height, width, format);
    vram.setScale(scale);

    const auto copy = toImage ? &FrameBuffer::copyFromMemory : &FrameBuffer::copyToMemory;
    frameBuffer.addDirtyArea(0, 0, 1, 1);
    (frameBuffer.*copy)();
    startTest();
    for (int i = 0; i < count; ++i) {
        frameBuffer.addDirtyArea(0, 0, int(width) * scale, int(height) * scale);
        (frameBuffer.*copy)();
    }
    endTest();

    char name[64];
    std::snprintf(name, sizeof name, "ScaledVram %s scale=%d %dbit", toImage ? "to  " : "from", scale,
                  format == FPF_8888 ? 32 : 16);
    // Without an image or planes nothing was copied.
    const bool copied = frameBuffer.pixels && vram.planes;
    reportTest(name, copied ? long(uint32_t(count) * height * width) : 0);
}

void Test::RenderAsync(unsigned int prim, unsigned long long count)
{
    renderer.Render(prim, count);
    if (renderer.index_count == 0)
        return;
    // A thread that could not start has its rows drawn here.
    for (int i = 0; i < 4; ++i) {
        if (threadStarted[i])
            sem_post(&threadWaitRendering[i]);
        else
            renderer.Render(lineMasks[i]);
    }
    for (int i = 0; i < 4; ++i) {
        if (threadStarted[i])
            waitFor(threadWaitDone[i]);
    }
    renderer.Terminate();
}

void Test::RenderAsyncThreadEntry(void* argument)
{
    const int i = *static_cast<const int32_t*>(argument);
    GE_LOG(4, "Starting RenderAsync Thread");
    while (testRunning) {
        waitFor(threadWaitRendering[i]);
        if (!testRunning)
            break;
        try {
            renderer.Render(lineMasks[i]);
        } catch (...) {
            // The testing thread waits for this pass whatever became of it.
        }
        sem_post(&threadWaitDone[i]);
    }
    GE_LOG(4, "Leaving RenderAsync Thread");
    detachFromJavaVm();
}

void Test::startThreads()
{
    testRunning = true;
    for (int i = 0; i < 4; ++i) {
        try {
            threads[i] = std::thread(RenderAsyncThreadEntry, &threadNumbers[i]);
            threadStarted[i] = true;
        } catch (const std::system_error&) {
            GE_LOG(2, "Cannot start RenderAsync Thread %d: its passes run on the testing thread", i);
        }
    }
}

void Test::stopThreads()
{
    testRunning = false;
    for (int i = 0; i < 4; ++i) {
        if (threadStarted[i])
            sem_post(&threadWaitRendering[i]);
    }
    for (int i = 0; i < 4; ++i) {
        if (threadStarted[i])
            threads[i].join();
        threadStarted[i] = false;
    }
}

void Test::startTest()
{
    startTime = os_Clock::Now();
    timeStamp = os_Clock::GetTimeStamp();
}

void Test::endTest()
{
    elapsedTimeStamp = int64_t(os_Clock::GetElpasedTimeStamp(timeStamp));
    endTime = os_Clock::Now();
}

void Test::reportTest(const char* name, long pixels)
{
    const double duration = endTime - startTime;
    const double ms = duration <= 0.0 ? 0.001 : duration / 1000.0;
    const double s = duration <= 0.0 ? 0.000001 : ms / 1000.0;
    if (pixels <= 0) {
        GE_LOG(4, "%-29s: duration=%d ms", name, truncated(ms));
        return;
    }
    const double megapixels = std::ceil(double(pixels) / s / 1000000.0);
    const double cycles = double(elapsedTimeStamp) / double(pixels);
    const double gigahertz = double(os_Clock::GetElpasedTimeStampPerMicrosecond()) / 1000.0;
    GE_LOG(4, "%-29s: duration=%3d ms (%3d Megapixels/s, %3d cycles/pixel @ %.3f GHz)", name, truncated(ms),
           truncated(megapixels), truncated(cycles), gigahertz);
}

} // namespace lle::ge
