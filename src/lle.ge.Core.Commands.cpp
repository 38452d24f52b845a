// The state command handler: applies one command word to the registers and rendering-state records, skips
// words that repeat, and raises the dirty bits by which later stages learn what to rebuild.
#include <array>
#include <bit>

#include "lle.ge.Core.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

namespace {

using Apply = void (*)(Core& core, uint32_t cmd, uint32_t word, uint32_t address);

// One entry per command number; Interpret reads apply, then repeat and slot for the repeat test,
// then dirty for the bits it raises once the word has been applied.
struct Handler {
    Apply apply = nullptr;  // null: the command has no handler
    uint64_t dirty = 0;     // dirty_state_array bits raised once applied
    uint8_t slot = 0;       // the m_prior_cmd_array slot of the repeat test
    bool repeat = false;    // a word equal to the slot's is skipped
};

// Turns a dirty-bit index into a 64-bit mask, so the table can OR several bits into one dirty
// value.
constexpr uint64_t bit(unsigned n) { return uint64_t(1) << n; }

// Only bit 0 counts; the rest of the word is ignored.
uint8_t flag(uint32_t word) { return word & 1; }

// Scales one byte of the word to 0..1, e.g. 0x80 gives 128/255, about 0.502.
float colorChannel(uint32_t word, unsigned shift) { return float((word >> shift) & 0xFF) / 255.0f; }

// Red from bits 0-7, green from 8-15, blue from 16-23; bits 24-31 are dropped, and rgb must hold
// three floats.
void setColor(float* rgb, uint32_t word)
{
    rgb[0] = colorChannel(word, 0);
    rgb[1] = colorChannel(word, 8);
    rgb[2] = colorChannel(word, 16);
}

// x from bits 0-9 and y from bits 10-19, each 0..1023: word 0x43DDF gives x = 0x1DF = 479 and y =
// 0x10F = 271.
void setArea(int32_t& x, int32_t& y, uint32_t word)
{
    x = int32_t(word & 0x3FF);
    y = int32_t((word >> 10) & 0x3FF);
}

// A reference or a mask of bits 8-15 or 16-23 moved to bits 24-31, where the pixel stages keep alpha and stencil.
uint32_t highByte(uint32_t word, unsigned shift) { return ((word >> shift) & 0xFF) << 24; }

// Vertex and index addresses: relative to the offset address, inside the 30-bit address space.
uint32_t dataAddress(uint32_t word, uint32_t base) { return (((word & 0xFFFFFF) | base) + Core::m_BD400120) & 0x3FFFFFFF; }

// A non-null handler that changes nothing, so Interpret still counts the command as known and
// still raises its dirty bits.
void ignore(Core&, uint32_t, uint32_t, uint32_t) {}

// record is a global state object bound at compile time and member a pointer to one of its fields,
// so each command gets its own instantiation with no runtime lookup; the templates below work the
// same way.
template <auto& record, auto member>
void setFlag(Core&, uint32_t, uint32_t word, uint32_t)
{
    record.*member = flag(word);
}

template <auto& record, auto member>
void setGeFloat(Core&, uint32_t, uint32_t word, uint32_t)
{
    record.*member = geFloat(word);
}

// Keeps the 24 parameter bits of the word unchanged.
template <auto& record, auto member>
void setPacked(Core&, uint32_t, uint32_t word, uint32_t)
{
    record.*member = word & 0xFFFFFF;
}

template <auto& record, auto member>
void setColorOf(Core&, uint32_t, uint32_t word, uint32_t)
{
    setColor(record.*member, word);
}

template <auto& record, auto member>
void setAlphaOf(Core&, uint32_t, uint32_t word, uint32_t)
{
    record.*member = colorChannel(word, 0);
}

// LX0 ... LZ3, LDX0 ... LDZ3, LKA0 ... LKC3: three commands per light, one per component.
template <float (LightState::*vector)[4], uint32_t first, bool invalidates>
void setLightComponent(Core&, uint32_t cmd, uint32_t word, uint32_t)
{
    // Components come in consecutive triples per light: the offset from first divided by 3 picks
    // the light and the remainder the component, so first + 4 is light 1, component 1.
    LightState& light = lighting.lights[(cmd - first) / 3];
    (light.*vector)[(cmd - first) % 3] = geFloat(word);
    // Position and direction clear the light's transformed flag; attenuation leaves it set.
    if constexpr (invalidates)
        light.transformed = 0;
}

void setLightColor(Core&, uint32_t cmd, uint32_t word, uint32_t)
{
    // The same triple rule for colours: CMD_LAC0 + 5 is light 1, remainder 2, the specular colour.
    static constexpr float (LightState::*colors[3])[4] = {&LightState::ambientColor, &LightState::diffuseColor,
                                                     &LightState::specularColor};
    setColor(lighting.lights[(cmd - CMD_LAC0) / 3].*colors[(cmd - CMD_LAC0) % 3], word);
}

void setLightEnable(Core&, uint32_t cmd, uint32_t word, uint32_t)
{
    // One enable command per light, LE0 to LE3.
    LightState& light = lighting.lights[cmd - CMD_LE0];
    light.enable = flag(word);
    light.transformed = 0;
}

void setLightType(Core&, uint32_t cmd, uint32_t word, uint32_t)
{
    LightState& light = lighting.lights[cmd - CMD_LTYPE0];
    // The two fields come from bits 0-1 and bits 8-9.
    light.kind = word & 3;
    light.type = (word >> 8) & 3;
    light.transformed = 0;
}

// LKS0-LKS3, LKO0-LKO3: one command per light.
template <float LightState::*field, uint32_t first>
void setLightScalar(Core&, uint32_t cmd, uint32_t word, uint32_t)
{
    lighting.lights[cmd - first].*field = geFloat(word);
}

// The address is computed once, from the base and offset in force now; a later BASE or OFFSET does
// not move an address already set.
void setVertexAddress(Core& core, uint32_t, uint32_t word, uint32_t) { Core::m_BD400118 = dataAddress(word, core.base); }

void setIndexAddress(Core& core, uint32_t, uint32_t word, uint32_t) { Core::m_BD40011C = dataAddress(word, core.base); }

// Word bits 16-23 become address bits 24-31: word 0x0A0000 gives base 0x0A000000.
void setBase(Core& core, uint32_t, uint32_t word, uint32_t) { core.base = (word << 8) & 0xFF000000; }

// The 24 parameter bits move up by 8: word 0x000100 gives offset 0x10000.
void setOffset(Core&, uint32_t, uint32_t word, uint32_t) { Core::m_BD400120 = word << 8; }

// The offset becomes the address of this command word itself, so later data addresses count from
// the list's own position.
void setOrigin(Core&, uint32_t, uint32_t, uint32_t address) { Core::m_BD400120 = address; }

void setRegion1(Core&, uint32_t, uint32_t word, uint32_t) { setArea(region_area.x0, region_area.y0, word); }

void setRegion2(Core&, uint32_t, uint32_t word, uint32_t)
{
    setArea(region_area.x1, region_area.y1, word);
    GE_LOG(5, "Region (%d, %d) - (%d, %d)", region_area.x0, region_area.y0, region_area.x1, region_area.y1);
}

void setScissor1(Core&, uint32_t, uint32_t word, uint32_t) { setArea(scissor_area.x0, scissor_area.y0, word); }

void setScissor2(Core&, uint32_t, uint32_t word, uint32_t)
{
    setArea(scissor_area.x1, scissor_area.y1, word);
    GE_LOG(5, "Scissor (%d, %d) - (%d, %d)", scissor_area.x0, scissor_area.y0, scissor_area.x1, scissor_area.y1);
}

void setOffsetX(Core&, uint32_t, uint32_t word, uint32_t) { screen.offsetX = word & 0xFFFF; }

void setOffsetY(Core&, uint32_t, uint32_t word, uint32_t) { screen.offsetY = word & 0xFFFF; }

// The sign bit of 1.0 taken from bit 0.
void setNormalReverse(Core&, uint32_t, uint32_t word, uint32_t)
{
    // 0x3F800000 is 1.0f, so bit 0 clear gives 1.0f and bit 0 set gives -1.0f.
    lighting.normalReverse = std::bit_cast<float>(0x3F800000u | (word & 1) << 31);
}

void setMaterialFlags(Core&, uint32_t, uint32_t word, uint32_t) { lighting.materialFlags = word & 7; }

void setLightMode(Core&, uint32_t, uint32_t word, uint32_t) { lighting.lightMode = word & 1; }

void setTextureMap(Core&, uint32_t, uint32_t word, uint32_t)
{
    texture_map.mapMode = TextureMapMode(word & 3);
    texture_map.projectionMode = TextureProjectionMode((word >> 8) & 3);
}

void setTextureFunction(Core&, uint32_t, uint32_t word, uint32_t)
{
    // Function from bits 0-2, alpha use from bit 8, colour doubling from bit 16.
    texture_function.function = TextureFunction(word & 7);
    texture_function.colorDoubled = (word >> 16) & 1;
    texture_function.alphaIsUsed = (word >> 8) & 1;
}

void setFrameBufferFormat(Core&, uint32_t, uint32_t word, uint32_t) { frame_buffer.psm = Fpf(word & 3); }

void setClearMode(Core&, uint32_t, uint32_t word, uint32_t)
{
    // The four fields, in declaration order, take bits 0, 8, 9 and 10 of the word.
    clear_mode = {flag(word), uint8_t((word >> 8) & 1), uint8_t((word >> 9) & 1), uint8_t((word >> 10) & 1)};
}

// Only the low 16 bits are kept.
void setMinZ(Core&, uint32_t, uint32_t word, uint32_t) { depth_range.min = uint16_t(word); }

void setMaxZ(Core&, uint32_t, uint32_t word, uint32_t) { depth_range.max = uint16_t(word); }

void setColorTest(Core&, uint32_t, uint32_t word, uint32_t) { color_test.function = Ctest(word & 3); }

void setAlphaTest(Core&, uint32_t, uint32_t word, uint32_t)
{
    alpha_test.function = Atest(word & 7);
    // Reference from bits 8-15 and mask from bits 16-23, both moved to the top byte.
    alpha_test.ref = highByte(word, 8);
    alpha_test.mask = highByte(word, 16);
}

void setStencilTest(Core&, uint32_t, uint32_t word, uint32_t)
{
    stencil_test.function = Stest(word & 7);
    stencil_test.ref = highByte(word, 8);
    stencil_test.mask = highByte(word, 16);
}

void setStencilOperations(Core&, uint32_t, uint32_t word, uint32_t)
{
    // Three 3-bit operations at bits 0, 8 and 16.
    stencil_test.sfail = StencilOperation(word & 7);
    stencil_test.zfail = StencilOperation((word >> 8) & 7);
    stencil_test.zpass = StencilOperation((word >> 16) & 7);
}

void setDepthTest(Core&, uint32_t, uint32_t word, uint32_t) { depth_test.function = Ztest(word & 7); }

void setBlend(Core&, uint32_t, uint32_t word, uint32_t)
{
    // Source factor from bits 0-3, destination factor from bits 4-7, equation from bits 8-10.
    alpha_blending.blendS = BlendS(word & 0xF);
    alpha_blending.blendD = BlendD((word >> 4) & 0xF);
    alpha_blending.equation = Blend((word >> 8) & 7);
}

// The pixel mask comes in two parts, each command replacing only its own.
void setPixelMask1(Core&, uint32_t, uint32_t word, uint32_t)
{
    // PMSK1 replaces the low 24 bits and PMSK2 the top byte with word bits 0-7, in either order:
    // 0x123456 and 0x78 give 0x78123456.
    masking.pixelMask = (masking.pixelMask & 0xFF000000) | (word & 0xFFFFFF);
}

void setPixelMask2(Core&, uint32_t, uint32_t word, uint32_t)
{
    masking.pixelMask = (masking.pixelMask & 0xFFFFFF) | (word << 24);
}

// Commands 0x00-0xEE; higher numbers have no handler.
constexpr auto handlers = [] {
    // Value-initialised entries have a null apply, so any number not filled in below is an unknown
    // command.
    std::array<Handler, 0xEF> table{};
    // Registers handlers that run on every word; the slot is filled but never read while repeat is
    // false.
    auto always = [&](uint32_t first, uint32_t last, Apply apply, uint64_t dirty = 0) {
        for (uint32_t cmd = first; cmd <= last; ++cmd)
            table[cmd] = {apply, dirty, uint8_t(cmd), false};
    };
    // Registers handlers skipped when the word equals the last one stored in their slot, which is
    // their own number unless overwritten after the call.
    auto unlessRepeated = [&](uint32_t first, uint32_t last, Apply apply, uint64_t dirty = 0) {
        for (uint32_t cmd = first; cmd <= last; ++cmd)
            table[cmd] = {apply, dirty, uint8_t(cmd), true};
    };
    // A handler's dirty value is an OR of these masks; zero means applying raises nothing.
    const uint64_t texture = bit(DIRTY_TEXTURE);
    const uint64_t areas = bit(DIRTY_DRAWING_AREAS);
    const uint64_t buffers = bit(DIRTY_FRAME_BUFFER) | bit(DIRTY_DEPTH_BUFFER);
    const uint64_t lights = bit(DIRTY_LIGHTS);
    const uint64_t mapping = bit(DIRTY_TEXTURE_MAPPING);
    const uint64_t pixel = bit(DIRTY_PIXEL_STATE);  // what the pixel-pipeline preparation reads

    // Their words are read where they are used, or not at all.
    for (uint32_t cmd : {CMD_NOP, CMD_CLE, CMD_BCE, CMD_TME, CMD_AAE, CMD_PCE, CMD_DIVIDE, CMD_PPM, CMD_PFACE,
                         CMD_SHADE, CMD_CULL, CMD_TSHADE, CMD_TLEVEL, CMD_TEC, CMD_TFLUSH, CMD_TSYNC, CMD_TSLOPE,
                         CMD_XPOS1, CMD_XPOS2, CMD_XSIZE})
        always(cmd, cmd, ignore);
    // These words are read only by the pixel preparation, so their sole effect is the pixel bit,
    // which Interpret raises only when the word differs from the last one seen for that command.
    for (uint32_t cmd : {CMD_DTE, CMD_LOE, CMD_LOP, CMD_TFILTER, CMD_TWRAP})
        always(cmd, cmd, ignore, pixel);
    always(CMD_WEIGHT0, CMD_WEIGHT7, ignore);
    always(CMD_XBP1, CMD_XBW2, ignore);
    always(CMD_DITH1, CMD_DITH4, ignore);

    // Never skipped as repeats: the same VADR or IADR word gives a new address when BASE or the
    // offset changed in between.
    always(CMD_VADR, CMD_VADR, setVertexAddress);
    always(CMD_IADR, CMD_IADR, setIndexAddress);
    always(CMD_BASE, CMD_BASE, setBase);
    always(CMD_OFFSET, CMD_OFFSET, setOffset);
    always(CMD_ORIGIN, CMD_ORIGIN, setOrigin);

    // The lambda adapts setVertexType to the handler signature, passing only the word.
    unlessRepeated(CMD_VTYPE, CMD_VTYPE, [](Core&, uint32_t, uint32_t word, uint32_t) { setVertexType(word); },
                   bit(DIRTY_VERTEX_TYPE) | pixel);
    unlessRepeated(CMD_REGION1, CMD_REGION1, setRegion1, areas);
    // LoadBuffers sizes both buffer images from the region's second corner, so REGION2 also marks
    // both buffers dirty.
    unlessRepeated(CMD_REGION2, CMD_REGION2, setRegion2, areas | buffers);
    unlessRepeated(CMD_LTE, CMD_LTE, setFlag<lighting, &Lighting::enable>, pixel);
    unlessRepeated(CMD_LE0, CMD_LE3, setLightEnable, lights);
    // Enables run on every word, but with pixel as their only bit they fall under Interpret's
    // last-word test.
    always(CMD_FGE, CMD_FGE, setFlag<fog, &Fog::enable>, pixel);
    always(CMD_ABE, CMD_ABE, setFlag<alpha_blending, &AlphaBlending::enable>, pixel);
    always(CMD_ATE, CMD_ATE, setFlag<alpha_test, &AlphaTest::enable>, pixel);
    always(CMD_ZTE, CMD_ZTE, setFlag<depth_test, &DepthTest::enable>, pixel);
    always(CMD_STE, CMD_STE, setFlag<stencil_test, &StencilTest::enable>, pixel);
    always(CMD_CTE, CMD_CTE, setFlag<color_test, &ColorTest::enable>, pixel);

    // The viewport words are only stored; no dirty bit is raised for them.
    unlessRepeated(CMD_SX, CMD_SX, setGeFloat<viewport, &Viewport::sx>);
    unlessRepeated(CMD_SY, CMD_SY, setGeFloat<viewport, &Viewport::sy>);
    unlessRepeated(CMD_SZ, CMD_SZ, setGeFloat<viewport, &Viewport::sz>);
    unlessRepeated(CMD_TX, CMD_TX, setGeFloat<viewport, &Viewport::tx>);
    unlessRepeated(CMD_TY, CMD_TY, setGeFloat<viewport, &Viewport::ty>);
    unlessRepeated(CMD_TZ, CMD_TZ, setGeFloat<viewport, &Viewport::tz>);
    unlessRepeated(CMD_SU, CMD_SU, setGeFloat<uv_mapping, &UvMapping::su>, mapping);
    unlessRepeated(CMD_SV, CMD_SV, setGeFloat<uv_mapping, &UvMapping::sv>, mapping);
    unlessRepeated(CMD_TU, CMD_TU, setGeFloat<uv_mapping, &UvMapping::tu>, mapping);
    unlessRepeated(CMD_TV, CMD_TV, setGeFloat<uv_mapping, &UvMapping::tv>, mapping);
    unlessRepeated(CMD_OFFSETX, CMD_OFFSETX, setOffsetX);
    unlessRepeated(CMD_OFFSETY, CMD_OFFSETY, setOffsetY);

    unlessRepeated(CMD_NREV, CMD_NREV, setNormalReverse);
    unlessRepeated(CMD_MATERIAL, CMD_MATERIAL, setMaterialFlags);
    unlessRepeated(CMD_MEC, CMD_MEC, setColorOf<lighting, &Lighting::materialEmissive>);
    unlessRepeated(CMD_MAC, CMD_MAC, setColorOf<lighting, &Lighting::materialAmbient>);
    unlessRepeated(CMD_MDC, CMD_MDC, setColorOf<lighting, &Lighting::materialDiffuse>);
    unlessRepeated(CMD_MSC, CMD_MSC, setColorOf<lighting, &Lighting::materialSpecular>);
    unlessRepeated(CMD_MAA, CMD_MAA, setAlphaOf<lighting, &Lighting::materialAmbientAlpha>);
    // MAA is compared with, and stores into, the slot of MAC, so the two share one remembered
    // word.
    table[CMD_MAA].slot = CMD_MAC;
    unlessRepeated(CMD_MK, CMD_MK, setGeFloat<lighting, &Lighting::specularPower>);
    unlessRepeated(CMD_AC, CMD_AC, setColorOf<lighting, &Lighting::ambient>);
    unlessRepeated(CMD_AA, CMD_AA, setAlphaOf<lighting, &Lighting::ambientAlpha>);
    // The light mode is read both by the lighting stage and by the pixel preparation.
    unlessRepeated(CMD_LMODE, CMD_LMODE, setLightMode, lights | pixel);
    unlessRepeated(CMD_LTYPE0, CMD_LTYPE3, setLightType, lights);
    // Position and direction pass true so a change clears the light's transformed flag;
    // attenuation passes false.
    unlessRepeated(CMD_LX0, CMD_LZ3, setLightComponent<&LightState::position, CMD_LX0, true>);
    unlessRepeated(CMD_LDX0, CMD_LDZ3, setLightComponent<&LightState::direction, CMD_LDX0, true>);
    unlessRepeated(CMD_LKA0, CMD_LKC3, setLightComponent<&LightState::attenuation, CMD_LKA0, false>);
    unlessRepeated(CMD_LKS0, CMD_LKS3, setLightScalar<&LightState::spotExponent, CMD_LKS0>);
    unlessRepeated(CMD_LKO0, CMD_LKO3, setLightScalar<&LightState::spotCutoff, CMD_LKO0>);
    unlessRepeated(CMD_LAC0, CMD_LSC3, setLightColor);

    // Buffer and texture words are read by the stage that the dirty bit sends back to work.
    unlessRepeated(CMD_FBP, CMD_FBW, ignore, bit(DIRTY_FRAME_BUFFER));
    // All commands from ZBP to ZBW mark only the depth buffer dirty; LoadBuffers reads their words
    // from the register array.
    unlessRepeated(CMD_ZBP, CMD_ZBW, ignore, bit(DIRTY_DEPTH_BUFFER));
    unlessRepeated(CMD_TBP0, CMD_TBP7, ignore, texture);
    unlessRepeated(CMD_TBW0, CMD_TBW7, ignore, texture);
    unlessRepeated(CMD_CBP, CMD_CBW, ignore, texture);
    // CBW is compared with, and stores into, the slot of CBP.
    table[CMD_CBW].slot = CMD_CBP;
    unlessRepeated(CMD_TSIZE0, CMD_TSIZE7, ignore, texture);
    unlessRepeated(CMD_TMAP, CMD_TMAP, setTextureMap, mapping);
    unlessRepeated(CMD_TMODE, CMD_TPF, ignore, texture);
    unlessRepeated(CMD_CLUT, CMD_CLUT, ignore, texture);
    unlessRepeated(CMD_TFUNC, CMD_TFUNC, setTextureFunction, pixel);
    // Fog words always run, but with only the pixel bit they meet the last-word test.
    always(CMD_FOG1, CMD_FOG1, setGeFloat<fog, &Fog::end>, pixel);
    always(CMD_FOG2, CMD_FOG2, setGeFloat<fog, &Fog::scale>, pixel);
    always(CMD_FC, CMD_FC, setPacked<fog, &Fog::color>, pixel);

    // LoadBuffers hands frame_buffer.psm to setFrameBuffer, so a format change also marks the
    // frame buffer dirty.
    unlessRepeated(CMD_FPF, CMD_FPF, setFrameBufferFormat, bit(DIRTY_FRAME_BUFFER) | pixel);
    // With bits besides pixel, CMODE misses the last-word test and raises all three masks on every
    // word.
    always(CMD_CMODE, CMD_CMODE, setClearMode, areas | mapping | pixel);
    unlessRepeated(CMD_SCISSOR1, CMD_SCISSOR1, setScissor1, areas);
    // As with REGION2, the scissor's second corner sizes the buffer images.
    unlessRepeated(CMD_SCISSOR2, CMD_SCISSOR2, setScissor2, areas | buffers);
    unlessRepeated(CMD_MINZ, CMD_MINZ, setMinZ, pixel);
    unlessRepeated(CMD_MAXZ, CMD_MAXZ, setMaxZ, pixel);
    always(CMD_CTEST, CMD_CTEST, setColorTest, pixel);
    always(CMD_CREF, CMD_CREF, setPacked<color_test, &ColorTest::ref>, pixel);
    always(CMD_CMSK, CMD_CMSK, setPacked<color_test, &ColorTest::mask>, pixel);
    always(CMD_ATEST, CMD_ATEST, setAlphaTest, pixel);
    always(CMD_STEST, CMD_STEST, setStencilTest, pixel);
    always(CMD_SOP, CMD_SOP, setStencilOperations, pixel);
    always(CMD_ZTEST, CMD_ZTEST, setDepthTest, pixel);
    always(CMD_BLEND, CMD_BLEND, setBlend, pixel);
    always(CMD_FIXA, CMD_FIXA, setPacked<alpha_blending, &AlphaBlending::fixa>, pixel);
    always(CMD_FIXB, CMD_FIXB, setPacked<alpha_blending, &AlphaBlending::fixb>, pixel);
    always(CMD_ZMSK, CMD_ZMSK, setFlag<masking, &Masking::depthMask>, pixel);
    always(CMD_PMSK1, CMD_PMSK1, setPixelMask1, pixel);
    always(CMD_PMSK2, CMD_PMSK2, setPixelMask2, pixel);
    return table;
}();

// Kept out of line and cold so the formatting stays off Interpret's usual path; cmd & 0xFF keeps
// the name index below 256.
[[gnu::cold, gnu::noinline]] void traceUnknown(uint32_t cmd, uint32_t word, uint32_t address)
{
    temvo::log::ge.Logf(3, "GE[%02X]: %08X - %-8s(0x%08X) unknown command", cmd, address, cmd_name[cmd & 0xFF], word);
}

} // namespace

