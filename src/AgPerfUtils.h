// Performance-event bookkeeping. No monitor is ever attached, so events only keep their slots.
#pragma once

// The events that bracket the pipeline stages and the host's phases, by number.
enum AgPerfEvent {
    nvpaDrawPrimitives, nvpaVertexDecoder, nvpaVertexTransformer, nvpaVertexShader, nvpaVertexProjector,
    nvpaRenderer, nvpaRasterizer, nvpaLoadBuffers, nvpaSaveBuffers, nvpaFastClear, nvpaTextureDecoder,
    nvpaTransferCommand, nvpaFrameBufferCopyFromMemory, nvpaFrameBufferCopyToMemory, nvpaDepthBufferCopyFromMemory,
    nvpaDepthBufferCopyToMemory, temvoGeStartList
};

class AgPerfUtils {
public:
    static constexpr int eventCount = 23;
    static const char* const mEventNames[eventCount];

    void startEvent(int) {}
    void stopEvent(int) {}
};

// The monitor instance; nothing creates one.
extern AgPerfUtils* gPerfUtils;

// Brackets an operation with one event.
class AgPerfScope {
public:
    explicit AgPerfScope(int event) : event(event)
    {
        if (gPerfUtils)
            gPerfUtils->startEvent(event);
    }
    ~AgPerfScope() { stop(); }
    AgPerfScope(const AgPerfScope&) = delete;
    AgPerfScope& operator=(const AgPerfScope&) = delete;

    void stop()
    {
        if (stopped)
            return;
        stopped = true;
        if (gPerfUtils)
            gPerfUtils->stopEvent(event);
    }

private:
    int event;
    bool stopped = false;
};
