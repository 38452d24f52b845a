package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.Collectors;
import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeCallbacks.LogLine;

/**
 * The command processor is one device: a host thread that enters coreInterpret, setCoreCmdArray, restoreCoreContext
 * or initNative while another thread is inside one of them is refused at once with a level-2 line and changes
 * nothing, and the thread inside goes on as if alone. A scale set meanwhile waits until the thread inside comes out.
 */
public final class CommandProcessorThreadsTests {
    private CommandProcessorThreadsTests() {}

    private static final int W = 64, H = 48;
    private static final int CONTEXT = 0x08B00000;
    private static final long PATIENCE_SECONDS = 20;
    /** What a refused initNative returns: no JNI status is positive. */
    private static final int INIT_NATIVE_REFUSED = 1;

    /** Two large triangles added onto the pattern, so that a triangle drawn twice shows. */
    private static Scene scene() {
        Scene scene = new Scene(3, W, H).cmd(Scene.ABE, 1).cmd(Scene.BLEND, 0xA | 0xA << 4)
                .cmd(Scene.FIXA, 0xFFFFFF).cmd(Scene.FIXB, 0xFFFFFF).cmd(Scene.SHADE, 1);
        // A context whose list would turn the depth test on.
        Host.write32(CONTEXT + 4 * 17, Scene.ZTE << 24 | 1);
        Host.write32(CONTEXT + 4 * 18, Scene.END << 24);
        return scene.vertex(1, 1, 0, 0x30102408).vertex(1, 46, 0, 0x05402010).vertex(62, 3, 0, 0x10203040)
                .vertex(62, 3, 0, 0x02060A0E).vertex(3, 46, 0, 0x20100804).vertex(62, 45, 0, 0x0C0B0A09)
                .draw(Scene.TRIANGLES);
    }

    private static List<String> lines(String part) {
        return Host.log().stream().filter(l -> l.text().contains(part)).map(l -> l.level() + " " + l.text())
                .collect(Collectors.toList());
    }

    private static void await(CountDownLatch latch, String what) {
        try {
            Check.isTrue(latch.await(PATIENCE_SECONDS, TimeUnit.SECONDS), what);
        } catch (InterruptedException e) {
            throw new AssertionError(what + ": interrupted");
        }
    }

    private static void join(Thread thread, String what) throws InterruptedException {
        thread.join(TimeUnit.SECONDS.toMillis(PATIENCE_SECONDS));
        Check.isTrue(!thread.isAlive(), what + ": the thread inside came out");
    }

    /**
     * Holds `first` inside the library at its first log line that starts with `prefix` (the log level set to 5 for the
     * traces), counting `inside` down, until `letGo` is counted down.
     */
    private static void holdAt(Thread first, String prefix, CountDownLatch inside, CountDownLatch letGo, String what) {
        NativeCallbacks.onLog = line -> {
            if (Thread.currentThread() == first && line.text().startsWith(prefix) && inside.getCount() > 0) {
                inside.countDown();
                await(letGo, what);
            }
        };
        setLogLevel(5);
    }

    /** What a second thread calls while the first is held inside drawing its primitive. */
    private record Intruder(String entry, Runnable call) {}

    public static void testASecondThreadIsRefusedWhileTheFirstIsInside() throws InterruptedException {
        int[] reference = scene().run().snapshot();
        for (Intruder intruder : new Intruder[] {
                new Intruder("coreInterpret", () -> Check.equal(false, coreInterpret(), "coreInterpret's result")),
                new Intruder("setCoreCmdArray", () -> setCoreCmdArray(Scene.ZTE, 1)),
                new Intruder("restoreCoreContext", () -> restoreCoreContext(CONTEXT)),
                new Intruder("initNative",
                        () -> Check.equal(INIT_NATIVE_REFUSED, initNative(), "initNative's result"))}) {
            Scene scene = scene();
            CountDownLatch inside = new CountDownLatch(1), refused = new CountDownLatch(1);
            Thread first = new Thread(scene::run);
            // Held where the primitive is being drawn at once: its index count is set, as for one left pending.
            holdAt(first, "Renderer::Render prim=3", inside, refused,
                    intruder.entry() + ": the second thread's call returns");
            first.start();
            await(inside, intruder.entry() + ": the first thread draws");
            Host.clearRecords();
            int listAddress = getCoreMadr();
            // Twice: a refused call must leave the first thread's hold as it was.
            intruder.call().run();
            intruder.call().run();
            List<LogLine> during = Host.log();
            // Neither the list nor the state moved under the first thread.
            Check.hex(listAddress, getCoreMadr(), intruder.entry() + ": list address");
            Check.hex(Scene.ZTE << 24, getCoreCmdArray(Scene.ZTE), intruder.entry() + ": depth test word");
            refused.countDown();
            join(first, intruder.entry());
            NativeCallbacks.onLog = null;
            setLogLevel(4);

            LogLine refusal =
                    new LogLine(1, 2, intruder.entry() + " refused: another thread is running the command processor");
            Check.equal(List.of(refusal, refusal), during, intruder.entry() + ": the second thread's lines");
            Check.equal(List.of(), lines("left pending"), intruder.entry() + ": a primitive drawn twice");
            Check.sameSnapshot(reference, scene.snapshot(), intruder.entry());
        }
    }