bool Core::Interpret(uint32_t cmd, uint32_t word, uint32_t address)
{
    // Numbers at or above 0xEF, or without a handler, change no state and raise no dirty bit.
    if (cmd >= handlers.size() || !handlers[cmd].apply) {
        if (temvo::log::ge.Enabled(3))
            traceUnknown(cmd, word, address);
        return false;
    }
    const Handler& handler = handlers[cmd];
    // A skipped repeat returns true without applying the word or raising any bit.
    if (handler.repeat) {
        // The slot can be another command's (MAA uses MAC's, CBW uses CBP's).
        uint32_t& prior = m_prior_cmd_array[handler.slot];
        if (prior == word)
            return true;
        prior = word;
    }
    // Only ORIGIN uses the address of the command word.
    handler.apply(*this, cmd, word, address);
    // Games send their pixel state again before many primitives: a word that changes nothing the preparation reads
    // keeps the prepared pipeline. Commands skipped when repeated have had their test above.
    if (!handler.repeat && handler.dirty == bit(DIRTY_PIXEL_STATE)) {
        // The word has already been applied; applying an equal word again leaves the state as it
        // was, so only raising the bit is skipped.
        uint32_t& last = m_pixel_cmd_array[cmd];
        if (last == word)
            return true;
        last = word;
    }
    // Bits raised here stay set until a later stage tests and clears them, as LoadBuffers does
    // with the buffer bits.
    dirty_state_array.raise(handler.dirty);
    // True whenever the command has a handler, whether it was applied or skipped.
    return true;
}

} // namespace lle::ge
