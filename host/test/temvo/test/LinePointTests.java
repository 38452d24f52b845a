package temvo.test;

import static temvo.test.Scene.*;

import java.util.HashMap;
import java.util.Map;

/** Points and lines through the single-pixel stage list, in every frame-buffer format. */
public final class LinePointTests {
    private LinePointTests() {}

    private static final int W = 32, H = 16;

    /** Checks that exactly the given pixels changed, each to its colour. */
    private static void expectPixels(Scene scene, Map<Integer, Integer> colors, String what) {
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                Integer color = colors.get(y * W + x);
                Check.hex(color != null ? scene.drawn(x, y, color) : scene.untouched(x, y), scene.pixel(x, y),
                        what + ": pixel " + x + "," + y);
            }
        }
    }

    private static int at(int x, int y) {
        return y * W + x;
    }

    public static void testLinesStepTheirMinorAxisAndLeaveOutTheLastPixel() {
        for (int format = 0; format < 4; format++) {
            for (boolean transformed : new boolean[] {false, true}) {
                Scene scene = new Scene(format, W, H);
                if (transformed) {
                    scene.transformed();
                }
                // LINES: (0, 0) to (10, 3) and (20, 14) up to (20, 10); LINE_STRIP: (25, 2) to (30, 7) to (30, 7);
                // a point at (9.99, 12.5).
                scene.vertex(0, 0, 0, 0xFF0000FF).vertex(10, 3, 0, 0xFF00FF00).vertex(20.9f, 14.9f, 0, 0xFF00FF00)
                        .vertex(20, 10, 0, 0xFFFF0000).draw(LINES)
                        .vertex(25, 2, 0, 0).vertex(30, 7, 0, 0xFF808080).vertex(30, 7, 0, 0).draw(LINE_STRIP)
                        .vertex(9.99f, 12.5f, 0, 0xFF123456).draw(POINTS).run();
                Map<Integer, Integer> expected = new HashMap<>();
                int[] rows = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2};
                for (int x = 0; x < 10; x++) {
                    expected.put(at(x, rows[x]), 0xFF00FF00);  // flat shading: the second vertex's colour
                }
                for (int y = 14; y > 10; y--) {
                    expected.put(at(20, y), 0xFFFF0000);
                }
                for (int k = 0; k < 5; k++) {
                    expected.put(at(25 + k, 2 + k), 0xFF808080);  // a diagonal is y-major
                }
                expected.put(at(9, 12), 0xFF123456);
                expectPixels(scene, expected, "format " + format + (transformed ? ", transformed" : ", through"));
            }
        }
    }

    public static void testSmoothLinesRunFromColourToColour() {
        Scene scene = new Scene(3, W, H).cmd(SHADE, 1);
        scene.vertex(0, 5, 0, 0xFF000000).vertex(10, 5, 0, 0xFF0000FF).draw(LINES).run();
        int[] red = {0, 25, 51, 76, 102, 127, 153, 178, 204, 229};
        Map<Integer, Integer> expected = new HashMap<>();
        for (int x = 0; x < 10; x++) {
            expected.put(at(x, 5), 0xFF000000 | red[x]);
        }
        expectPixels(scene, expected, "red from 0 to 255 over ten steps");
    }

    public static void testDepthStepsAlongTheLineAndPointsTruncateTheirs() {
        // The depth test always passes, so that depths are written.
        Scene scene = new Scene(3, W, H).cmd(ZTE, 1).cmd(ZTEST, 1).cmd(SHADE, 1);
        scene.vertex(3, 6, 1000.9f, -1).vertex(10, 6, 972, -1).draw(LINES)
                .vertex(20.5f, 3.5f, 1234.9f, -1).draw(POINTS).run();
        for (int k = 0; k < 7; k++) {
            // 1000 down to 972 in 7 steps: quotient -4, remainder 0.
            Check.equal(1000 - 4 * k, scene.depth(3 + k, 6), "line depth at " + (3 + k));
        }
        Check.equal(scene.untouchedDepth(10, 6), scene.depth(10, 6), "the last pixel is left out");
        Check.equal(1234, scene.depth(20, 3), "point depth");
    }

    public static void testLinesAndPointsDrawTheVertexColourBytesAsTheyAre() {
        Scene scene = new Scene(3, W, H);
        scene.vertex(2, 2, 0, 0xFF8040FF).vertex(6, 2, 0, 0xFF8040FF).draw(LINES)
                .vertex(2, 4, 0, 0xFFFFFFFF).vertex(6, 4, 0, 0xFFFFFFFF).draw(LINES)
                .vertex(9.99f, 7.5f, 0, 0x01FE7F80).draw(POINTS).run();
        Map<Integer, Integer> expected = new HashMap<>();
        for (int x = 2; x < 6; x++) {
            expected.put(at(x, 2), 0xFF8040FF);
            expected.put(at(x, 4), 0xFFFFFFFF);
        }
        expected.put(at(9, 7), 0x01FE7F80);
        expectPixels(scene, expected, "vertex colours");
    }

    public static void testPointsOutsideTheDrawingAreaOrNoNumberAreNotDrawn() {
        Scene scene = new Scene(3, W, H).cmd(SCISSOR1, 4 | 2 << 10).cmd(SCISSOR2, 20 | 12 << 10);
        scene.vertex(3.99f, 5, 0, 0xFF0000FF).vertex(4, 5, 0, 0xFF00FF00).vertex(20.99f, 12.99f, 0, 0xFFFF0000)
                .vertex(21, 5, 0, 0xFFFFFFFF).vertex(Float.NaN, 5, 0, 0xFFFFFFFF).vertex(1e20f, 5, 0, 0xFFFFFFFF)
                .draw(POINTS)
                // A line from far left to far right is clipped to the scissor's columns.
                .vertex(-1e9f, 9, 0, 0xFF123456).vertex(Float.POSITIVE_INFINITY, 9, 0, 0xFF123456).draw(LINES).run();
        Map<Integer, Integer> expected = new HashMap<>();
        expected.put(at(4, 5), 0xFF00FF00);
        expected.put(at(20, 12), 0xFFFF0000);
        for (int x = 4; x <= 20; x++) {
            expected.put(at(x, 9), 0xFF123456);
        }
        expectPixels(scene, expected, "clipped");
    }
}
