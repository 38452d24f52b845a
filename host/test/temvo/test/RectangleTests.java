package temvo.test;

import static temvo.test.Scene.*;

import java.util.List;
import java.util.stream.Collectors;
import temvo.graphics.RE.externalge.NativeCallbacks.LogLine;
import temvo.graphics.RE.externalge.NativeUtils;

/** Rectangles through the 4-pixel pipelines: rounded corners, colours and depth of the second vertex, row masks. */
public final class RectangleTests {
    private RectangleTests() {}

    private static final int W = 48, H = 40;
    private static final int FIRST = 0x11223344, SECOND = 0xC08040F0;

    /** Checks that exactly the box (x0, y0)-(x1, y1) holds the colour and, if depth >= 0, the depth. */
    private static void expectBox(Scene scene, int x0, int y0, int x1, int y1, int color, int depth, String what) {
        for (int y = 0; y < scene.height; y++) {
            for (int x = 0; x < scene.width; x++) {
                boolean inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                Check.hex(inside ? scene.drawn(x, y, color) : scene.untouched(x, y), scene.pixel(x, y),
                        what + ": pixel " + x + "," + y);
                if (depth >= 0) {
                    Check.hex(inside ? depth : scene.untouchedDepth(x, y), scene.depth(x, y),
                            what + ": depth " + x + "," + y);
                }
            }
        }
    }

    private static List<String> log(String prefix) {
        return Host.log().stream().map(LogLine::text).filter(t -> t.startsWith(prefix)).collect(Collectors.toList());
    }

    public static void testThroughModeRectanglesRoundTheirCornersAt0437() {
        for (int format = 0; format < 4; format++) {
            // Depth test always passing, so that depth is written.
            Scene scene = new Scene(format, W, H).cmd(ZTE, 1).cmd(ZTEST, 1);
            // 10.5625 + 0.437 stays below 11; 10.563 + 0.437 reaches it.
            scene.vertex(10.5625f, 2.0f, 9, FIRST).vertex(30.0f, 9.5625f, 0x1234 + 0.4f, SECOND).draw(RECTANGLES)
                    .vertex(20.0f, 21.0f, 0, FIRST).vertex(10.563f, 14.6f, 0x0777, SECOND).draw(RECTANGLES).run();
            for (int y = 0; y < H; y++) {
                for (int x = 0; x < W; x++) {
                    boolean first = x >= 10 && x < 30 && y >= 2 && y < 9;
                    boolean second = x >= 11 && x < 20 && y >= 15 && y < 21;
                    int expected = first || second ? scene.drawn(x, y, SECOND) : scene.untouched(x, y);
                    Check.hex(expected, scene.pixel(x, y), "format " + format + ": pixel " + x + "," + y);
                    int depth = first ? 0x1234 : second ? 0x0777 : scene.untouchedDepth(x, y);
                    Check.hex(depth, scene.depth(x, y), "format " + format + ": depth " + x + "," + y);
                }
            }
        }
    }

    public static void testTransformedRectanglesAreDrawnOnlyInsideTheDepthRange() {
        Scene scene = new Scene(3, W, H).transformed().cmd(MINZ, 100).cmd(MAXZ, 200);
        scene.vertex(2, 1, 0, FIRST).vertex(9, 4, 99.6f, SECOND).draw(RECTANGLES)      // rounds to 100
                .vertex(2, 6, 0, FIRST).vertex(9, 9, 200.6f, SECOND).draw(RECTANGLES)  // rounds to 201
                .vertex(2, 11, 0, FIRST).vertex(9, 14, 200.5f, SECOND).draw(RECTANGLES).run();
        for (int x = 0; x < 12; x++) {
            boolean inside = x >= 2 && x < 9;
            Check.hex(inside ? scene.drawn(x, 2, SECOND) : scene.untouched(x, 2), scene.pixel(x, 2), "depth 100, column " + x);
            Check.hex(scene.untouched(x, 7), scene.pixel(x, 7), "depth 201, column " + x);
            Check.hex(inside ? scene.drawn(x, 12, SECOND) : scene.untouched(x, 12), scene.pixel(x, 12), "depth 200, column " + x);
        }
    }

