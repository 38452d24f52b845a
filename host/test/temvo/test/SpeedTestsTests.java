package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Pattern;
import temvo.graphics.RE.externalge.NativeCallbacks;

/**
 * The built-in speed tests through doTests: their report in the log, and the engine left as they found it, so that
 * a frame drawn after them comes out as it would have without them.
 *
 * Each doTests takes a few seconds, so the checks share runs: the full report is checked in both memory modes at
 * screen scale 1, screen scale 2 in raw mode, and the host's asynchronous flag in callback mode.
 */
public final class SpeedTestsTests {
    private SpeedTestsTests() {}

    private static final int GE_CATEGORY = 1;
    private static final String THREAD_START = "Starting RenderAsync Thread";
    private static final String THREAD_END = "Leaving RenderAsync Thread";
    private static final Pattern RATES = Pattern.compile(
            " *\\d+ ms \\( *\\d+ Megapixels/s, +\\d+ cycles/pixel @ \\d+\\.\\d{3} GHz\\)");
    private static final Pattern DURATION_ONLY = Pattern.compile("\\d+ ms");

    private static final String[] RASTERIZER_CASES = {"Rendering large Triangles", "Rendering Triangles Async",
            "Rendering small Triangles", "Rendering Triangles Async", "Rendering Rectangles"};

    /** The copy cases in their order: into memory before out of it, scales 2 to 4, 16-bit before 32-bit. */
    private static List<String> copyCases() {
        List<String> names = new ArrayList<>();
        for (String direction : new String[] {"from", "to  "}) {
            for (int scale = 2; scale <= 4; scale++) {
                names.add("ScaledVram " + direction + " scale=" + scale + " 16bit");
                names.add("ScaledVram " + direction + " scale=" + scale + " 32bit");
            }
        }
        return names;
    }

    /**
     * A frame whose outcome hangs on the state the speed tests change: a textured, clamped, modulated, blended,
     * depth-tested pair of triangles drawn over the memory pattern, through the transform pipeline. Drawn again, it
     * blends over itself where its depth test passed the first time.
     */
    private static Scene frame() {
        Scene scene = new Scene(3, 64, 32).transformed()
                .texture(1, (s, t) -> 0x80000000 | (s == t ? 0x2060E0 : 0xE06020))
                .cmd(Scene.TFUNC, 0 | 1 << 8).cmd(Scene.TWRAP, 0x101)
                .cmd(Scene.ABE, 1).cmd(Scene.BLEND, 2 | 3 << 4)
                .cmd(Scene.ZTE, 1).cmd(Scene.ZTEST, 5)
                .cmd(Scene.SHADE, 1);
        scene.vertex(3.5f, 2.25f, 30000, 0xC0FF8040, 0.0f, 0.0f).vertex(60.0f, 5.0f, 42000, 0x80406080, 2.0f, 0.0f)
                .vertex(9.0f, 29.5f, 20000, 0xF02090F0, 0.0f, 1.5f).draw(Scene.TRIANGLES);
        scene.vertex(55.0f, 30.0f, 25000, 0x60FFFFFF, 1.5f, 1.5f).vertex(10.0f, 28.0f, 50000, 0xFF0000FF, 0.0f, 1.0f)
                .vertex(58.0f, 1.0f, 36000, 0xA000FF00, 1.0f, 0.0f).draw(Scene.TRIANGLES);
        return scene;
    }

    private static int[] commandWords() {
        int[] words = new int[256];
        for (int command = 0; command < 256; command++) {
            words[command] = getCoreCmdArray(command);
        }
        return words;
    }

    private static byte[] scaledScreen(Scene scene) {
        ByteBuffer screen = getScaledScreen(Scene.FRAME, scene.width, scene.height, scene.format);
        if (screen == null) {
            return new byte[0];
        }
        byte[] bytes = new byte[screen.capacity()];
        screen.get(0, bytes);
        return bytes;
    }

    /** What a frame leaves: frame and depth buffer in memory, and the enlarged screen (empty at scale 1). */
    private record Drawing(int[] memory, byte[] screen) {}

