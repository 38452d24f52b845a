package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.util.List;
import java.util.stream.Collectors;

/**
 * The rendering driver as the host drives it: which primitives asynchronous rendering leaves to the render threads,
 * the pending count, rendererRender by row masks and rendererTerminate, whose dirty area reaches memory.
 */
public final class RendererTests {
    private RendererTests() {}

    private static final int W = 48, H = 40;

    private static List<String> traces(String prefix) {
        return Host.log().stream().map(l -> l.text()).filter(t -> t.startsWith(prefix)).collect(Collectors.toList());
    }

    /** The driver's lines on whether a primitive goes to the render threads. */
    private static List<String> asyncDecisions() {
        return Host.log().stream().map(l -> l.text())
                .filter(t -> t.startsWith("Area too small") || t.startsWith("Asynchronous rendering"))
                .collect(Collectors.toList());
    }

    /** A primitive of the given type over a box of width x height from (4, 4), asynchronous rendering on. */
    private static Scene pending(int prim, float width, float height) {
        Scene scene = new Scene(3, W, H);
        setRendererAsyncRendering(true);
        setLogLevel(5);
        float x0 = 4, y0 = 4, x1 = 4 + width, y1 = 4 + height;
        switch (prim) {
            case Scene.RECTANGLES -> scene.vertex(x0, y0, 0, 0xFF102030).vertex(x1, y1, 0, 0xFF102030);
            case Scene.POINTS, Scene.LINES, Scene.LINE_STRIP -> scene.vertex(x0, y0, 0, 0xFF102030)
                    .vertex(x1, y1, 0, 0xFF102030);
            default -> scene.vertex(x0, y0, 0, 0xFF0000FF).vertex(x0, y1, 0, 0xFF00FF00).vertex(x1, y0, 0, 0xFFFF0000);
        }
        Host.clearRecords();
        return scene.draw(prim).runFirstDraw();
    }

    public static void testLargePrimitivesWaitForTheRenderThreads() {
        record Case(String what, int prim, float width, float height, int pendingCount, String trace) {}
        for (Case c : new Case[] {
                new Case("triangles 20 by 20", Scene.TRIANGLES, 20, 20, 3, "Asynchronous rendering on area 20x20"),
                new Case("triangles 19.9 by 20", Scene.TRIANGLES, 19.9f, 20, 0,
                        "Area too small to be rendered asynchronously 19x20"),
                new Case("rectangle 30 by 25", Scene.RECTANGLES, 30, 25, 2, "Asynchronous rendering on area 30x25"),
                new Case("points", Scene.POINTS, 30, 30, 0, null),
                new Case("lines", Scene.LINES, 30, 30, 0, null),
                new Case("line strip", Scene.LINE_STRIP, 30, 30, 0, null)}) {
            pending(c.prim, c.width, c.height);
            Check.equal(c.pendingCount, getRendererIndexCount(), c.what + ": pending index count");
            Check.equal(c.trace == null ? List.of() : List.of(c.trace), asyncDecisions(), c.what + ": area trace");
            rendererTerminate();
            setRendererAsyncRendering(false);
        }
    }

    public static void testRenderThreadsDrawTheirRowsAndTerminateMarksTheImage() {
        Scene scene = pending(Scene.TRIANGLES, 32, 32);
        // A mask without a row of the triangle, then the even and the odd rows.
        rendererRender(0);
        Check.hex(scene.untouched(5, 5), scene.pixel(5, 5), "nothing drawn for mask 0");
        rendererRender(0x55555555);
        rendererRender(0xAAAAAAAA);
        Check.isTrue(getRendererIndexCount() == 3, "still pending after the render threads");
        rendererTerminate();
        Check.equal(0, getRendererIndexCount(), "nothing pending after rendererTerminate");
        rendererTerminate();
        rendererRender(0xFFFFFFFF);
        Check.equal(List.of("Renderer::Render prim=3, index_count=0, lineMask=0xFFFFFFFF"),
                traces("Renderer::Render prim=3, index_count=0"), "render with nothing pending draws nothing");
        setRendererAsyncRendering(false);
        scene.finish();
        // The dirty area that rendererTerminate added reaches memory at END, also through the callbacks.
        for (int y = 4; y < 36; y++) {
            for (int x = 4; x < 36 - (y - 4); x++) {
                Check.isTrue(scene.pixel(x, y) != scene.untouched(x, y), "pixel " + x + "," + y + " drawn");
            }
        }
        Check.hex(scene.untouched(40, 38), scene.pixel(40, 38), "outside the triangle");
    }

    public static void testStripsAndFansWalkTheirIndices() {
        // Indices 0-4 on a zig-zag: the strip draws (0,1,2), (2,1,3), (2,3,4), all counter-clockwise, so that with
        // clockwise ones culled a strip that lost its alternation would lose triangles.
        int[][] corners = {{2, 2}, {2, 30}, {14, 2}, {14, 30}, {26, 2}};
        Scene strip = new Scene(3, W, H).cmd(Scene.BCE, 1).cmd(0x9B, 0);
        for (int[] c : corners) {
            strip.vertex(c[0], c[1], 0, 0xFF808080);
        }
        strip.draw(Scene.TRIANGLE_STRIP).run();
        // At row 10 the three triangles reach from column 2 to 22.57.
        for (int x = 2; x < 23; x++) {
            Check.isTrue(strip.pixel(x, 10) != strip.untouched(x, 10), "strip covers column " + x);
        }
        // Two indices draw nothing.
        Scene two = new Scene(3, W, H);
        two.vertex(2, 2, 0, 0xFF808080).vertex(30, 30, 0, 0xFF808080).draw(Scene.TRIANGLE_FAN).run();
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                Check.hex(two.untouched(x, y), two.pixel(x, y), "a fan of two draws nothing at " + x + "," + y);
            }
        }
    }
}
