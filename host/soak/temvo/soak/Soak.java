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
 * A long game in miniature, to watch the process's memory: every frame clears the screen and draws one to four
 * textured sprites, each with a texture of random address, size (16 to 512 texels a side), format and palette mode,
 * some taken from the frame buffer (enlarged at screen scales 2 and 4); the screen scale changes every 500 frames
 * among 1 to 4, a video frame is added every 97 frames, every tenth frame is drawn by three render threads, and the
 * enlarged screen is fetched after every frame as an emulator shows it. Resident memory (VmRSS, and its peak VmHWM)
 * is printed every 1,000 frames and at the end.
 *
 * {@code Soak frames [raw|callbacks] [seed]}: with raw the library reads emulated memory through the raw pointer,
 * otherwise through the callbacks; the same seed draws the same frames.
 */
public final class Soak {
    private static final int LIST = 0x08810000;
    private static final int VERTICES = 0x08910000;
    private static final int PALETTES = 0x08A00000;      // 64 KB of random palette bytes
    private static final int TEXTURES = 0x08C00000;      // 16 MB of random texture bytes
    private static final int TEXTURES_SIZE = 0x01000000;
    private static final int VIDEO_SOURCE = 0x09D00000;
    private static final int FRAME = 0x04000000, DEPTH = 0x04088000, VIDEO = 0x04100000;
    private static final int WIDTH = 480, HEIGHT = 272, BUFFER_WIDTH = 512;
    private static final int VIDEO_LENGTH = BUFFER_WIDTH * HEIGHT * 4;
    private static final int LARGEST_TEXTURE = 512 * 512 * 4;

    private final Random random;
    private ListWriter list;

    private Soak(long seed) {
        random = new Random(seed);
    }

    /** A sprite with the texture's u, v range over a screen rectangle. */
    private void sprite(int u, int v, int x0, int y0, int x1, int y1) {
        list.vertex(0, 0, 0xFFFFFFFF, x0, y0);
        list.vertex(u, v, 0xFFFFFFFF, x1, y1);
        list.prim(6);
    }

    private void fillRandom(int address, int length) {
        byte[] bytes = new byte[length];
        random.nextBytes(bytes);
        NativeCallbacks.memory.put(address & 0x3FFFFFFF, bytes);
    }

    /**
     * Mostly bytes of main memory; also video memory: the frame buffer (at scales 2 and 4 taken enlarged from the
     * scaled video memory, up to 16 MB a texture), the video frame, and the mirrored view.
     */
    private int textureAddress() {
        int kind = random.nextInt(8);
        if (kind < 2) {
            return FRAME;
        }
        if (kind == 2) {
            return VIDEO + 16 * random.nextInt(VIDEO_LENGTH / 16);
        }
        if (kind == 3) {
            return 0x04200000 + 1024 * random.nextInt(0x100000 / 1024);
        }
        return TEXTURES + 16 * random.nextInt((TEXTURES_SIZE - LARGEST_TEXTURE) / 16);
    }

    private void texturedSprite() {
        int address = textureAddress();
        int format = address == FRAME ? 3 : random.nextInt(11);
        // The frame buffer as a texture is the whole screen; other textures are 16 to 512 texels a side.
        int widthLog2 = address == FRAME ? 9 : 4 + random.nextInt(6);
        int heightLog2 = address == FRAME ? 8 + random.nextInt(2) : 4 + random.nextInt(6);
        int bufferWidth = address == FRAME ? BUFFER_WIDTH : 1 << widthLog2;
        list.command(0xA0, address & 0xFFFFFF);                     // TBP0
        list.command(0xA8, (address >>> 24) << 16 | bufferWidth);   // TBW0
        list.command(0xB8, heightLog2 << 8 | widthLog2);            // TSIZE0
        list.command(0xC2, random.nextInt(2) | random.nextInt(2) << 8);  // TMODE: swizzled, palette shared
        list.command(0xC3, format);                                 // TPF
        if (format >= 4 && format <= 7) {
            int palette = PALETTES + 64 * random.nextInt(0x10000 / 64 - 32);
            list.command(0xB0, palette & 0xFFFFFF);                 // CBP
            list.command(0xB1, (palette >>> 24) << 16);             // CBW
            list.command(0xC4, 1 + random.nextInt(32));             // CLOAD
            // CLUT: entry format, shift, mask, start.
            list.command(0xC5, random.nextInt(4) | random.nextInt(32) << 2 | random.nextInt(256) << 8
                    | random.nextInt(32) << 16);
        }
        list.command(0xC6, random.nextInt(2) * 0x101);              // TFILTER nearest or bilinear
        list.command(0xC7, random.nextInt(2) * 0x101);              // TWRAP repeat or clamp
        list.command(0xC9, 0x100 | random.nextInt(5));              // TFUNC
        list.command(0xCB, 0);                                      // TFLUSH
        int x0 = random.nextInt(WIDTH - 8), y0 = random.nextInt(HEIGHT - 8);
        int x1 = x0 + 8 + random.nextInt(WIDTH - x0 - 7), y1 = y0 + 8 + random.nextInt(HEIGHT - y0 - 7);
        sprite(1 << widthLog2, 1 << heightLog2, x0, y0, x1, y1);
    }