    /** The frame drawn twice on a fresh engine, with the speed tests between the two drawings when asked. */
    private static Drawing drawTwice(int scale, boolean speedTestsBetween) {
        Scene scene = frame();
        setScreenScale(scale);
        try {
            scene.run();
            int[] first = scene.snapshot();
            byte[] firstScreen = scaledScreen(scene);
            int[] words = commandWords();
            if (speedTestsBetween) {
                Host.clearRecords();
                doTests();
                checkReport(Host.log(), false);
                Check.isTrue(Arrays.equals(first, scene.snapshot()), "memory under the buffers kept");
                Check.isTrue(Arrays.equals(words, commandWords()), "command words kept");
            }
            scene.run();
            Drawing second = new Drawing(scene.snapshot(), scaledScreen(scene));
            Check.isTrue(!Arrays.equals(first, second.memory()), "the second drawing blends over the first");
            Check.equal(scale >= 2, firstScreen.length > 0, "enlarged screen at scale " + scale);
            return second;
        } finally {
            setScreenScale(1);
        }
    }

    private static void checkFollowingFrame(int scale) {
        Drawing expected = drawTwice(scale, false);
        Drawing actual = drawTwice(scale, true);
        Check.isTrue(Arrays.equals(expected.memory(), actual.memory()), "frame and depth after the speed tests");
        Check.isTrue(Arrays.equals(expected.screen(), actual.screen()), "enlarged screen after the speed tests");
    }

    /**
     * The report: every line at level 4 of the ge category, the two headings and the 17 cases in order, the four
     * render threads starting within the rasterizer test (whenever they get to it) and leaving after its last case,
     * and nothing else.
     */
    private static void checkReport(List<NativeCallbacks.LogLine> log, boolean firstCasePending) {
        List<String> report = new ArrayList<>();
        int threadsStarted = 0, threadsLeft = 0;
        for (NativeCallbacks.LogLine line : log) {
            Check.equal(GE_CATEGORY, line.category(), "category of " + line);
            Check.equal(4, line.level(), "level of " + line);
            if (line.text().equals(THREAD_START)) {
                threadsStarted++;
                Check.isTrue(report.size() >= 1 && report.size() <= 1 + RASTERIZER_CASES.length,
                        "a thread starts within the rasterizer test");
            } else if (line.text().equals(THREAD_END)) {
                threadsLeft++;
                Check.equal(1 + RASTERIZER_CASES.length, report.size(), "a thread leaves after the last case");
            } else {
                report.add(line.text());
            }
        }
        Check.equal(4, threadsStarted, "render threads started");
        Check.equal(4, threadsLeft, "render threads left");

        List<String> names = new ArrayList<>(List.of(RASTERIZER_CASES));
        names.addAll(copyCases());
        Check.equal(2 + names.size(), report.size(), "report lines: " + report);
        Check.equal("Starting test DoTestRasterizer", report.get(0), "first heading");
        Check.equal("Starting test DoTestScaledVram", report.get(1 + RASTERIZER_CASES.length), "second heading");
        for (int i = 0; i < names.size(); i++) {
            String line = report.get(i < RASTERIZER_CASES.length ? 1 + i : 2 + i);
            String prefix = String.format("%-29s: duration=", names.get(i));
            Check.isTrue(line.startsWith(prefix), "case " + i + " named: " + line);
            Pattern rest = i == 0 && firstCasePending ? DURATION_ONLY : RATES;
            Check.isTrue(rest.matcher(line.substring(prefix.length())).matches(), "case " + i + " formed: " + line);
        }
    }

    public static void testReportAndFollowingFrame() {
        checkFollowingFrame(1);
    }

    public static void testFollowingFrameAtScreenScale2() {
        if (!Host.callbacks()) {
            checkFollowingFrame(2);
        }
    }

    /**
     * With the host's asynchronous flag on, the first case leaves its triangles pending and reports its duration
     * alone; the flag is the host's again afterwards.
     */
    public static void testAsynchronousFlagOfTheHost() {
        if (!Host.callbacks()) {
            return;
        }
        Scene scene = new Scene(3, 64, 32);
        scene.vertex(0, 0, 0, 0xFF0000FF).vertex(0, 30, 0, 0xFF0000FF).vertex(40, 0, 0, 0xFF0000FF)
                .draw(Scene.TRIANGLES);
        setRendererAsyncRendering(true);
        try {
            Host.clearRecords();
            doTests();
            checkReport(Host.log(), true);
            Check.equal(0, getRendererIndexCount(), "nothing left pending");

            scene.runFirstDraw();
            Check.equal(3, getRendererIndexCount(), "a large triangle waits for the host's threads");
            rendererRender(0xFFFFFFFF);
            rendererTerminate();
            scene.finish();
            Check.hex(scene.drawn(2, 2, 0xFF0000FF), scene.pixel(2, 2), "the pending triangle drawn by the host");
        } finally {
            setRendererAsyncRendering(false);
        }
    }
}
