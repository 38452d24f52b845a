// Every 4-pixel stage instance keeps to its record: run with the record against an inaccessible page on either
// side, a read or write beyond it faults.
#include <sys/mman.h>
#include <unistd.h>

#include "pixel_fixture.h"

using namespace lle::ge;

namespace {

// Three pages, the outer two inaccessible.
class GuardedPages {
public:
    // The mapping is three system pages; only the middle one is left accessible.
    GuardedPages() : size(size_t(sysconf(_SC_PAGESIZE)))
    {
        // If mmap fails, base stays null. The test asserts on that before any record is placed.
        void* p = mmap(nullptr, 3 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (base) {
            // Only the middle page keeps read and write access, so any byte before base + size, or
            // at base + 2 * size and beyond, faults.
            mprotect(base, size, PROT_NONE);
            mprotect(base + 2 * size, size, PROT_NONE);
        }
    }
    ~GuardedPages()
    {
        if (base)
            munmap(base, 3 * size);
    }
    // A record right after the leading guard page, or right before the trailing one.
    PixelShaderState_4* record(bool atEnd) const
    {
        // With atEnd, the record's last byte is the middle page's last byte; otherwise its first
        // byte is the page's first. Each call value-initialises a fresh record over the same
        // bytes.
        uint8_t* place = atEnd ? base + 2 * size - sizeof(PixelShaderState_4) : base + size;
        return new (place) PixelShaderState_4{};
    }

    const size_t size;
    uint8_t* base = nullptr;
};

std::vector<Stage_4> everyStage_4()
{
    // Null selector results mean no stage is needed, so only non-null stages are collected. The
    // colour pairs from i & 2 and i & 1 cover all four (doubled, secondary) settings.
    std::vector<Stage_4> stages = {FogStage_4, DitheringStage_4};
    auto add = [&](Stage_4 stage) {
        if (stage)
            stages.push_back(stage);
    };
    for (uint32_t i = 0; i < 4; ++i)
        add(selectColorStage_4(i & 2, i & 1));
    for (uint32_t f = 0; f < 8; ++f) {
        add(selectAlphaTestStage_4(f));
        add(selectColorTestStage_4(f));
        add(selectDepthTestStage_4(f, false));
        add(selectDepthTestStage_4(f, true));
        add(selectStencilTestStage_4(f));
        add(selectStencilOperationSFail_4(f));
        add(selectStencilOperationZFail_4(f));
        add(selectStencilOperationZPass_4(f));
    }
    for (uint32_t e = 0; e < 8; ++e)
        for (uint32_t s = 0; s < 11; ++s)
            for (uint32_t d = 0; d < 11; ++d)
                add(selectAlphaBlendingStage_4(e, s, d));
    for (uint32_t op = 0; op < 16; ++op) {
        add(selectLogicalOperationStage_4(op, false));
        add(selectLogicalOperationStage_4(op, true));
    }
    return stages;
}

using PixelRecordBounds = PixelTest;

TEST_F(PixelRecordBounds, FourPixelStagesStayInTheirRecord)
{
    static_assert(sizeof(PixelShaderState_4) % 16 == 0, "a record at the end of a page stays aligned");
    GuardedPages pages;
    ASSERT_NE(pages.base, nullptr);
    // Writing the trailing guard's first byte must kill the process, which proves the protection
    // is active before any stage relies on it.
    EXPECT_DEATH(*reinterpret_cast<volatile uint8_t*>(pages.base + 2 * pages.size) = 1, "") << "the guard holds";
    // The four-pixel stages read lane-replicated state, so updateLaneReplicatedState must follow
    // these commands.
    command(CMD_DTE, 1);
    command(CMD_FGE, 1);
    command(CMD_STE, 1);
    command(CMD_ABE, 1);
    command(CMD_BLEND, 0xAA);
    updateLaneReplicatedState();
    const std::vector<Stage_4> stages = everyStage_4();
    // The total is the sum of the non-null counts per selector family; changing which arguments a
    // selector maps to null changes it.
    EXPECT_EQ(stages.size(), 2u + 3 + 7 + 3 + 15 + 8 + 24 + 366 + 30);
    for (bool atEnd : {false, true}) {
        for (Stage_4 stage : stages) {
            // A fresh record at each end for every stage, with all four draw bits set. An access
            // past either edge of the record hits a guard page and the test dies.
            PixelShaderState_4* pixels = pages.record(atEnd);
            pixels->x = 3;
            pixels->y = 3;
            for (int k = 0; k < 4; ++k) {
                pixels->Cf[k] = 0x80402010u * (k + 1);
                pixels->draw[k] = 0xFFFFFFFF;
            }
            stage(*pixels);
        }
    }
}

} // namespace
