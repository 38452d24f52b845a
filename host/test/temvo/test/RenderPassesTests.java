package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.stream.Collectors;

/**
 * Primitives left to the host's render threads: drawn by any number of Java threads with any split of the rows,
 * they give the frame, the depth and the shortage lines of drawing them at once; and a primitive the host leaves
 * pending when it goes on with the list is drawn all the same, and said so.
 */
public final class RenderPassesTests {
    private RenderPassesTests() {}

    private static final int W = 96, H = 64;

    /** How the 32 row bits are dealt to the passes. */
    private enum Split { STRIPES, INTERLEAVED, RANDOM }

    /** The row masks of the passes: disjoint, together every row. */
    private static int[] masks(Split split, int passes, Random random) {
        int[] masks = new int[passes];
        for (int bit = 0; bit < 32; bit++) {
            int pass = switch (split) {
                case STRIPES -> bit * passes / 32;
                case INTERLEAVED -> bit % passes;
                case RANDOM -> random.nextInt(passes);
            };
            masks[pass] |= 1 << bit;
        }
        return masks;
    }

    /** One Java thread per mask, all calling rendererRender at once, then rendererTerminate. */
    private static void renderOnThreads(int[] masks) throws InterruptedException {
        List<Thread> threads = new ArrayList<>();
        for (int mask : masks) {
            threads.add(new Thread(() -> rendererRender(mask)));
        }
        threads.forEach(Thread::start);
        for (Thread thread : threads) {
            thread.join();
        }
        rendererTerminate();
    }

    /**
     * A transformed triangle strip of the given vertex count in which every triangle crosses the near plane (even
     * vertices in front, odd ones behind), near clipping on, each vertex its own colour, depth written. It winds
     * over the screen again and again, so that triangles dropped late leave earlier colours visible.
     */
    private static Scene crossingStrip(int vertices) {
        Scene scene = new Scene(3, W, H).transformed().floatCmd(Scene.SZ, 1000.0f).floatCmd(Scene.TZ, 30000.0f)
                .cmd(Scene.CLE, 1).cmd(Scene.SHADE, 1).cmd(Scene.ZTE, 1).cmd(Scene.ZTEST, 1);
        for (int k = 0; k < vertices; k++) {
            int j = k / 2;
            float x = 3 + (j * 7) % 89 + 0.25f * (k % 3);
            float y = 3 + ((j * 7) / 89 * 5) % 53;
            boolean behind = (k & 1) == 1;
            int colour = 0xFF000000 | (k * 0x9E3779B1 >>> 8);
            scene.vertex(x, behind ? y + 6.5f : y, behind ? -3.0f + 0.001f * (k % 7) : 0.5f + 0.5f * (j % 5), colour);
        }
        return scene.draw(Scene.TRIANGLE_STRIP);
    }

    private static List<String> shortages() {
        return Host.log().stream().map(l -> l.text()).filter(t -> t.contains("no vertex number left"))
                .collect(Collectors.toList());
    }

    private static List<String> leftPending() {
        return Host.log().stream().map(l -> l.text()).filter(t -> t.contains("left pending by the host"))
                .collect(Collectors.toList());
    }

    /** Frame, depth and shortage lines of the strip drawn at once. */
    private record Drawing(int[] pixels, List<String> shortages) {}

    private static Drawing atOnce(int vertices) {
        Scene scene = crossingStrip(vertices);
        Host.clearRecords();
        scene.run();
        return new Drawing(scene.snapshot(), shortages());
    }

    private static Drawing byPasses(int vertices, int[] masks) throws InterruptedException {
        Scene scene = crossingStrip(vertices);
        setRendererAsyncRendering(true);
        Host.clearRecords();
        scene.runFirstDraw();
        Check.isTrue(getRendererIndexCount() == vertices, "the strip is left to the render threads");
        renderOnThreads(masks);
        setRendererAsyncRendering(false);
        scene.finish();
        Check.equal(List.of(), leftPending(), "a host that drew and ended the primitive is not told off");
        return new Drawing(scene.snapshot(), shortages());
    }

