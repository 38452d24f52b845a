// The speed-test harness on a raw memory image: its report lines, cases that draw nothing, and what it leaves.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <regex>
#include <string>

#include "core_fixture.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.State.h"
#include "lle.ge.Test.h"
#include "lle.ge.Texture.h"
#include "lle.ge.VertexArrays.h"
#include "os_Clock.h"

namespace {

using Harness = lle::ge::Test;

class SpeedTest : public CoreTest {
protected:
    // The render threads log too: lines are captured one at a time.
    void SetUp() override
    {
        CoreTest::SetUp();
        lockedCapture.Log = [](const temvo::log::Category*, temvo::log::Level level, const char* text) {
            static std::mutex mutex;
            const std::lock_guard lock(mutex);
            captured().push_back({level, text});
        };
        temvo::log::instance = &lockedCapture;
    }

    // The report lines of the rasterizer cases, in order.
    std::vector<std::string> caseLines() const
    {
        std::vector<std::string> lines;
        for (const Line& line : log()) {
            if (line.text.rfind("Rendering ", 0) == 0)
                lines.push_back(line.text);
        }
        return lines;
    }

    int count(const std::string& text) const
    {
        int n = 0;
        for (const Line& line : log())
            n += line.text == text;
        return n;
    }

    int countStartingWith(const std::string& prefix) const
    {
        int n = 0;
        for (const Line& line : log())
            n += line.text.rfind(prefix, 0) == 0;
        return n;
    }

    temvo::log::NullImplementation lockedCapture;
};

std::string gigahertz()
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(os_Clock::GetElpasedTimeStampPerMicrosecond()) / 1000.0);
    return text;
}

TEST_F(SpeedTest, ReportLines)
{
    struct Case {
        double start, end;  // microseconds
        int64_t ticks;
        long pixels;
        std::string expected;  // "GHZ" stands for the calibrated rate
    } cases[] = {
        // 208.896 Megapixels/s rounds up; 12 cycles a pixel exactly.
        {1000.0, 63500.0, 156672000, 13056000,
         "Rendering large Triangles    : duration= 62 ms (209 Megapixels/s,  12 cycles/pixel @ GHZ GHz)"},
        // Cycles a pixel are truncated: 12.9999...
        {0.0, 62500.0, 169727999, 13056000,
         "Rendering large Triangles    : duration= 62 ms (209 Megapixels/s,  12 cycles/pixel @ GHZ GHz)"},
        // No measurable time counts as a microsecond: 128 pixels in 1e-6 s.
        {500.0, 500.0, 0, 128, "Rendering large Triangles    : duration=  0 ms (128 Megapixels/s,   0 cycles/pixel @ GHZ GHz)"},
        {700.0, 500.0, 0, 128, "Rendering large Triangles    : duration=  0 ms (128 Megapixels/s,   0 cycles/pixel @ GHZ GHz)"},
        // Without pixels only the duration.
        {0.0, 2999.0, 5000, 0, "Rendering large Triangles    : duration=2 ms"},
        {0.0, 1500000.0, 5000, -3, "Rendering large Triangles    : duration=1500 ms"},
    };
    Harness test;
    for (const Case& c : cases) {
        captured().clear();
        test.startTime = c.start;
        test.endTime = c.end;
        test.elapsedTimeStamp = c.ticks;
        test.reportTest("Rendering large Triangles", c.pixels);
        std::string expected = c.expected;
        if (const size_t at = expected.find("GHZ"); at != std::string::npos)
            expected.replace(at, 3, gigahertz());
        EXPECT_EQ(log(), (std::vector<Line>{{4, expected}})) << c.start << ".." << c.end << ", " << c.pixels;
    }
}

