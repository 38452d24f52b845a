// The load-time objects, defined in one place so that they are built in this order and destroyed in reverse.
#include "lle.ge.Core.h"
#include "lle.ge.DepthBuffer.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.InterpretedPixelShader.h"
#include "lle.ge.Renderer.h"
#include "lle.ge.ScaledVram.h"
#include "lle.ge.TextureCache.h"
#include "lle.ge.VertexDecoder.h"
#include "lle.ge.VertexClipper.h"
#include "lle.ge.h"
#include "os_Clock.h"
#include "temvo.NativeUtils.h"
#include "temvo.log.h"

namespace temvo::log {
NullImplementation null_instance;
Category emu("emu", "Emulation", 0);
Category hal("hal", "Hardware Abstract Layout", 0);
Category lle("lle", "Low Level Emulation", 0);
Category hle("hle", "High Level Emulation", 0);
Category ge("ge", "PSP GE", 1);
} // namespace temvo::log

ext::lru_cache<unsigned int, lle::ge::VertexDecoder> lle::ge::VertexDecoder::cache(64);

namespace lle::ge {
FrameBuffer frameBuffer;
DepthBuffer depthBuffer;
InterpretedPixelShader pixelShader;
Renderer renderer;
TextureCache textureCache;
VertexClipper vertexClipper;
ScaledVram vram;
} // namespace lle::ge

// Last of the engine objects: its reset reaches the log and the engine state.
std::unique_ptr<lle::ge::Core> NativeUtils::ge = NativeUtils::newCore();

os_Clock os_Clock::m_instance(0);