    private static void compareSplits(int vertices, boolean shortAtOnce) throws InterruptedException {
        Drawing reference = atOnce(vertices);
        Check.equal(shortAtOnce, !reference.shortages().isEmpty(), vertices + " vertices at once run short");
        Random random = new Random(vertices);
        for (int passes : new int[] {1, 2, 4}) {
            for (Split split : Split.values()) {
                int[] masks = masks(split, passes, random);
                String what = vertices + " vertices, " + passes + " passes, " + split + " " + Arrays.toString(
                        Arrays.stream(masks).mapToObj(m -> String.format("%08X", m)).toArray());
                Drawing drawn = byPasses(vertices, masks);
                for (int i = 0; i < reference.pixels().length; i++) {
                    if (drawn.pixels()[i] != reference.pixels()[i]) {
                        int at = i % (W * H);
                        Check.hex(reference.pixels()[i], drawn.pixels()[i], what + ": "
                                + (i < W * H ? "pixel " : "depth ") + at % W + "," + at / W);
                    }
                }
                Check.equal(reference.shortages(), drawn.shortages(), what + ": shortage lines");
            }
        }
    }

    public static void testPassesOfANearClippedStripDrawItAsAtOnce() throws InterruptedException {
        // 16001 vertices: at once 31998 new vertices fit above them; two or four passes clipping each on its own
        // would need twice or four times as many.
        compareSplits(16001, false);
    }

    public static void testPassesRunShortExactlyWhereDrawingAtOnceDoes() throws InterruptedException {
        // 30001 vertices: at once the numbers run out two thirds through the strip; the passes drop the same
        // triangles and log the same lines, once.
        compareSplits(30001, true);
    }

    /**
     * A large triangle, each vertex its own colour, depth written, one vertex behind the near plane: at clip z -3
     * with w 1 when transformed (identity matrices). Near clipping is on when cle is 1.
     */
    private static Scene behindTheNearPlane(boolean through, int cle) {
        Scene scene = new Scene(3, W, H);
        if (!through) {
            scene.transformed().floatCmd(Scene.SZ, 1000.0f).floatCmd(Scene.TZ, 30000.0f);
        }
        return scene.cmd(Scene.CLE, cle).cmd(Scene.SHADE, 1).cmd(Scene.ZTE, 1).cmd(Scene.ZTEST, 1)
                .vertex(4, 3, 0.5f, 0xFF2060E0).vertex(90, 24, -3.0f, 0xFFE06020).vertex(12, 60, 0.25f, 0xFF20E060)
                .draw(Scene.TRIANGLES);
    }

    public static void testPassesClipAtTheNearPlaneOnlyWhereDrawingAtOnceDoes() throws InterruptedException {
        record Case(String what, boolean through, int cle) {}
        // Through mode has no clip space, whatever the near-clipping word says.
        for (Case c : new Case[] {new Case("near clipping off", false, 0), new Case("through mode", true, 1)}) {
            int[] reference = behindTheNearPlane(c.through, c.cle).run().snapshot();
            Scene scene = behindTheNearPlane(c.through, c.cle);
            setRendererAsyncRendering(true);
            scene.runFirstDraw();
            Check.equal(3, getRendererIndexCount(), c.what + ": left to the render threads");
            renderOnThreads(new int[] {0x55555555, 0xAAAAAAAA});
            setRendererAsyncRendering(false);
            Check.sameSnapshot(reference, scene.finish().snapshot(), c.what);
        }
    }

    /**
     * A triangle or a rectangle in a buffer of the given width, the drawing area ending at the given column. The
     * triangle covers column 0 of the rows where it reaches the area's end: a pixel group past a row's end lands
     * there, on pixels of the next row.
     */
    private static Scene reaching(int bufferWidth, int lastColumn, int prim, float right) {
        Scene scene = new Scene(3, W, H).cmd(Scene.FBW, bufferWidth).cmd(Scene.ZBW, bufferWidth).cmd(Scene.SHADE, 1)
                .cmd(Scene.SCISSOR2, lastColumn | (H - 1) << 10);
        if (prim == Scene.RECTANGLES) {
            scene.vertex(5.5f, 3, 0, 0xFF3070B0).vertex(right, 60, 0, 0xFF60A020);
        } else {
            scene.vertex(0, 3, 0, 0xFF0000F0).vertex(right, 21, 0, 0xFF00F000).vertex(0, 60, 0, 0xFFF00000);
        }
        return scene.draw(prim);
    }