// With the host's asynchronous flag on, the first case only prepares its triangles: it reports no pixels. The
// flag, the current texture and the state the test set are the host's again once the harness is gone.
TEST_F(SpeedTest, PendingFirstCaseAndWhatTheHarnessLeaves)
{
    std::unique_ptr<lle::ge::Texture> hostTexture(lle::ge::Texture::create(4, 4, 2, 2, 0x08900000, 64, 1));
    lle::ge::texture = hostTexture.get();
    lle::ge::renderer.asyncRendering = true;
    lle::ge::texture_function = {lle::ge::TFUNC_MODULATE, true, false};
    lle::ge::screenScale = 2;
    const lle::ge::DrawArea area = {3, 5, 97, 61};
    lle::ge::draw_area = area;
    memory.write32(0x04000000 + 4 * 600, 0x12345678);

    {
        Harness test;
        test.DoTestRasterizer();
        for (const std::thread& thread : test.threads)
            EXPECT_FALSE(thread.joinable());
        EXPECT_FALSE(lle::ge::testRunning);
    }

    const std::vector<std::string> lines = caseLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Rendering large Triangles    : duration=\\d+ ms"))) << lines[0];
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_search(lines[i], std::regex("Megapixels/s")));
    // A thread that the system refuses (a loaded machine) has its rows drawn on the testing thread instead.
    const int started = 4 - countStartingWith("Cannot start RenderAsync Thread");
    EXPECT_EQ(count("Starting RenderAsync Thread"), started);
    EXPECT_EQ(count("Leaving RenderAsync Thread"), started);

    EXPECT_TRUE(lle::ge::renderer.asyncRendering);
    EXPECT_EQ(lle::ge::texture, hostTexture.get());
    EXPECT_EQ(lle::ge::texture_function.function, lle::ge::TFUNC_MODULATE);
    EXPECT_TRUE(lle::ge::texture_function.colorDoubled);
    EXPECT_EQ(lle::ge::screenScale, 2);
    EXPECT_EQ(lle::ge::draw_area.x1, area.x1);
    EXPECT_EQ(memory.read32(0x04000000 + 4 * 600), 0x12345678u);
    EXPECT_TRUE(lle::ge::dirty_state_array.test(lle::ge::DIRTY_FRAME_BUFFER));
    EXPECT_TRUE(lle::ge::dirty_state_array.test(lle::ge::DIRTY_DEPTH_BUFFER));

    lle::ge::renderer.asyncRendering = false;
    lle::ge::texture = nullptr;
    lle::ge::screenScale = 1;
}

