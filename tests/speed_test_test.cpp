// The speed-test harness on a raw memory image: its report lines, cases that draw nothing, and what it leaves.
#include <cstdio>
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

} // namespace
