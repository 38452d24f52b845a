package temvo.host;

import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import javax.imageio.ImageIO;
import temvo.graphics.RE.externalge.NativeUtils;

/**
 * A host that draws with its own render threads. With asynchronous rendering on, a large triangle or rectangle
 * primitive is left pending when coreInterpret returns; the host then has its threads draw it, each the rows y
 * whose bit y & 31 is set in its row mask (the masks of the threads share out all 32 bits, none twice), waits for
 * all of them, and ends the primitive with rendererTerminate before it interprets further.
 *
 * As a program it draws frames of the lit scene with N threads at a screen scale and writes the last one as a PNG:
 * {@code RenderThreads [threads] [frames] [scale] [png]}.
 */
public final class RenderThreads implements AutoCloseable {
    private final ExecutorService pool;
    private final List<Callable<Void>> passes = new ArrayList<>();
    private int pendingPrimitives;

    public RenderThreads(int threads) {
        pool = Executors.newFixedThreadPool(threads);
        for (int mask : rowMasks(threads)) {
            passes.add(() -> {
                NativeUtils.rendererRender(mask);
                return null;
            });
        }
    }

    /** Row masks for n threads: thread t takes the rows whose y & 31 is t, t + n, t + 2n, ... */
    public static int[] rowMasks(int n) {
        if (n < 1 || n > 32) {
            throw new IllegalArgumentException("between 1 and 32 render threads, not " + n);
        }
        int[] masks = new int[n];
        for (int bit = 0; bit < 32; bit++) {
            masks[bit % n] |= 1 << bit;
        }
        return masks;
    }

    /**
     * Runs the display list from address to the stall address on the calling thread alone, every primitive drawn at
     * once.
     */
    public static void runAtOnce(int address, int stall) {
        NativeUtils.setRendererAsyncRendering(false);
        NativeUtils.setCoreMadr(address);
        NativeUtils.setCoreSadr(stall);
        NativeUtils.setCoreCtrlActive();
        while (NativeUtils.coreInterpret()) {
            // each drawing command returns to the host; carry on
        }
    }

    /** Runs the display list from address to the stall address, drawing each pending primitive on the threads. */
    public void run(int address, int stall) {
        NativeUtils.setRendererAsyncRendering(true);
        NativeUtils.setCoreMadr(address);
        NativeUtils.setCoreSadr(stall);
        NativeUtils.setCoreCtrlActive();
        while (NativeUtils.coreInterpret()) {
            if (NativeUtils.getRendererIndexCount() != 0) {
                drawPending();
            }
        }
    }

    private void drawPending() {
        pendingPrimitives++;
        try {
            for (Future<Void> pass : pool.invokeAll(passes)) {
                pass.get();
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IllegalStateException("interrupted while the render threads drew", e);
        } catch (ExecutionException e) {
            throw new IllegalStateException("a render thread failed", e.getCause());
        } finally {
            // Every pass has returned (invokeAll waits for all): only now may the primitive end.
            NativeUtils.rendererTerminate();
        }
    }

    /** How many primitives the threads have drawn. */
    public int pendingPrimitives() {
        return pendingPrimitives;
    }

    @Override
    public void close() {
        pool.shutdown();
    }

    public static void main(String[] args) throws IOException {
        int threads = args.length > 0 ? Integer.parseInt(args[0]) : 4;
        int frames = args.length > 1 ? Integer.parseInt(args[1]) : 8;
        int scale = args.length > 2 ? Integer.parseInt(args[2]) : 2;
        File png = new File(args.length > 3 ? args[3] : "quorrel-threads.png").getAbsoluteFile();

        NativeUtils.loadLibrary();
        NativeUtils.initNative();
        NativeUtils.setLogLevel(3);
        NativeUtils.setScreenScale(scale);
        long start = System.nanoTime();
        try (RenderThreads renderThreads = new RenderThreads(threads)) {
            for (int frame = 0; frame < frames; frame++) {
                renderThreads.run(LitScene.listAddress(), LitScene.write(frame));
            }
            long elapsed = (System.nanoTime() - start) / 1_000_000;
            System.out.printf("%d frames at scale %d, %d render threads, %d primitives drawn by them: %d ms%n",
                    frames, scale, threads, renderThreads.pendingPrimitives(), elapsed);
        }
        ImageIO.write(LitScene.screen(scale), "png", png);
        System.out.println("Wrote " + png);
    }
}
