// Every test starts from the engine as the process loaded it. The engine keeps its state in process-wide records
// that Core::Reset leaves alone (tests, blending, scissor, clear mode, the buffer images, the current texture...),
// so without this a test would see whatever the test before it left, and pass or fail by the order they run in.
// The records are put back before each test's fixture is built: state a test relies on belongs in its SetUp (a
// suite-level set-up would be undone). Check with --gtest_shuffle.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.PixelState.h"
#include "lle.ge.Rasterizer.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.State.h"
#include "lle.ge.Texture.h"
#include "lle.ge.TextureCache.h"
#include "lle.ge.VertexDecoder.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace {

using namespace lle::ge;

// The bytes of plain records, taken before the first test and put back before every test.
class Snapshot {
public:
    template <typename T>
    void keep(T& record)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        saved.push_back({&record, std::vector<uint8_t>(bytes, bytes + sizeof record)});
    }
    void restore() const
    {
        for (const Record& r : saved)
            std::memcpy(r.at, r.bytes.data(), r.bytes.size());
    }

private:
    struct Record {
        void* at;
        std::vector<uint8_t> bytes;
    };
    std::vector<Record> saved;
};

class LoadedEngine : public ::testing::Environment {
public:
    // Before the first test: what loading the library left. Repeated runs (--gtest_repeat) keep that first one.
    void SetUp() override
    {
        if (taken)
            return;
        taken = true;
        keepCore();
        keepRecords();
        vramScale = vram.scale;
    }

    void restore() const
    {
        // The images belong to the previous test's memory: dropped, never written back into the next one's.
        frameBuffer.reset();
        depthBuffer.reset();
        textureCache.clear();
        vram.setScale(vramScale);
        records.restore();
    }

private:
    void keepCore()
    {
        for (uint32_t* reg : {&Core::m_BD400100, &Core::m_BD400104, &Core::m_BD400108, &Core::m_BD40010C,
                              &Core::m_BD400110, &Core::m_BD400114, &Core::m_BD400118, &Core::m_BD40011C,
                              &Core::m_BD400120, &Core::m_BD400124, &Core::m_BD400128, &Core::m_BD400304,
                              &Core::dataCacheLineAddr})
            records.keep(*reg);
        records.keep(Core::m_BD400800);
        records.keep(Core::m_BD400C00);
        records.keep(Core::m_prior_cmd_array);
        records.keep(Core::m_clut);
        records.keep(Core::maxTextureSizeLog2);
        records.keep(Core::doubleTexture2DCoords);
    }
    void keepRecords()
    {
        records.keep(dirty_state_array);
        records.keep(VertexDecoder::current);
        records.keep(texture);
        records.keep(screenScale);
        records.keep(dumpFrames);
        records.keep(dumpTextures);
        records.keep(renderer.asyncRendering);
        records.keep(temvo::log::instance);
        records.keep(temvo::log::ge.level);

        records.keep(vertex_type);
        records.keep(through_mode);
        records.keep(lighting);
        records.keep(viewport);
        records.keep(screen);
        records.keep(region_area);
        records.keep(scissor_area);
        records.keep(texture_map);
        records.keep(texture_function);
        records.keep(uv_mapping);
        records.keep(frame_buffer);
        records.keep(clear_mode);
        records.keep(color_test);
        records.keep(alpha_test);
        records.keep(stencil_test);
        records.keep(depth_test);
        records.keep(depth_range);
        records.keep(alpha_blending);
        records.keep(fog);
        records.keep(masking);
        records.keep(patch);
        records.keep(bounding_box);

        records.keep(depth_range_8);
        records.keep(alpha_test_8);
        records.keep(stencil_test_8);
        records.keep(alpha_blending_8);
        records.keep(masking_8);
        records.keep(fog_8);
        records.keep(dithering_8);
        records.keep(draw_area);
        records.keep(dirty_area);
        records.keep(dirtyAreaShared);
        records.keep(fast_rectangle);
    }

    Snapshot records;
    bool taken = false;
    int vramScale = 0;
};

class RestoreBeforeEachTest : public ::testing::EmptyTestEventListener {
public:
    explicit RestoreBeforeEachTest(const LoadedEngine& engine) : engine(engine) {}
    void OnTestStart(const ::testing::TestInfo&) override { engine.restore(); }

private:
    const LoadedEngine& engine;
};

// Both owned by GoogleTest from here on.
const bool registered = [] {
    auto* engine = new LoadedEngine;
    ::testing::AddGlobalTestEnvironment(engine);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RestoreBeforeEachTest(*engine));
    return true;
}();

} // namespace
