package temvo.soak;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Random;
import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeUtils;
import temvo.host.ListWriter;
import temvo.host.RenderThreads;

/**
 * A game that renders to a texture every frame, to time the library's large blocks: each frame draws a textured
 * sprite into a render target in video memory, then covers the screen with a sprite textured from that target,
 * and fetches the enlarged screen. Each frame thus switches the frame and depth buffers to the target and back,
 * so the library frees and takes the images of both (about 19 MB at scale 4) and the target's enlarged texture.
 * Prints the time a frame and the process's minor page faults over the frames (not the start-up before them).
 *
 * {@code RenderToTexture scale [frames] [raw|callbacks] [target side]}: 300 frames and a 256 x 256 target unless
 * given; with raw the library reads emulated memory through the raw pointer, otherwise through the callbacks.
 */
public final class RenderToTexture {
    private static final int LIST = 0x08810000;
    private static final int VERTICES = 0x08910000;
    private static final int TEXTURE = 0x08C00000;                   // 256 x 256 texels of random 8-8-8-8
    private static final int FRAME = 0x04000000, DEPTH = 0x04088000; // the screen and the depth buffer
    private static final int TARGET = 0x04100000;                    // the render target, after the depth buffer
    private static final int WIDTH = 480, HEIGHT = 272, BUFFER_WIDTH = 512;
    private static final int FORMAT_8888 = 3;

    private RenderToTexture() {}

    /** A sprite from (0, 0) to (x1, y1) showing the whole square 8-8-8-8 texture at address, bilinear. */
    private static void texturedSprite(ListWriter list, int address, int bufferWidth, int sizeLog2, int x1, int y1) {
        list.command(0x1E, 1);                                        // TME
        list.command(0xA0, address & 0xFFFFFF);                       // TBP0
        list.command(0xA8, (address >>> 24) << 16 | bufferWidth);     // TBW0
        list.command(0xB8, sizeLog2 << 8 | sizeLog2);                 // TSIZE0
        list.command(0xC2, 0);                                        // TMODE: not swizzled
        list.command(0xC3, FORMAT_8888);                              // TPF
        list.command(0xC6, 0x101);                                    // TFILTER bilinear
        list.command(0xC7, 0x101);                                    // TWRAP clamp
        list.command(0xC9, 0x100);                                    // TFUNC modulate, RGBA
        list.command(0xCB, 0);                                        // TFLUSH
        list.vertex(0, 0, 0xFFFFFFFF, 0, 0);
        list.vertex(1 << sizeLog2, 1 << sizeLog2, 0xFFFFFFFF, x1, y1);
        list.prim(6);
    }

    /** Clears a buffer of width x height pixels to a colour. */
    private static void clear(ListWriter list, int frame, int width, int height, int bufferWidth, int color) {
        list.throughScreen(frame, DEPTH, width, height, bufferWidth);
        list.command(0x1E, 0);                                        // TME off
        list.clear(color, width, height);
    }

    /** One frame's list: the target drawn, then the screen textured from it. Returns the stall address. */
    private static int writeFrame(int side, int sideLog2, int frame) {
        ListWriter list = new ListWriter(LIST, VERTICES);
        clear(list, TARGET, side, side, side, 0xFF000000 | frame * 0x010203);
        texturedSprite(list, TEXTURE, 256, 8, side, side);
        clear(list, FRAME, WIDTH, HEIGHT, BUFFER_WIDTH, 0xFF202020);
        texturedSprite(list, TARGET, side, sideLog2, WIDTH, HEIGHT);
        list.command(0x0F, 0);                                        // FINISH
        list.command(0x0C, 0);                                        // END
        return list.end();
    }

    /** The process's minor page faults so far (all its threads): field 10 of /proc/self/stat. */
    private static long minorFaults() throws IOException {
        String stat = Files.readString(Path.of("/proc/self/stat"));
        // The command name in parentheses may hold spaces; the fields after it are plain.
        String[] fields = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
        return Long.parseLong(fields[7]);
    }

    public static void main(String[] args) throws IOException {
        if (args.length < 1) {
            System.err.println("usage: RenderToTexture scale [frames] [raw|callbacks] [target side]");
            System.exit(2);
        }
        int scale = Integer.parseInt(args[0]);
        int frames = args.length > 1 ? Integer.parseInt(args[1]) : 300;
        boolean raw = args.length > 2 && args[2].equals("raw");
        int side = args.length > 3 ? Integer.parseInt(args[3]) : 256;
        int sideLog2 = 31 - Integer.numberOfLeadingZeros(side);

        NativeUtils.loadLibrary();
        NativeUtils.setMemoryUnsafeAddr(raw ? NativeCallbacks.memoryAddress() : 0);
        NativeUtils.initNative();
        NativeUtils.setLogLevel(2);
        NativeUtils.setScreenScale(scale);
        byte[] texels = new byte[256 * 256 * 4];
        new Random(28).nextBytes(texels);
        NativeCallbacks.memory.put(TEXTURE & 0x3FFFFFFF, texels);

        long faults = minorFaults();
        long start = System.nanoTime();
        for (int frame = 0; frame < frames; frame++) {
            RenderThreads.runAtOnce(LIST, writeFrame(side, sideLog2, frame));
            NativeUtils.getScaledScreen(FRAME, BUFFER_WIDTH, HEIGHT, FORMAT_8888);
        }
        double milliseconds = (System.nanoTime() - start) / 1e6;
        System.out.printf("render to texture: scale %d, %d frames, %d x %d target, %s memory: %.2f ms a frame, "
                + "%d minor page faults%n", scale, frames, side, side, raw ? "raw" : "callback",
                milliseconds / frames, minorFaults() - faults);
    }
}
