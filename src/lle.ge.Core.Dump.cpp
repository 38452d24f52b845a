// Frame dumps: after each primitive, the visible part of the frame image as a BMP file, for seeing what each
// primitive drew.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "lle.ge.Core.h"
#include "lle.ge.FrameBuffer.h"
#include "lle.ge.Texture.h"
#include "lle.ge.TextureDecoder.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

void dumpFrame()
{
    if (!dumpFrames)
        return;
    static uint32_t frameCount = 0;
    if (!frameBuffer.pixels)
        return; // no image to dump

    const uint32_t s = uint32_t(screenScale);
    const uint32_t address = (Core::m_BD400800[CMD_FBP] & 0xFFFFF0) | 0x04000000;
    const uint32_t bufferWidth = (Core::m_BD400800[CMD_FBW] & 0x7FC) * s;
    const uint32_t width = std::min(frameBuffer.bufferWidth, 480u) * s;
    const uint32_t height = std::min(frameBuffer.height, 272u) * s;
    // Straight from the image, so pixels not yet written back are included; the decoder reads no further than
    // the image's own bytes, which at a larger screen scale are the enlarged ones.
    const auto decoder = std::make_unique<TextureDecoder>();
    const std::unique_ptr<Texture> frame(decoder->decode(frameBuffer.pixels, int(frameBuffer.scaledSize), 0, address,
                                                         0, int(bufferWidth), int(width), int(height), 0, 0,
                                                         TextureFormat(frame_buffer.psm)));
    if (!frame)
        return;

    std::error_code ignored; // a directory that cannot be made shows as a file that cannot be created
    std::filesystem::create_directory("tmp", ignored);
    char path[64];
    std::snprintf(path, sizeof path, "tmp/Image%08X-%d.bmp", address, int(frameCount));
    ++frameCount;
    frame->writeBMP(path, true, stencil_test.enable);
}

} // namespace lle::ge
