// Frame-buffer and depth images whose last group sits right before an inaccessible page, with every other byte a
// known canary, so that a pipeline that reads or writes outside its group faults or leaves a trace. The 4-pixel
// stage list is replaced by a runner of the test's own; the log lines are captured as in CoreTest.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "core_fixture.h"
#include "lle.ge.InterpretedPixelShader.h"

// One readable page followed by one that is not.
class GuardedPage {
public:
    GuardedPage()
    {
        size = size_t(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (base)
            mprotect(base + size, size, PROT_NONE);
    }
    ~GuardedPage()
    {
        if (base)
            munmap(base, 2 * size);
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    static uint8_t canary(size_t offset) { return uint8_t(0xA5 ^ offset * 7); }
    void fillCanaries()
    {
        for (size_t i = 0; i < size; ++i)
            base[i] = canary(i);
    }
    // The last bytes before the inaccessible page.
    uint8_t* tail(size_t bytes) { return base + size - bytes; }
    // The first offset outside [tail(bytes), end) whose canary changed, or -1.
    long changedOutsideTail(size_t bytes) const
    {
        for (size_t i = 0; i < size - bytes; ++i)
            if (base[i] != canary(i))
                return long(i);
        return -1;
    }

    uint8_t* base;
    size_t size;
};

class PixelGroupTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        ASSERT_NE(colorPage.base, nullptr);
        ASSERT_NE(depthPage.base, nullptr);
        colorPage.fillCanaries();
        depthPage.fillCanaries();
        savedRunner = lle::ge::pixelShader.stages_4[0];
    }
    void TearDown() override
    {
        lle::ge::pixelShader.stages_4[0] = savedRunner;
        CoreTest::TearDown();
    }

    static uint32_t pixelBytes(uint32_t format) { return format == lle::ge::FPF_8888 ? 4 : 2; }
    uint32_t groupBytes() const { return 4 * pixelBytes(format); }

    // The group at the end of both images, holding the given destination pixels and depths.
    void placeGroup(uint32_t format, const uint32_t (&pixels)[4], const uint16_t (&depths)[4])
    {
        colorPage.fillCanaries();
        depthPage.fillCanaries();
        this->format = format;
        colorCursor = colorPage.tail(groupBytes());
        depthCursor = depthPage.tail(8);
        for (int i = 0; i < 4; ++i) {
            std::memcpy(colorCursor + i * pixelBytes(format), &pixels[i], pixelBytes(format));
            std::memcpy(depthCursor + 2 * i, &depths[i], 2);
        }
    }
    uint32_t pixel(int i) const
    {
        uint32_t value = 0;
        std::memcpy(&value, colorCursor + i * pixelBytes(format), pixelBytes(format));
        return value;
    }
    uint16_t depth(int i) const
    {
        uint16_t value;
        std::memcpy(&value, depthCursor + 2 * i, 2);
        return value;
    }
    void expectCursorsAdvanced(const lle::ge::PixelShaderState_4& pixels) const
    {
        EXPECT_EQ(pixels.colorCursor, colorCursor + groupBytes());
        EXPECT_EQ(pixels.depthCursor, depthCursor + 8);
    }
    void expectNothingOutsideGroup() const
    {
        EXPECT_EQ(colorPage.changedOutsideTail(groupBytes()), -1);
        EXPECT_EQ(depthPage.changedOutsideTail(8), -1);
    }

    GuardedPage colorPage, depthPage;
    uint32_t format = 0;
    uint8_t* colorCursor = nullptr;
    uint8_t* depthCursor = nullptr;

private:
    lle::ge::Stage_4 savedRunner = nullptr;
};
