package temvo.soak;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Random;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeUtils;
import temvo.host.ListWriter;
import temvo.host.RenderThreads;

/**
 * A long game in miniature, to watch the process's memory. Every frame may first draw into an off-screen buffer
 * of random place, size and pixel format in video memory (a render target), then clears the screen and draws one
 * to four textured sprites. Each texture has a random size (16 to 512 texels a side), format and palette mode, and
 * lies at a random address of main memory or video memory, or in the frame buffer or a recent render target: those
 * two were drawn enlarged, so at screen scales 2 and 4 the texture is an enlarged copy, of 4 KB to 16 MB. The
 * screen scale changes every 500 frames, from 4 down to 1 and round again; a video frame of random size is added
 * every 97 frames; every tenth frame is interpreted by one of three host threads in turn, with its large primitives
 * drawn by three render threads; and after every frame the enlarged screen (now and then a render target) is
 * fetched as an emulator shows it. The library thus takes and frees large blocks of widely varying sizes on several
 * threads.
 * Resident memory (VmRSS, and its peak VmHWM) and the time taken are printed every 1,000 frames and at the end.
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
    private static final int VRAM = 0x04000000, VRAM_SIZE = 0x200000;
    private static final int FRAME = VRAM, DEPTH = 0x04088000;
    private static final int WIDTH = 480, HEIGHT = 272, BUFFER_WIDTH = 512;
    private static final int VIDEO_LENGTH = BUFFER_WIDTH * HEIGHT * 4;
    private static final int LARGEST_TEXTURE = 512 * 512 * 4;
    private static final int[] BYTES_PER_PIXEL = {2, 2, 2, 4};  // frame-buffer formats 5-6-5, 5-5-5-1, 4-4-4-4, 8-8-8-8

    /**
     * A texture's buffer: its address, width in pixels a row, height and pixel format. Buffers drawn into have a
     * frame-buffer format (0-3); others have format -1 (any texture format) and height 0 (any texture size).
     */
    private record Buffer(int address, int bufferWidth, int height, int format) {
    }

    private static final Buffer SCREEN = new Buffer(FRAME, BUFFER_WIDTH, HEIGHT, 3);

    private final Random random;
    private final Buffer[] targets = new Buffer[8];  // the render targets drawn last, newest at targetCount % 8
    private int targetCount;
    private ListWriter list;
    private long start;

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

    /** A random address of [start, start + size) on a boundary of alignment bytes. */
    private int anywhere(int start, int size, int alignment) {
        return start + alignment * random.nextInt(size / alignment);
    }

    /**
     * The texture's buffer: half the time one drawn enlarged (the screen or a recent render target), otherwise
     * random bytes of main memory or anything in video memory, plain or through the mirrored view.
     */
    private Buffer textureBuffer(int widthLog2) {
        int kind = random.nextInt(8);
        if (kind < 3 && targetCount > 0) {
            return targets[random.nextInt(Math.min(targetCount, targets.length))];
        }
        if (kind < 4) {
            return SCREEN;
        }
        int address = kind < 6 ? anywhere(TEXTURES, TEXTURES_SIZE - LARGEST_TEXTURE, 16)
                : kind < 7 ? anywhere(VRAM, VRAM_SIZE, 16)
                : anywhere(VRAM + VRAM_SIZE, VRAM_SIZE, 1024);  // the mirrored view
        // Rows of the texture's width up to twice that apart, so that the bytes read vary widely in size.
        int width = 1 << widthLog2;
        return new Buffer(address, width + random.nextInt(width), 0, -1);
    }

    private void texturedSprite(int width, int height) {
        int widthLog2 = 4 + random.nextInt(6), heightLog2 = 4 + random.nextInt(6);
        Buffer buffer = textureBuffer(widthLog2);
        // A buffer drawn into is read in its own pixel format; other textures take any format.
        int format = buffer.format >= 0 ? buffer.format : random.nextInt(11);
        list.command(0xA0, buffer.address & 0xFFFFFF);                     // TBP0
        list.command(0xA8, (buffer.address >>> 24) << 16 | buffer.bufferWidth);  // TBW0
        list.command(0xB8, heightLog2 << 8 | widthLog2);                   // TSIZE0
        // TMODE: swizzled (never for a buffer drawn into, which is read as it lies), palette shared.
        list.command(0xC2, (buffer.format >= 0 ? 0 : random.nextInt(2)) | random.nextInt(2) << 8);
        list.command(0xC3, format);                                        // TPF
        if (format >= 4 && format <= 7) {
            int palette = PALETTES + 64 * random.nextInt(0x10000 / 64 - 32);
            list.command(0xB0, palette & 0xFFFFFF);                        // CBP
            list.command(0xB1, (palette >>> 24) << 16);                    // CBW
            list.command(0xC4, 1 + random.nextInt(32));                    // CLOAD
            // CLUT: entry format, shift, mask, start.
            list.command(0xC5, random.nextInt(4) | random.nextInt(32) << 2 | random.nextInt(256) << 8
                    | random.nextInt(32) << 16);
        }
        list.command(0xC6, random.nextInt(2) * 0x101);                     // TFILTER nearest or bilinear
        list.command(0xC7, random.nextInt(2) * 0x101);                     // TWRAP repeat or clamp
        list.command(0xC9, 0x100 | random.nextInt(5));                     // TFUNC
        list.command(0xCB, 0);                                             // TFLUSH
        int x0 = random.nextInt(width - 8), y0 = random.nextInt(height - 8);
        int x1 = x0 + 8 + random.nextInt(width - x0 - 7), y1 = y0 + 8 + random.nextInt(height - y0 - 7);
        sprite(1 << widthLog2, 1 << heightLog2, x0, y0, x1, y1);
    }

    /** Clears a buffer of width x height pixels and draws sprites into it. */
    private void draw(Buffer buffer, int width, int height, int sprites) {
        list.throughScreen(buffer.address, DEPTH, width, height, buffer.bufferWidth);
        list.command(0xD2, buffer.format);                // FPF
        list.command(0x1E, 0);                            // TME off
        list.clear(0xFFFFFFFF, width, height);
        list.command(0x1E, 1);                            // TME
        for (int n = sprites; n > 0; n--) {
            texturedSprite(width, height);
        }
    }

    /** A render target of random size and format somewhere in video memory, drawn with one or two sprites. */
    private Buffer drawRenderTarget() {
        int width = 32 + random.nextInt(WIDTH - 31), height = 32 + random.nextInt(HEIGHT - 31);
        int format = random.nextInt(4);
        int bufferWidth = (width + 63) & ~63;
        int bytes = bufferWidth * height * BYTES_PER_PIXEL[format];
        Buffer target = new Buffer(anywhere(VRAM, VRAM_SIZE - bytes, 16), bufferWidth, height, format);
        draw(target, width, height, 1 + random.nextInt(2));
        targets[targetCount++ % targets.length] = target;
        return target;
    }

    /** Writes one frame's list, which ends at list.end(); returns the buffer the frame shows. */
    private Buffer writeFrame() {
        list = new ListWriter(LIST, VERTICES);
        Buffer target = random.nextInt(2) == 0 ? drawRenderTarget() : null;
        draw(SCREEN, WIDTH, HEIGHT, 1 + random.nextInt(4));
        list.command(0x0F, 0);                            // FINISH
        list.command(0x0C, 0);                            // END
        // Now and then the frame shows the render target, as a game's menu over a drawn scene would.
        return target != null && random.nextInt(8) == 0 ? target : SCREEN;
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

    /** The resident memory, and the seconds since the first frame. */
    private void report(String when) throws IOException {
        long[] memory = residentMemory();
        System.out.printf("%s  VmRSS %5d MB  VmHWM %5d MB  %6.1f s%n", when, memory[0], memory[1],
                (System.nanoTime() - start) / 1e9);
    }

    private static long kilobytes(String line) {
        return Long.parseLong(line.replaceAll("[^0-9]", ""));
    }

    private void run(int frames, boolean raw) throws IOException, InterruptedException, ExecutionException {
        NativeUtils.loadLibrary();
        NativeUtils.setMemoryUnsafeAddr(raw ? NativeCallbacks.memoryAddress() : 0);
        NativeUtils.initNative();
        NativeUtils.setLogLevel(2);
        fillRandom(PALETTES, 0x10000);
        fillRandom(TEXTURES, TEXTURES_SIZE);
        fillRandom(VIDEO_SOURCE, VIDEO_LENGTH);
        System.out.printf("soak: %d frames, %s memory%n", frames, raw ? "raw" : "callback");
        // The host threads take turns at the command processor, one at a time: what the library allocates while
        // interpreting comes from each thread's own arena of the C allocator.
        ExecutorService[] hostThreads = new ExecutorService[3];
        for (int i = 0; i < hostThreads.length; i++) {
            hostThreads[i] = Executors.newSingleThreadExecutor();
        }
        int scale = 0;
        start = System.nanoTime();
        try (RenderThreads renderThreads = new RenderThreads(3)) {
            for (int frame = 0; frame < frames; frame++) {
                if (frame % 500 == 0) {
                    // 4, 3, 2, 1 and again: every scale, and the largest blocks first.
                    scale = 4 - frame / 500 % 4;
                    NativeUtils.setScreenScale(scale);
                }
                if (frame % 97 == 96) {
                    int length = 4 * (1 + random.nextInt(VIDEO_LENGTH / 4));
                    NativeUtils.addVideoTexture(anywhere(VRAM, VRAM_SIZE - length, 16), VIDEO_SOURCE, length);
                }
                Buffer shown = writeFrame();
                int stall = list.end();
                if (frame % 10 == 9) {
                    hostThreads[frame / 10 % hostThreads.length].submit(() -> renderThreads.run(LIST, stall)).get();
                } else {
                    RenderThreads.runAtOnce(LIST, stall);
                }
                NativeUtils.getScaledScreen(shown.address, shown.bufferWidth, shown.height, shown.format);
                if ((frame + 1) % 1000 == 0) {
                    report(String.format("frame %6d  scale %d", frame + 1, scale));
                }
            }
            System.out.printf("%d primitives drawn by the render threads%n", renderThreads.pendingPrimitives());
        } finally {
            for (ExecutorService thread : hostThreads) {
                thread.shutdown();
            }
        }
        report("end");
    }

    public static void main(String[] args) throws IOException, InterruptedException, ExecutionException {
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