// Every record the tests write holds, before them, a value other than theirs; afterwards each is byte for byte
// what it was. A command word put back over a record left as the tests set it would make the host's next identical
// command (the alpha test's, say) a no-op on a stale record.
TEST_F(SpeedTest, EveryRecordIsPutBackByteForByte)
{
    using namespace lle::ge;
    struct Record {
        const char* name;
        void* at;
        size_t size;
        std::vector<uint8_t> before = {};

        std::vector<uint8_t> bytes() const
        {
            const auto* first = static_cast<const uint8_t*>(at);
            return {first, first + size};
        }
    };
    std::vector<Record> records = {
        {"screenScale", &screenScale, sizeof screenScale},
        {"texture", &texture, sizeof texture},
        {"frame_buffer", &frame_buffer, sizeof frame_buffer},
        {"clear_mode", &clear_mode, sizeof clear_mode},
        {"through_mode", &through_mode, sizeof through_mode},
        {"stencil_test", &stencil_test, sizeof stencil_test},
        {"depth_range", &depth_range, sizeof depth_range},
        {"depth_test", &depth_test, sizeof depth_test},
        {"texture_function", &texture_function, sizeof texture_function},
        {"lighting", &lighting, sizeof lighting},
        {"color_test", &color_test, sizeof color_test},
        {"alpha_test", &alpha_test, sizeof alpha_test},
        {"alpha_blending", &alpha_blending, sizeof alpha_blending},
        {"fog", &fog, sizeof fog},
        {"masking", &masking, sizeof masking},
        {"patch", &patch, sizeof patch},
        {"bounding_box", &bounding_box, sizeof bounding_box},
        {"draw_area", &draw_area, sizeof draw_area},
        {"alpha_test_8", &alpha_test_8, sizeof alpha_test_8},
        {"stencil_test_8", &stencil_test_8, sizeof stencil_test_8},
        {"alpha_blending_8", &alpha_blending_8, sizeof alpha_blending_8},
        {"masking_8", &masking_8, sizeof masking_8},
        {"fog_8", &fog_8, sizeof fog_8},
        {"depth_range_8", &depth_range_8, sizeof depth_range_8},
        {"command words", Core::m_BD400800, sizeof Core::m_BD400800},
        {"indexed_vertices", indexed_vertices, 3 * sizeof indexed_vertices[0]},
        {"rasterizer_vertices", rasterizer_vertices, 3 * sizeof rasterizer_vertices[0]},
        {"clip-space positions", decoded_positions[0], 3 * sizeof decoded_positions[0][0]},
        {"discarded_vertices", discarded_vertices, sizeof discarded_vertices[0]},
        {"decoded_vertex_min", decoded_vertex_min, sizeof decoded_vertex_min},
        {"decoded_vertex_max", decoded_vertex_max, sizeof decoded_vertex_max},
        {"asyncRendering", &renderer.asyncRendering, sizeof renderer.asyncRendering},
    };
    // The fixture's own state comes back at the end, for the tests that follow in this process.
    std::vector<std::vector<uint8_t>> fixtureState;
    for (const Record& r : records)
        fixtureState.push_back(r.bytes());

    std::unique_ptr<Texture> hostTexture(Texture::create(4, 4, 2, 2, 0x08900000, 64, 1));
    texture = hostTexture.get();
    screenScale = 2;
    frame_buffer.psm = FPF_5650;
    clear_mode = {1, 1, 0, 1};
    through_mode = 1;
    stencil_test = {1, STST_GREATER, 0x3C000000, 0x7F000000, SOP_INVERT, SOP_ZERO, SOP_INCREMENT};
    depth_range = {0x1234, 0xEDCB, 0xDB97};
    depth_test = {1, ZTST_GEQUAL};
    texture_function = {TFUNC_BLEND, 1, 0};
    lighting.enable = 1;
    color_test = {1, CTST_NOTEQUAL, 0x102030, 0xF0F0F0};
    alpha_test = {1, ATST_GREATER, 0x40000000, 0xFF000000};
    alpha_blending = {1, BLEND_REVERSE_SUBTRACT, BLENDS_FIX, BLENDD_DOUBLE_DST_ALPHA, 0x112233, 0x445566};
    fog = {1, 123.5f, 0.25f, 0x00A0B0C0};
    masking = {1, 0x00FF00FF};
    patch = 1;
    bounding_box = 1;
    draw_area = {3, 5, 97, 61};
    std::fill(std::begin(alpha_test_8.ref), std::end(alpha_test_8.ref), 0x20000000u);
    std::fill(std::begin(alpha_test_8.mask), std::end(alpha_test_8.mask), 0x7F800000u);
    std::fill(std::begin(stencil_test_8.ref), std::end(stencil_test_8.ref), 0x1E000000u);
    std::fill(std::begin(stencil_test_8.mask), std::end(stencil_test_8.mask), 0x3F800000u);
    for (int pixel = 0; pixel < 4; ++pixel)
        for (int channel = 0; channel < 4; ++channel) {
            alpha_blending_8.fixa[pixel][channel] = uint16_t(0x10 * pixel + channel);
            alpha_blending_8.fixb[pixel][channel] = uint16_t(0x80 + 0x10 * pixel + channel);
            fog_8.color[pixel][channel] = uint16_t(0x40 + channel);
        }
    std::fill(std::begin(masking_8.pixelMask), std::end(masking_8.pixelMask), 0x00FF00FFu);
    std::fill(std::begin(fog_8.end), std::end(fog_8.end), 125.5f);
    std::fill(std::begin(fog_8.scale), std::end(fog_8.scale), 63.75f);
    std::fill(std::begin(depth_range_8.min), std::end(depth_range_8.min), 0x1234u);
    std::fill(std::begin(depth_range_8.span), std::end(depth_range_8.span), 0xDB97u);
    Core::m_BD400800[CMD_TWRAP] = cmd(CMD_TWRAP, 0x101);
    Core::m_BD400800[CMD_TFILTER] = cmd(CMD_TFILTER, 0x100);
    Core::m_BD400800[CMD_DTE] = cmd(CMD_DTE, 1);
    Core::m_BD400800[CMD_LOE] = cmd(CMD_LOE, 1);
    Core::m_BD400800[CMD_ATE] = cmd(CMD_ATE, 1);
    Core::m_BD400800[CMD_ATEST] = cmd(CMD_ATEST, 0xFF << 16 | 0x40 << 8 | ATST_GREATER);
    for (uint16_t v = 0; v < 3; ++v) {
        indexed_vertices[v] = uint16_t(7 + v);
        rasterizer_vertices[v] = {10.0f + v, 20.0f + v, 300.0f, 0.5f, 1.5f, 2.5f, 1.0f, 0.0f,
                                  {0.25f, 0.5f, 0.75f, 1.0f}, {0.125f, 0.25f, 0.375f, 0.0f}};
        for (int k = 0; k < 4; ++k)
            decoded_positions[0][v][k] = float(v * 4 + k) - 5.0f;
        setDiscarded(v, v == 1);
    }
    for (int k = 0; k < 3; ++k) {
        decoded_vertex_min[k] = float(k + 1);
        decoded_vertex_max[k] = float(100 * k + 50);
    }
    renderer.asyncRendering = true;

    for (Record& r : records)
        r.before = r.bytes();
    {
        Harness test;
        test.DoTest();
    }
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].bytes(), records[i].before) << records[i].name;
        std::memcpy(records[i].at, fixtureState[i].data(), records[i].size);
    }
}

