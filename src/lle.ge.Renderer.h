// The rendering driver: carries one primitive from the command processor to the rasterizers, at once on the
// calling thread or, for a large primitive, on the host's render threads by row masks.
#pragma once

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

    bool asyncRendering = false;
    uint32_t prim = 0;
    uint64_t index_count = 0;  // 0: nothing pending
    Rasterizer* rasterizer = nullptr;

private:
    void addDirtyArea() const;
    // Whether the images are still those the primitive was prepared for.
    bool imagesPrepared() const;

    uint32_t frameGeneration = 0;  // the images' generations when the primitive was prepared
    uint32_t depthGeneration = 0;
};

} // namespace lle::ge
