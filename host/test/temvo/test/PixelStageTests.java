package temvo.test;

import static temvo.test.Scene.*;

import java.util.List;
import java.util.function.Consumer;

/**
 * The per-pixel stages seen through the two rasterizer forms: a point runs the single-pixel stage list, a rectangle
 * the 4-pixel pipeline (a full group and a partial last group). Both must give the worked result of each stage on an
 * 8-8-8-8 pixel whose alpha byte is its stencil value.
 */
public final class PixelStageTests {
    private PixelStageTests() {}

    /** The destination under every drawn pixel, and the fragment drawn over it. */
    private static final int DEST = 0x40204080, DEST_Z = 2000, FRAGMENT = 0x80C08040;

    /** A stage case: its state, the fragment's colour and depth, and the pixel and depth expected after. */
    private record Case(String name, Consumer<Scene> state, int color, int z, int expected, int expectedZ,
            boolean transformed) {}

    private static Case through(String name, Consumer<Scene> state, int color, int z, int expected, int expectedZ) {
        return new Case(name, state, color, z, expected, expectedZ, false);
    }

    private static final List<Case> CASES = List.of(
            // Without stages the colour replaces red, green and blue; the stencil byte stays.
            through("plain", s -> {}, FRAGMENT, 1000, 0x40C08040, DEST_Z),
            // ATEST: function 6 (greater), reference 0x80, mask 0xFF.
            through("alpha test passes", s -> s.cmd(ATE, 1).cmd(ATEST, 6 | 0x80 << 8 | 0xFF << 16), 0x81C08040, 1000,
                    0x40C08040, DEST_Z),
            through("alpha test fails", s -> s.cmd(ATE, 1).cmd(ATEST, 6 | 0x80 << 8 | 0xFF << 16), FRAGMENT, 1000,
                    DEST, DEST_Z),
            // ZTEST 4: the fragment's depth less than the stored one; the depth is written.
            through("depth test passes", s -> s.cmd(ZTE, 1).cmd(ZTEST, 4), FRAGMENT, 1000, 0x40C08040, 1000),
            through("depth test fails", s -> s.cmd(ZTE, 1).cmd(ZTEST, 4), FRAGMENT, 3000, DEST, DEST_Z),
            // STEST 2 (equal) against 0x40 passes and increments the stencil; against 0x33 it fails and zeroes it.
            through("stencil passes", s -> s.cmd(STE, 1).cmd(STEST, 2 | 0x40 << 8 | 0xFF << 16).cmd(SOP, 4 << 16),
                    FRAGMENT, 1000, 0x41C08040, DEST_Z),
            through("stencil fails", s -> s.cmd(STE, 1).cmd(STEST, 2 | 0x33 << 8 | 0xFF << 16).cmd(SOP, 1),
                    FRAGMENT, 1000, 0x00204080, DEST_Z),
            // BLEND: both factors fixed at 0xFFFFFF, equation 0 (add); equation 4 (max) takes the larger channel.
            through("blend add", s -> s.cmd(ABE, 1).cmd(BLEND, 10 | 10 << 4).cmd(FIXA, 0xFFFFFF).cmd(FIXB, 0xFFFFFF),
                    FRAGMENT, 1000, 0x40E0C0C0, DEST_Z),
            through("blend max", s -> s.cmd(ABE, 1).cmd(BLEND, 10 | 10 << 4 | 4 << 8), FRAGMENT, 1000, 0x40C08080,
                    DEST_Z),
            // LOP 6: exclusive or.
            through("logic xor", s -> s.cmd(LOE, 1).cmd(LOP, 6), FRAGMENT, 1000, 0x40E0C0C0, DEST_Z),
            // Fog end -100 and scale 1 at eye depth 10: fully fogged, the fog colour replaces the fragment's.
            new Case("fog", s -> s.cmd(FGE, 1).floatCmd(FOG1, -100.0f).floatCmd(FOG2, 1.0f).cmd(FC, 0x302010),
                    FRAGMENT, 10, 0x40302010, DEST_Z, true));

    private static void check(Case c, String form, Scene scene, int x, int y) {
        Check.hex(c.expected(), scene.pixel(x, y), c.name() + ", " + form + " at " + x + "," + y);
        Check.equal(c.expectedZ(), scene.depth(x, y), c.name() + ", " + form + " depth at " + x + "," + y);
    }

    private static Scene scene(Case c) {
        Scene scene = new Scene(3, 32, 8);
        if (c.transformed()) {
            scene.transformed();
        }
        c.state().accept(scene);
        return scene;
    }

    public static void testStagesOfASinglePixel() {
        for (Case c : CASES) {
            Scene scene = scene(c).destination(3, 3, DEST, DEST_Z);
            scene.vertex(3.5f, 3.5f, c.z(), c.color()).draw(POINTS).run();
            check(c, "point", scene, 3, 3);
        }
    }

    public static void testStagesOfFourPixelGroups() {
        for (Case c : CASES) {
            Scene scene = scene(c);
            for (int y = 3; y < 5; y++) {
                for (int x = 8; x < 14; x++) {
                    scene.destination(x, y, DEST, DEST_Z);
                }
            }
            scene.vertex(8, 3, c.z(), c.color()).vertex(14, 5, c.z(), c.color()).draw(RECTANGLES).run();
            check(c, "rectangle, full group", scene, 9, 3);
            check(c, "rectangle, last group", scene, 13, 4);
        }
    }
}