// Without a rasterizer nothing is drawn, and no case claims pixels.
TEST_F(SpeedTest, CasesThatDrawNothingReportNoPixels)
{
    lle::ge::Rasterizer* const rasterizer = lle::ge::renderer.rasterizer;
    lle::ge::renderer.rasterizer = nullptr;
    {
        Harness test;
        test.DoTestRasterizer();
    }
    lle::ge::renderer.rasterizer = rasterizer;

    const std::vector<std::string> lines = caseLines();
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, std::regex("Rendering [A-Za-z ]{19}: duration=\\d+ ms"))) << line;
}

// Each of the 200 triangles that the asynchronous large case leaves pending is walked once by each render thread,
// with the thread's own stripes, and the threads walk nothing else: no pass is lost, doubled, or run on a
// primitive that is not pending, however long a thread waits for its next pass.
TEST_F(SpeedTest, EveryPendingTriangleIsWalkedOnceByEachThread)
{
    static std::atomic<int> passes[4], strayPasses;
    for (std::atomic<int>& n : passes)
        n = 0;
    strayPasses = 0;
    // Only the driver's walk lines are looked at; everything else the trace level brings is dropped.
    lockedCapture.Log = [](const temvo::log::Category*, temvo::log::Level, const char* text) {
        int prim, pending;
        unsigned mask;
        if (std::sscanf(text, "Renderer::Render prim=%d, index_count=%d, lineMask=0x%X", &prim, &pending, &mask) != 3 ||
            mask == 0xFFFFFFFFu)
            return;
        for (int i = 0; i < 4; ++i) {
            if (mask == 0xFF000000u >> 8 * i) {
                ++(pending == 3 ? passes[i] : strayPasses);
                return;
            }
        }
        ++strayPasses;
    };
    temvo::log::ge.level = 5;
    {
        Harness test;
        test.DoTestRasterizer();
    }
    temvo::log::ge.level = 4;

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(passes[i], 200) << "thread " << i;
    EXPECT_EQ(strayPasses, 0);
}

} // namespace

// An image the copy tests lay out starts blank: from a heap that hands out bytes of 0xA5, only zeros reach the
// frame buffer's memory while the harness runs (it puts the memory back when it goes).
TEST_F(SpeedTest, NewImagesStartBlank)
{
    constexpr uint32_t width = 64, height = 17;
    mallopt(M_PERTURB, 0x5A);
    bool blank = true;
    {
        Harness test;
        test.DoTestScaledVram(width, height, lle::ge::FPF_8888, 3, false, 1);
        for (uint32_t i = 0; i < width * height * 4; ++i)
            blank &= *memory.at(lle::ge::PreservedEngine::frameAddress + i) == 0;
    }
    mallopt(M_PERTURB, 0);
    EXPECT_TRUE(blank);
}
