/*
 * Defines the display names of the 23 event slots, a monitor pointer left null, and exported
 * monitor entry points that each return 0.
 */
#include "AgPerfUtils.h"

// Null at load, and while it stays null AgPerfScope skips startEvent and stopEvent.
AgPerfUtils* gPerfUtils = nullptr;

// Indexed by event number, and the first 17 names follow the order of AgPerfEvent.
const char* const AgPerfUtils::mEventNames[eventCount] = {
    "nvpaDrawPrimitives",
    "nvpaVertexDecoder",
    "nvpaVertexTransformer",
    "nvpaVertexShader",
    "nvpaVertexProjector",
    "nvpaRenderer",
    "nvpaRasterizer",
    "nvpaLoadBuffers",
    "nvpaSaveBuffers",
    "nvpaFastClear",
    "nvpaTextureDecoder",
    "nvpaTransferCommand",
    "nvpaFrameBufferCopyFromMemory",
    "nvpaFrameBufferCopyToMemory",
    "nvpaDepthBufferCopyFromMemory",
    "nvpaDepthBufferCopyToMemory",
    "temvoGeStartList",
    "temvoGeFinishList",
    "temvoGeEnqueueList",
    "temvoGeUpdateStallAddr",
    "temvoGeWaitForList",
    "temvoDisplayWaitVblank",
    "temvoDisplayVblank",
};

// The monitor library's entry points, exported for hosts that look for them; without a monitor they do nothing.
#define AGPM_EXPORT extern "C" __attribute__((visibility("default")))

AGPM_EXPORT int AgPmDestroySourceConnection() { return 0; }
AGPM_EXPORT int AgPmEventEnabled() { return 0; }
AGPM_EXPORT int AgPmEventLoggingEnabled() { return 0; }
AGPM_EXPORT int AgPmSubmitEvent() { return 0; }
