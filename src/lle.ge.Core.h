// The GE register file and the command-processor object.
#pragma once

#include <cstdint>

#include "lle.ge.VertexArrays.h"

namespace lle::ge {

class Core {
public:
    // Control registers, named by hardware address.
    static uint32_t m_BD400100;  // control: bit 0 running, bit 1 last bounding box visible, bits 8-9 call levels
    static uint32_t m_BD400104;  // status; only the host reads and writes it
    static uint32_t m_BD400108;  // list address
    static uint32_t m_BD40010C;  // stall address
    static uint32_t m_BD400110;  // return address, first call level
    static uint32_t m_BD400114;  // return address, second call level
    static uint32_t m_BD400118;  // vertex address
    static uint32_t m_BD40011C;  // index address
    static uint32_t m_BD400120;  // offset address
    static uint32_t m_BD400124;  // offset address saved by the first call level
    static uint32_t m_BD400128;  // offset address saved by the second call level
    static uint32_t m_BD400304;  // interrupt status: bit 0 SIGNAL, bit 1 END, bit 2 FINISH

    static uint32_t m_BD400800[256];  // last word of every command, command number included
    static float m_BD400C00[148];     // bones 0-95, world 96-107, view 108-119, projection 120-135, texture 136-147
    static uint32_t m_prior_cmd_array[256];
    // The last word of each command applied whatever it repeats that only feeds the pixel-pipeline preparation:
    // the same word again leaves the prepared pipeline as it is.
    static uint32_t m_pixel_cmd_array[256];
    static uint8_t m_clut[1024];

    alignas(64) static uint8_t dataCache[64];
    static uint32_t dataCacheLineAddr;  // 0: the line cache is empty

    static int32_t maxTextureSizeLog2;
    static bool doubleTexture2DCoords;

    void Reset();
    void clearDataCache();

    // Runs the display list until the engine stops, stalls or ends (false), or returns true after a command
    // that the host has to see through (drawing, bounding box, transfer, palette load, SYNC, unknown).
    bool Interpret();
    // As Interpret(), but carries out at most `commands` more words, counting them down; false once none are
    // left. Lets a list of unknown origin run without the risk of never ending.
    bool InterpretAtMost(uint32_t& commands);
    // Applies one state command word; false for a command the handler does not know.
    bool Interpret(uint32_t cmd, uint32_t word, uint32_t address);

    // END's write-back: brings the buffer images up to date and into memory, invalidates the texture.
    void onCmdEnd();

    // The drawing commands. Each advances the vertex or index address past the vertices it consumes.
    void DrawPrimitives(unsigned int type, unsigned int count);
    void DrawPatches(unsigned int ucount, unsigned int vcount);
    void DrawPatches(unsigned int ucount, unsigned int vcount, unsigned int uf, unsigned int vf);
    bool TestBBox(unsigned int count);  // true when the box of the next count vertices may be visible
    void DoTransfer(bool pixels32);

    // For a KEEP: puts the vertices the last PRIM left open into records 65534 and 65535 and returns the first
    // carried vertex number and their count (both untouched when nothing is carried).
    void preparePrimKeep(unsigned short& keepFirst, unsigned int& keepCount);

    uint32_t base = 0;
    uint32_t lastPrim = 0;
    uint32_t lastCount = 0;

private:
    // An open vertex of the last PRIM, as it was drawn, so that a BBOX or patch in between cannot change what a
    // KEEP continues.
    struct CarriedVertex {
        RasterizerVertex record;
        float eye[4];   // eye-space position, the fog depth
        float clip[4];  // clip-space position, for near-plane clipping
        bool discarded;
    };
    void carryOpenVertices();

    CarriedVertex carried[2];
    unsigned carriedCount = 0;

    // The vertex stages after decoding, on vertices 0 to n - 1.
    static void transformShadeProject(uint64_t n);
    // Hands the index list to the renderer (near-plane clipping numbers its vertices from n on), then dumps the frame.
    static void render(unsigned int type, uint64_t n, uint64_t indexCount);
    void drawPatches(unsigned int ucount, unsigned int vcount);

    template <bool bounded> bool interpretList(uint32_t& commands);
    bool fetchLine(uint32_t line);
    void loadClut(uint32_t word);
    static void skipVertices(uint32_t count);
};

// Brings the frame-buffer and depth-buffer images in line with the buffer commands.
void LoadBuffers();
// Resolves the texture of the next primitive into lle::ge::texture (null when it has none).
void LoadTexture();
// With frame dumps on, writes the visible part of the frame image to tmp/Image<address>-<n>.bmp.
void dumpFrame();

} // namespace lle::ge