    /** Texel (s, t) of the test texture: red and green say where it lies. */
    private static int texel(int s, int t) {
        return 0xFF770000 | (t * 16 + 5) << 8 | s * 16 + 3;
    }

    /** Checks the box (x0, y0)-(x1, y1) shows texel (s(x, y), t(x, y)) at every pixel. */
    private static void expectTexels(Scene scene, int x0, int y0, int x1, int y1,
            java.util.function.IntBinaryOperator s, java.util.function.IntBinaryOperator t, String what) {
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                int expected = texel(s.applyAsInt(x, y) & 15, t.applyAsInt(x, y) & 15);
                Check.hex(scene.drawn(x, y, expected), scene.pixel(x, y), what + ": pixel " + x + "," + y);
            }
        }
        Check.hex(scene.untouched(x1, y0), scene.pixel(x1, y0), what + ": right of the box");
    }

    public static void testTexturesStepStraightOrTurnedByTheCornersOrder() {
        for (int format : new int[] {3, 0}) {
            // Through mode: no bias, every pixel lands on a texel's corner.
            Scene scene = new Scene(format, W, H).texture(4, RectangleTests::texel);
            scene.vertex(4, 2, 0, -1, 1, 3).vertex(14, 8, 0, -1, 11, 9).draw(RECTANGLES)
                    // From the bottom left to the top right: u follows y downwards, v follows x.
                    .vertex(4, 22, 0, -1, 0, 0).vertex(14, 12, 0, -1, 10, 10).draw(RECTANGLES)
                    // Two texels a column, half a texel a row, cut on the left by the scissor.
                    .cmd(SCISSOR1, 20 | 24 << 10)
                    .vertex(16, 24, 0, -1, 0, 0).vertex(26, 36, 0, -1, 20, 6).draw(RECTANGLES).run();
            String what = "format " + format;
            expectTexels(scene, 4, 2, 14, 8, (x, y) -> x - 3, (x, y) -> y + 1, what + ", straight");
            expectTexels(scene, 4, 12, 14, 22, (x, y) -> 10 - (y - 12), (x, y) -> x - 4, what + ", turned");
            expectTexels(scene, 20, 24, 26, 36, (x, y) -> 2 * (x - 16), (x, y) -> (y - 24) / 2, what + ", clipped");
            Check.hex(scene.untouched(19, 30), scene.pixel(19, 30), what + ": left of the scissor");
        }
    }

    public static void testTransformedTexturesSampleHalfATexelOn() {
        // Texture coordinates 0 to 1 span the 16 texels. From right to left the first pixel samples half a texel
        // before u = 10, in texel 9; downwards half a texel after v = 0, still in texel 0.
        Scene scene = new Scene(3, W, H).transformed().texture(4, RectangleTests::texel);
        scene.vertex(4, 2, 0, -1, 10 / 16.0f, 0).vertex(14, 8, 0, -1, 0, 6 / 16.0f).draw(RECTANGLES).run();
        expectTexels(scene, 4, 2, 14, 8, (x, y) -> 9 - (x - 4), (x, y) -> y - 2, "transformed");
    }

    public static void testRenderThreadsDrawTheRowsOfTheirMasks() {
        Scene scene = new Scene(3, W, H);
        NativeUtils.setRendererAsyncRendering(true);
        scene.vertex(3, 0, 0, FIRST).vertex(45, 40, 0, SECOND).draw(RECTANGLES).runFirstDraw();
        Check.equal(2, NativeUtils.getRendererIndexCount(), "the rectangle waits for the render threads");
        NativeUtils.rendererRender(0x000000FF);
        NativeUtils.rendererRender(0xFF000000);
        NativeUtils.rendererTerminate();
        Check.equal(0, NativeUtils.getRendererIndexCount(), "terminated");
        NativeUtils.setRendererAsyncRendering(false);
        scene.finish();
        for (int y = 0; y < H; y++) {
            boolean drawn = y % 32 < 8 || y % 32 >= 24;
            for (int x = 0; x < W; x++) {
                boolean inside = drawn && x >= 3 && x < 45;
                Check.hex(inside ? scene.drawn(x, y, SECOND) : scene.untouched(x, y), scene.pixel(x, y), "pixel " + x + "," + y);
            }
        }
    }

    public static void testStripsAndFansFormingOneRectangleAreDrawnAsOne() {
        record Case(String name, int prim, float[][] corners, boolean rewritten) {}
        float[][] fan = {{4, 2}, {4, 12}, {20, 12}, {20, 2}};
        float[][] strip = {{4, 2}, {4, 12}, {12, 2}, {12, 12}, {20, 2}, {20, 12}};
        float[][] folded = {{4, 2}, {4, 12}, {20, 2}, {20, 12}, {12, 2}, {12, 12}};
        List<Case> cases = List.of(new Case("fan", TRIANGLE_FAN, fan, true),
                new Case("strip", TRIANGLE_STRIP, strip, true), new Case("folded strip", TRIANGLE_STRIP, folded, false));
        for (Case c : cases) {
            Scene scene = new Scene(3, W, H);
            NativeUtils.setLogLevel(5);
            for (float[] p : c.corners()) {
                scene.vertex(p[0], p[1], 0x0321, SECOND);
            }
            scene.draw(c.prim()).run();
            List<String> rewrites = log("fastRectangle");
            if (c.rewritten()) {
                Check.equal(List.of("fastRectangle from prim=" + c.prim() + ", count=" + c.corners().length
                        + " to PRIM_RECTANGLES (4.000000,2.000000)-(20.000000,12.000000), depth=0x0321, texture "
                        + "(0.000000,0.000000)-(0.000000,0.000000)"), rewrites, c.name());
                Check.equal(List.of("Renderer::Render prim=6, index_count=2, lineMask=0xFFFFFFFF"),
                        log("Renderer::Render"), c.name() + ": drawn as one rectangle");
                expectBox(scene, 4, 2, 20, 12, SECOND, -1, c.name());
            } else {
                Check.equal(List.of(), rewrites, c.name());
                Check.hex(scene.drawn(4, 2, SECOND), scene.pixel(4, 2), c.name() + ": drawn as triangles");
            }
        }
    }

    /**
     * A fan or strip of one rectangle is drawn, or culled, as its triangles would be: with back-face culling on,
     * only the winding that CULL names is drawn, and only that one still becomes a single rectangle.
     */
    public static void testCullingDecidesWhetherAFanOrStripRectangleIsDrawn() {
        final int cullCommand = 0x9B, off = -1;
        record Shape(String name, int prim, boolean clockwise, float[][] corners) {}
        List<Shape> shapes = List.of(
                new Shape("fan down the left side first", TRIANGLE_FAN, false,
                        new float[][] {{4, 2}, {4, 12}, {20, 12}, {20, 2}}),
                new Shape("fan along the top first", TRIANGLE_FAN, true,
                        new float[][] {{4, 2}, {20, 2}, {20, 12}, {4, 12}}),
                new Shape("strip of upright pairs", TRIANGLE_STRIP, false,
                        new float[][] {{4, 2}, {4, 12}, {12, 2}, {12, 12}, {20, 2}, {20, 12}}),
                // Its first vertex is a bottom corner: never a rectangle, drawn as triangles or not at all.
                new Shape("strip of upturned pairs", TRIANGLE_STRIP, true,
                        new float[][] {{4, 12}, {4, 2}, {12, 12}, {12, 2}, {20, 12}, {20, 2}}));
        for (boolean transformed : new boolean[] {false, true}) {
            for (Shape shape : shapes) {
                for (int cull : new int[] {off, 0, 1}) {
                    String what = (transformed ? "transformed " : "through ") + shape.name() + ", "
                            + (cull == off ? "culling off" : "CULL " + cull);
                    Scene scene = new Scene(3, W, H);
                    if (transformed) {
                        scene.transformed();
                    }
                    if (cull != off) {
                        scene.cmd(BCE, 1).cmd(cullCommand, cull);
                    }
                    NativeUtils.setLogLevel(5);
                    for (float[] p : shape.corners()) {
                        scene.vertex(p[0], p[1], 0x0321, SECOND);
                    }
                    scene.draw(shape.prim()).run();
                    boolean drawn = cull == off || shape.clockwise() == (cull == 1);
                    boolean rewritten = drawn && !shape.name().contains("upturned");
                    Check.equal(rewritten ? 1 : 0, log("fastRectangle from prim=" + shape.prim()).size(),
                            what + ": drawn as one rectangle");
                    if (drawn) {
                        expectBox(scene, 4, 2, 20, 12, SECOND, -1, what);
                    } else {
                        expectBox(scene, 0, 0, 0, 0, SECOND, -1, what + ", culled");
                    }
                }
            }
        }
        // Narrower than the 1/16 pixel the triangles are measured in, a fan has no area and so no winding, which
        // the clockwise setting culls; as a rectangle its corners would still round to one column.
        Scene sliver = new Scene(3, W, H).cmd(BCE, 1).cmd(cullCommand, 1);
        sliver.vertex(4.5625f, 2, 0x0321, SECOND).vertex(4.6f, 2, 0x0321, SECOND).vertex(4.6f, 12, 0x0321, SECOND)
                .vertex(4.5625f, 12, 0x0321, SECOND).draw(TRIANGLE_FAN).run();
        expectBox(sliver, 0, 0, 0, 0, SECOND, -1, "sliver, CULL 1");
    }

    public static void testPositionsFarOutsideOrNoNumberDrawTheClippedBoxOrNothing() {
        Scene scene = new Scene(3, W, H);
        scene.vertex(Float.NaN, 0, 0, FIRST).vertex(8, 8, 0, FIRST).draw(RECTANGLES)
                .vertex(Float.NEGATIVE_INFINITY, 30, 0, FIRST).vertex(3e9f, 32, 0, SECOND).draw(RECTANGLES).run();
        expectBox(scene, 0, 30, W, 32, SECOND, -1, "NaN draws nothing, the infinite row is clipped");
    }

    /**
     * Without buffer widths the images are as wide as the drawing area they were laid out for, their rows on one
     * another. The area widens from 8 to 1,024 pixels under clear-mode rectangles given from their far corner (the
     * pipeline, not the fast clear), at scales 1, 2 and 4 in turn: the images widen with it. Nothing is written
     * back without a row length; at scale 1 over raw memory the image is memory itself, so the rows drawn are there.
     */
    public static void testImagesWithoutABufferWidthWidenWithTheDrawingArea() {
        final int wide = 1024, z = 0x2345;
        for (int scale : new int[] {1, 2, 4}) {
            Host.atScale(scale, () -> {
                Scene scene = new Scene(0, wide + 37, 1).cmd(FBW, 0).cmd(ZBW, 0).cmd(CMODE, 5 << 8 | 1)
                        .cmd(REGION2, 7 | 7 << 10).cmd(SCISSOR2, 7 | 7 << 10);
                scene.vertex(8, 8, z, FIRST).vertex(0, 0, z, SECOND).draw(RECTANGLES)
                        .cmd(REGION2, (wide - 1) | 7 << 10).cmd(SCISSOR2, (wide - 1) | 7 << 10)
                        .vertex(wide, 8, z, FIRST).vertex(0, 0, z, SECOND).draw(RECTANGLES).run();
                boolean memoryIsTheImage = scale == 1 && !Host.callbacks();
                expectBox(scene, 0, 0, memoryIsTheImage ? wide : 0, 1, SECOND, z, "scale " + scale);
            });
        }
    }
}