    /** Writes one frame's list; returns its end, the stall address. */
    private int writeFrame() {
        list = new ListWriter(LIST, VERTICES);
        list.throughScreen(FRAME, DEPTH, WIDTH, HEIGHT, BUFFER_WIDTH);
        list.command(0xD3, 0x701);                        // CMODE: clear colour, stencil and depth
        list.command(0x1E, 0);                            // TME off
        sprite(0, 0, 0, 0, WIDTH, HEIGHT);
        list.command(0xD3, 0);
        list.command(0x1E, 1);                            // TME
        for (int n = 1 + random.nextInt(4); n > 0; n--) {
            texturedSprite();
        }
        list.command(0x0F, 0);                            // FINISH
        list.command(0x0C, 0);                            // END
        return list.end();
    }

    private static void runList(int stall) {
        NativeUtils.setRendererAsyncRendering(false);
        NativeUtils.setCoreMadr(LIST);
        NativeUtils.setCoreSadr(stall);
        NativeUtils.setCoreCtrlActive();
        while (NativeUtils.coreInterpret()) {
            // drawing commands return to the host; carry on
        }
    }

    /** VmRSS and VmHWM of this process in MB. */
    private static long[] residentMemory() throws IOException {
        long rss = 0, hwm = 0;
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                rss = kilobytes(line) >> 10;
            } else if (line.startsWith("VmHWM:")) {
                hwm = kilobytes(line) >> 10;
            }
        }
        return new long[] {rss, hwm};
    }

    private static void report(String when) throws IOException {
        long[] memory = residentMemory();
        System.out.printf("%s  VmRSS %5d MB  VmHWM %5d MB%n", when, memory[0], memory[1]);
    }

    private static long kilobytes(String line) {
        return Long.parseLong(line.replaceAll("[^0-9]", ""));
    }

    private void run(int frames, boolean raw) throws IOException {
        NativeUtils.loadLibrary();
        NativeUtils.setMemoryUnsafeAddr(raw ? NativeCallbacks.memoryAddress() : 0);
        NativeUtils.initNative();
        NativeUtils.setLogLevel(2);
        fillRandom(PALETTES, 0x10000);
        fillRandom(TEXTURES, TEXTURES_SIZE);
        fillRandom(VIDEO_SOURCE, VIDEO_LENGTH);
        System.out.printf("soak: %d frames, %s memory%n", frames, raw ? "raw" : "callback");
        int scale = 4;
        try (RenderThreads renderThreads = new RenderThreads(3)) {
            for (int frame = 0; frame < frames; frame++) {
                if (frame % 500 == 0) {
                    // Starts at 4, then always another one of the four.
                    scale = frame == 0 ? 4 : 1 + (scale + random.nextInt(3)) % 4;
                    NativeUtils.setScreenScale(scale);
                }
                if (frame % 97 == 96) {
                    NativeUtils.addVideoTexture(VIDEO, VIDEO_SOURCE, VIDEO_LENGTH);
                }
                int stall = writeFrame();
                if (frame % 10 == 9) {
                    renderThreads.run(LIST, stall);
                } else {
                    runList(stall);
                }
                NativeUtils.getScaledScreen(FRAME, BUFFER_WIDTH, HEIGHT, 3);
                if ((frame + 1) % 1000 == 0) {
                    report(String.format("frame %6d  scale %d", frame + 1, scale));
                }
            }
            System.out.printf("%d primitives drawn by the render threads%n", renderThreads.pendingPrimitives());
        }
        report("end");
    }

    public static void main(String[] args) throws IOException {
        if (args.length < 1) {
            System.err.println("usage: Soak frames [raw|callbacks] [seed]");
            System.exit(2);
        }
        int frames = Integer.parseInt(args[0]);
        boolean raw = args.length > 1 && args[1].equals("raw");
        long seed = args.length > 2 ? Long.parseLong(args[2]) : 28;
        new Soak(seed).run(frames, raw);
    }
}