    /**
     * Two threads that each run the same list of 41 primitives again and again, as a host at fault might: one is
     * refused whenever the other is inside, no primitive is drawn twice, and both come out.
     */
    public static void testTwoThreadsRunningListsAtOnceComeOutWithoutDrawingTwice() throws InterruptedException {
        Scene scene = new Scene(3, W, H).cmd(Scene.SHADE, 1);
        for (int k = 0; k < 41; k++) {
            int x = 2 + k % 7 * 8, y = 2 + k / 7 * 7;
            scene.vertex(x, y, 0, 0xFF000000 | k * 0x050A0F).vertex(x, y + 6, 0, 0xFF102030)
                    .vertex(x + 7, y, 0, 0xFF302010).draw(Scene.TRIANGLES);
        }
        scene.run();
        int address = Scene.LIST;
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < 2; t++) {
            threads.add(new Thread(() -> {
                for (int run = 0; run < 150; run++) {
                    Host.run(new DisplayList(address), 0, 1000);
                }
            }));
        }
        threads.forEach(Thread::start);
        for (Thread thread : threads) {
            join(thread, "two threads");
        }
        List<String> twice = lines("left pending");
        Check.equal(0, twice.size(), "primitives drawn twice" + (twice.isEmpty() ? "" : ", the first: " + twice.get(0)));
        List<LogLine> alarms = Host.log().stream()
                .filter(l -> l.level() <= 2 && !l.text().startsWith("coreInterpret refused"))
                .collect(Collectors.toList());
        Check.equal(List.of(), alarms, "lines at level 2 or below besides the refusals");
    }

    /** A sprite over the whole screen, textured from main memory (decoded on demand) and blended onto the pattern. */
    private static Scene texturedScene() {
        return new Scene(3, W, H).texture(3, (u, v) -> 0x80000000 | u * 0x1F0B03 ^ v * 0x030B1F)
                .cmd(Scene.ABE, 1).cmd(Scene.BLEND, 0 | 1 << 4)
                .vertex(0, 0, 0, 0xFFFFFFFF, 0, 0).vertex(W, H, 0, 0xFFFFFFFF, 8, 8).draw(Scene.RECTANGLES);
    }

    private static LogLine deferred(int scale) {
        return new LogLine(1, 2, "setScreenScale " + scale + " deferred: another thread is running the command processor");
    }

    /** The enlarged screen has the size of the scale: none at scale 1. */
    private static void checkScreenAtScale(int scale, String what) {
        ByteBuffer screen = getScaledScreen(Scene.FRAME, W, H, 3);
        Check.equal(scale == 1 ? 0 : W * scale * H * scale * 4, screen == null ? 0 : screen.capacity(),
                what + ": screen bytes after");
    }

    /**
     * A second thread sets the screen scale while the first reads its sprite's texture. The scale change would free
     * the images, the texture and the scaled video memory under it: the change waits until the first thread comes out
     * of coreInterpret, whose list ends as drawn at the old scale, and is in force after. Of two scales asked for
     * meanwhile the later counts; an unsupported scale asked for after them is refused at once and does not replace
     * the waiting one.
     */
    public static void testAScaleSetWhileAnotherThreadDrawsIsTakenWhenItComesOut() throws InterruptedException {
        for (int[] change : new int[][] {{1, 2, 3}, {2, 3, 5}, {4, 5, 2}, {5, 1, 3}}) {
            int from = change[0], to = change[1], earlier = change[2];
            String what = "scale " + from + " to " + to;
            setScreenScale(from);
            try {
                int[] reference = texturedScene().run().snapshot();
                Scene scene = texturedScene();
                CountDownLatch inside = new CountDownLatch(1), asked = new CountDownLatch(1);
                Thread first = new Thread(scene::run);
                holdAt(first, "Texture::decode", inside, asked, what + ": the second thread's calls return");
                first.start();
                await(inside, what + ": the first thread reads the texture");
                Host.clearRecords();
                setScreenScale(earlier);
                setScreenScale(to);
                setScreenScale(6);
                List<LogLine> during = Host.log();
                asked.countDown();
                join(first, what);
                NativeCallbacks.onLog = null;
                setLogLevel(4);

                Check.equal(List.of(deferred(earlier), deferred(to),
                        new LogLine(1, 3, "setScreenScale 6: unsupported scale, keeping " + from)),
                        during, what + ": the second thread's lines");
                Check.sameSnapshot(reference, scene.snapshot(), what);
                checkScreenAtScale(to, what);
            } finally {
                NativeCallbacks.onLog = null;
                setScreenScale(1);
            }
        }
    }

    /**
     * With asynchronous rendering, a second thread sets the screen scale while the first runs up to a primitive that
     * its coreInterpret leaves to the render threads. The change, made as that call comes out, draws the primitive
     * first, at the old scale (level 3), so that no pass is left to run: the frame and depth are those of the
     * primitive drawn at once and the scale changed after it.
     */
    public static void testADeferredScaleChangeDrawsThePrimitiveLeftPendingFirst() throws InterruptedException {
        for (int[] change : new int[][] {{2, 1}, {1, 3}}) {
            int from = change[0], to = change[1];
            String what = "scale " + from + " to " + to;
            setScreenScale(from);
            try {
                Scene drawnAtOnce = scene().run();
                setScreenScale(to);
                int[] reference = drawnAtOnce.snapshot();
                setScreenScale(from);
                Scene scene = scene();
                setRendererAsyncRendering(true);
                CountDownLatch inside = new CountDownLatch(1), asked = new CountDownLatch(1);
                Thread first = new Thread(scene::runFirstDraw);
                holdAt(first, "PRIM TRIANGLES", inside, asked, what + ": the second thread's call returns");
                first.start();
                await(inside, what + ": the first thread reaches its primitive");
                setScreenScale(to);
                asked.countDown();
                join(first, what);
                NativeCallbacks.onLog = null;
                setLogLevel(4);

                Check.equal(0, getRendererIndexCount(), what + ": pending after the change");
                Check.equal(List.of("3 Renderer: TRIANGLES count=6 left pending by the host, rows 0xFFFFFFFF drawn now"),
                        lines("left pending"), what + ": lines");
                scene.finish();
                checkScreenAtScale(to, what);
                Check.sameSnapshot(reference, scene.snapshot(), what);
            } finally {
                NativeCallbacks.onLog = null;
                setRendererAsyncRendering(false);
                setScreenScale(1);
            }
        }
    }

    /**
     * One thread runs lists while another initialises the library again and again, as a host at fault might: each
     * call refused to one of them logs through the callbacks that the other's initNative looks up anew. Run under
     * -Xcheck:jni, which stops the VM at a deleted or half-set reference, the process must simply come through.
     */
    public static void testInitNativeAgainAndAgainWhileAnotherThreadRunsLists() throws InterruptedException {
        Scene scene = new Scene(3, W, H).cmd(Scene.SHADE, 1).vertex(1, 1, 0, 0xFF102030).vertex(1, 40, 0, 0xFF302010)
                .vertex(50, 3, 0, 0xFF203010).draw(Scene.TRIANGLES);
        scene.run();
        AtomicBoolean stop = new AtomicBoolean();
        AtomicInteger interpretsRefused = new AtomicInteger();
        NativeCallbacks.onLog = line -> {
            if (line.text().startsWith("coreInterpret refused")) {
                interpretsRefused.incrementAndGet();
            }
        };
        Thread lists = new Thread(() -> {
            while (!stop.get()) {
                Host.run(new DisplayList(Scene.LIST), 0, 1000);
            }
        });
        lists.start();
        int accepted = 0, refused = 0;
        List<Integer> others = new ArrayList<>();
        long end = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(1500);
        while (System.nanoTime() < end) {
            int result = initNative();
            if (result == 0) {
                accepted++;
            } else if (result == INIT_NATIVE_REFUSED) {
                refused++;
            } else {
                others.add(result);
            }
            if ((accepted + refused) % 1024 == 0) {
                synchronized (NativeCallbacks.class) {
                    NativeCallbacks.logLines.clear();
                }
            }
        }
        stop.set(true);
        join(lists, "the thread running lists");
        NativeCallbacks.onLog = null;
        System.out.println("    initNative " + accepted + " times, refused " + refused
                + " times; coreInterpret refused " + interpretsRefused.get() + " times");
        Check.equal(List.of(), others, "initNative results besides 0 and " + INIT_NATIVE_REFUSED);
    }
}
