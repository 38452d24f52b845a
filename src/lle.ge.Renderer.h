// The rendering driver: carries one primitive from the command processor to the rasterizers, at once on the
// calling thread or, for a large primitive, on the host's render threads by row masks.
#pragma once

#include <atomic>
#include <cstdint>

namespace lle::ge {

class Rasterizer;

// Points, lines and line strips: always drawn on the thread that hands the primitive over.
bool isNonAsyncPrimitive(unsigned int prim);
// Whether the primitive is drawn at once rather than left to the host's render threads.
bool isNonAsyncRendering(unsigned int prim);

class Renderer {
public:
    Renderer();
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws the primitive whose vertex numbers are the first count entries of the index list, or leaves it
    // pending for the host's render threads (index_count non-zero on return).
    void Render(unsigned int prim, unsigned long long count);
    void Prepare(unsigned int prim, unsigned long long count);
    // Walks the current primitive, drawing the rows y whose bit y mod 32 is set in lineMask.
    void Render(unsigned int lineMask);
    // Ends a pending primitive: its dirty area reaches the images.
    void Terminate();
    // For a host that goes on without drawing or ending a pending primitive: draws on the calling thread the rows
    // that no render pass drew, and ends it. Nothing when nothing is pending.
    void DrawLeftPending();

    bool asyncRendering = false;
    uint32_t prim = 0;
    uint64_t index_count = 0;  // 0: nothing pending
    Rasterizer* rasterizer = nullptr;

private:
    // Clips a pending primitive's triangles once, for all its render passes.
    void clipAhead();
    void addDirtyArea() const;
    // Whether the images are still those the primitive was prepared for.
    bool imagesPrepared() const;

    uint32_t frameGeneration = 0;  // the images' generations when the primitive was prepared
    uint32_t depthGeneration = 0;
    bool clippedAhead = false;          // the pending primitive's triangles are clipped: passes reuse the numbers
    int32_t clippedFrom = 0;            // the clipper's counter before they were
    std::atomic<uint32_t> drawnRows{0}; // the rows the render passes of the pending primitive drew, as a mask
};

} // namespace lle::ge
