package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.nio.ByteBuffer;
import java.util.Arrays;
import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.host.LitScene;
import temvo.host.RenderThreads;

/**
 * The render-thread example host (temvo.host.RenderThreads): its frames, drawn by its threads through row masks and
 * ended by rendererTerminate, equal byte for byte the frames drawn at once, at scale 1 and 2.
 */
public final class RenderThreadsTests {
    private RenderThreadsTests() {}

    private static final int FRAMES = 3;

    /** The frame and depth buffers as the host sees them: emulated memory at scale 1, the enlarged screens above. */
    private static byte[] screens(int scale) {
        int width = LitScene.BUFFER_WIDTH, height = LitScene.HEIGHT;
        if (scale == 1) {
            byte[] bytes = new byte[width * height * 6];
            NativeCallbacks.memory.get(LitScene.FRAME & 0x3FFFFFFF, bytes, 0, width * height * 4);
            NativeCallbacks.memory.get(LitScene.DEPTH & 0x3FFFFFFF, bytes, width * height * 4, width * height * 2);
            return bytes;
        }
        byte[] frame = copy(getScaledScreen(LitScene.FRAME, width, height, LitScene.PIXEL_FORMAT));
        byte[] depth = copy(getScaledScreen(LitScene.DEPTH, width, height, 0));
        byte[] bytes = Arrays.copyOf(frame, frame.length + depth.length);
        System.arraycopy(depth, 0, bytes, frame.length, depth.length);
        return bytes;
    }

    private static byte[] copy(ByteBuffer buffer) {
        byte[] bytes = new byte[buffer.capacity()];
        buffer.get(0, bytes);
        return bytes;
    }

    private static void framesEqual(int threads, int scale) {
        String what = threads + " threads at scale " + scale;
        try (RenderThreads renderThreads = new RenderThreads(threads)) {
            for (int frame = 0; frame < FRAMES; frame++) {
                renderThreads.run(LitScene.listAddress(), LitScene.write(frame));
                // The clear before the torus marks the whole screen for write-back; only this shows the end.
                Check.equal(0, getRendererIndexCount(), what + ", frame " + frame + ": pending after the list");
                byte[] drawnByThreads = screens(scale);
                LitScene.drawAtOnce(LitScene.write(frame));
                byte[] drawnAtOnce = screens(scale);
                int first = Arrays.mismatch(drawnAtOnce, drawnByThreads);
                Check.isTrue(first < 0, what + ", frame " + frame + ": first differing byte " + first);
            }
            // The torus of every frame went to the threads; the clear before it did not need them.
            Check.equal(FRAMES, renderThreads.pendingPrimitives(), what + ": primitives the threads drew");
        }
        // A frame that shows something: the torus below the centre, the clear colour in its hole and a corner.
        if (scale == 1) {
            Check.isTrue(Host.read32(pixel(240, 210)) != 0xFF402010, what + ": torus below the centre");
            Check.hex(0xFF402010, Host.read32(pixel(240, 130)), what + ": clear colour in the hole");
            Check.hex(0xFF402010, Host.read32(LitScene.FRAME), what + ": clear colour in the corner");
        }
    }

    private static int pixel(int x, int y) {
        return LitScene.FRAME + 4 * (LitScene.BUFFER_WIDTH * y + x);
    }

    public static void testExampleFramesEqualTheFramesDrawnAtOnce() {
        framesEqual(3, 1);
        framesEqual(1, 1);
        Host.atScale(2, () -> framesEqual(5, 2));
        setRendererAsyncRendering(false);
    }

    public static void testRowMasksShareOutEveryRowOnce() {
        for (int n : new int[] {1, 3, 7, 32}) {
            int all = 0;
            for (int mask : RenderThreads.rowMasks(n)) {
                Check.equal(0, all & mask, n + " threads: a row in two masks");
                all |= mask;
            }
            Check.hex(0xFFFFFFFF, all, n + " threads: every row in a mask");
        }
        Check.hex(0x49249249, RenderThreads.rowMasks(3)[0], "thread 0 of 3: rows 0, 3, 6, ...");
    }
}
