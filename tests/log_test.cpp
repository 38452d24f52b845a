/*
 * Checks the engine's log category against a capturing host. CapturedLog replaces
 * temvo::log::instance with a NullImplementation whose Log callback appends each call's category
 * number, level and text to the shared lines vector. TearDown restores the host pointer and the ge
 * level. The tests check that the level gates argument formatting, that long messages are cut,
 * that the wide formatter only reports its absence, and the fixed identity of each category.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temvo.log.h"

namespace {

struct Line {
    int number;
    int level;
    std::string text;
};

// The Log lambda captures nothing, so the vector it fills lives at namespace scope.
std::vector<Line> lines;

// Captures what would go to the host while a test runs.
class CapturedLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = temvo::log::instance;
        savedLevel = temvo::log::ge.level;
        capture.Log = [](const temvo::log::Category* category, temvo::log::Level level, const char* text) {
            lines.push_back({category->number, level, text});
        };
        temvo::log::instance = &capture;
        // The vector is cleared after capture is installed, so every test starts with no lines.
        lines.clear();
    }
    void TearDown() override
    {
        temvo::log::instance = saved;
        temvo::log::ge.level = savedLevel;
    }

    temvo::log::NullImplementation capture;
    temvo::log::Interface* saved = nullptr;
    int savedLevel = 0;
};

} // namespace

TEST_F(CapturedLog, LevelGatesFormatting)
{
    temvo::log::ge.level = 4;
    int formatted = 0;
    auto count = [&] { return ++formatted; };
    // Level 5 is above the category's 4, so count() is never evaluated and formatted stays 0.
    GE_LOG(5, "trace %d", count());
    EXPECT_EQ(formatted, 0);
    EXPECT_TRUE(lines.empty());

    GE_LOG(4, "banner %d", count());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].number, 1);
    EXPECT_EQ(lines[0].level, 4);
    EXPECT_EQ(lines[0].text, "banner 1");  // no prefix, no line end

    EXPECT_TRUE(temvo::log::CheckLevel$Category(&temvo::log::ge, 4));
    EXPECT_FALSE(temvo::log::CheckLevel$Category(&temvo::log::ge, 5));
    EXPECT_EQ(temvo::log::GetLevel$Category(&temvo::log::ge), 4);
}

TEST_F(CapturedLog, LongMessageIsCutAtTheBuffer)
{
    const std::string long_text(3000, 'x');
    temvo::log::ge.Logf(2, "%s", long_text.c_str());
    ASSERT_EQ(lines.size(), 1u);
    // The 3000 characters arrive as 1023, a 1024-byte buffer less its terminator.
    EXPECT_EQ(lines[0].text, std::string(1023, 'x'));
}

TEST_F(CapturedLog, WideFormatterReportsItsAbsence)
{
    va_list none{};
    temvo::log::LogfW$Category(&temvo::log::ge, 5, L"ignored", none);
    ASSERT_EQ(lines.size(), 1u);
    // The report comes at level 2 whatever level was asked for, and the va_list is never read.
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_EQ(lines[0].text, "LogfW$Category unimplemented");
}

TEST(LogCategories, IdentityAndNumbers)
{
    EXPECT_EQ(temvo::log::ge.identifier, "ge");
    EXPECT_EQ(temvo::log::ge.name, "PSP GE");
    EXPECT_EQ(temvo::log::ge.number, 1);
    EXPECT_EQ(temvo::log::hal.name, "Hardware Abstract Layout");
    EXPECT_EQ(temvo::log::emu.number, 0);
    EXPECT_EQ(temvo::log::emu.level, 7);
}