    public static void testAPrimitiveWhosePixelGroupsLeaveTheirRowsIsDrawnAtOnce() {
        record Case(String what, int bufferWidth, int lastColumn, int prim, float right, boolean pending) {}
        for (Case c : new Case[] {
                new Case("triangle, drawing area wider than the buffer", 64, W - 1, Scene.TRIANGLES, 90, false),
                // The area ends 1 or 2 columns past the row's end and its last group, columns 64 to 67, lies in the
                // next row: rounded down to whole groups, the area would seem to end with the row.
                new Case("triangle, drawing area one column past the row", 64, 64, Scene.TRIANGLES, 90, false),
                new Case("triangle, drawing area two columns past the row", 64, 65, Scene.TRIANGLES, 90, false),
                new Case("triangle, buffer as wide as the drawing area", 96, W - 1, Scene.TRIANGLES, 95, true),
                // Columns 5 to 93 end in a group of one pixel, 93 to 96; columns 5 to 92 in whole groups.
                new Case("rectangle whose last group passes the row's end", 96, W - 1, Scene.RECTANGLES, 94, false),
                new Case("rectangle whose last group ends with the row", 96, W - 1, Scene.RECTANGLES, 93, true)}) {
            int[] reference = reaching(c.bufferWidth, c.lastColumn, c.prim, c.right).run().snapshot();
            Scene scene = reaching(c.bufferWidth, c.lastColumn, c.prim, c.right);
            setRendererAsyncRendering(true);
            scene.runFirstDraw();
            Check.equal(c.pending, getRendererIndexCount() != 0, c.what + ": left to the render threads");
            // One pass after the other: rows that shared pixels would be drawn out of order.
            rendererRender(0xAAAAAAAA);
            rendererRender(0x55555555);
            rendererTerminate();
            setRendererAsyncRendering(false);
            Check.sameSnapshot(reference, scene.finish().snapshot(), c.what);
        }
    }

    /** Two large triangles over the screen, added together so that a row drawn twice shows. */
    private static Scene twoTriangles(Scene scene, int colour) {
        scene.cmd(Scene.ABE, 1).cmd(Scene.BLEND, 0xA << 4 | 0xA).cmd(Scene.FIXA, 0xFFFFFF)
                .cmd(Scene.FIXB, 0xFFFFFF);
        return scene.vertex(1, 1, 0, colour).vertex(1, 62, 0, colour).vertex(94, 1, 0, colour)
                .vertex(94, 1, 0, colour).vertex(1, 62, 0, colour).vertex(94, 62, 0, colour)
                .draw(Scene.TRIANGLES);
    }

    private static Scene pendingPrimitives() {
        Scene scene = twoTriangles(new Scene(3, W, H), 0x30102408);
        return twoTriangles(scene, 0x05402010);
    }

    public static void testAPrimitiveLeftPendingIsDrawnWhenTheListGoesOn() {
        int[] reference = pendingPrimitives().run().snapshot();
        record Case(String what, int drawnByHost, String line) {}
        for (Case c : new Case[] {
                new Case("nothing drawn", 0, "rows 0xFFFFFFFF"),
                new Case("odd rows drawn", 0xAAAAAAAA, "rows 0x55555555"),
                new Case("every row drawn", 0xFFFFFFFF, "rows 0x00000000")}) {
            Scene scene = pendingPrimitives();
            setRendererAsyncRendering(true);
            Host.clearRecords();
            scene.runFirstDraw();
            Check.equal(6, getRendererIndexCount(), c.what + ": first primitive pending");
            rendererRender(c.drawnByHost);
            // The next PRIM without rendererTerminate; the second primitive is then left pending until END.
            scene.finish();
            Check.equal(0, getRendererIndexCount(), c.what + ": nothing pending after END");
            setRendererAsyncRendering(false);
            Check.equal(List.of("Renderer: TRIANGLES count=6 left pending by the host, " + c.line + " drawn now",
                            "Renderer: TRIANGLES count=6 left pending by the host, rows 0xFFFFFFFF drawn now"),
                    leftPending(), c.what + ": lines");
            Check.isTrue(Host.log().stream().filter(l -> l.text().contains("left pending")).allMatch(l -> l.level() == 3),
                    c.what + ": at level 3");
            Check.sameSnapshot(reference, scene.snapshot(), c.what);
        }
    }
}
