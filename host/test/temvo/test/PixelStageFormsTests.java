package temvo.test;

import static temvo.test.Scene.*;

import java.util.List;
import java.util.function.Consumer;

/**
 * Pixel stages whose single-pixel and 4-pixel forms are meant to differ, and stages that only show through a whole
 * draw: a point runs the single-pixel list, a rectangle the 4-pixel pipeline, each over an 8-8-8-8 destination whose
 * alpha byte is its stencil value.
 */
public final class PixelStageFormsTests {
    private PixelStageFormsTests() {}

    private static final int TFUNC = 0xC9, CTEST = 0xD8, CREF = 0xD9, CMSK = 0xDA, DITH1 = 0xE2;

    /** The destination under every drawn pixel, and the fragment drawn over it. */
    private static final int DEST = 0x40204080, DEST_Z = 2000;

    /** A case: its state, the fragment, and what a point and a rectangle leave in the frame buffer. */
    private record Case(String name, Consumer<Scene> state, int color, int z, int point, int rectangle) {}

    private static final List<Case> CASES = List.of(
            // Source-alpha blending: the point divides each product by 255, the rectangle only their sum.
            new Case("source-alpha blending rounds per form", s -> s.cmd(ABE, 1).cmd(BLEND, 2 | 3 << 4), 0x80808080,
                    1000, 0x404F5F7F, 0x40506080),
            // Stencil operation 6 on a failing stencil test: the point writes nothing, the rectangle stores the
            // fragment's alpha as the stencil.
            new Case("stencil-fail operation 6", s -> s.cmd(STE, 1).cmd(STEST, 0).cmd(SOP, 6), 0x80C08040, 1000, DEST,
                    0x80204080),
            // Colour doubling without a texture: only the single-pixel list doubles.
            new Case("doubling without a texture", s -> s.cmd(TFUNC, 1 << 16), 0x80C08040, 1000, 0x40FFFF80,
                    0x40C08040),
            // Every dither entry +3, in both forms.
            new Case("dithering", s -> s.cmd(DTE, 1).cmd(DITH1, 0x3333).cmd(DITH1 + 1, 0x3333)
                    .cmd(DITH1 + 2, 0x3333).cmd(DITH1 + 3, 0x3333), 0x80C08040, 1000, 0x40C38343, 0x40C38343),
            // A depth failure with the stencil test on replaces the stencil (reference 0x5A) and keeps the colour.
            new Case("depth fail with stencil", s -> s.cmd(STE, 1).cmd(STEST, 1 | 0x5A << 8).cmd(SOP, 2 << 8)
                    .cmd(ZTE, 1).cmd(ZTEST, 4), 0x80C08040, 3000, 0x5A204080, 0x5A204080),
            // The colour test rejects the fragment's own colour under "not equal".
            new Case("colour test", s -> s.cmd(CTE, 1).cmd(CTEST, 3).cmd(CREF, 0xC08040).cmd(CMSK, 0xFFFFFF),
                    0x80C08040, 1000, DEST, DEST),
            // Logical "set" with the stencil test on: the depth-pass operation's stencil (replace, 0x77) survives.
            new Case("logical operation keeps the stencil", s -> s.cmd(LOE, 1).cmd(LOP, 15).cmd(STE, 1)
                    .cmd(STEST, 1 | 0x77 << 8).cmd(SOP, 2 << 16), 0x80C08040, 1000, 0x77FFFFFF, 0x77FFFFFF),
            // The pixel mask keeps the destination's red.
            new Case("pixel mask", s -> s.cmd(PMSK1, 0x0000FF), 0x80C08040, 1000, 0x40C08080, 0x40C08080));

    private static Scene scene(Case c) {
        Scene scene = new Scene(3, 32, 8).cmd(TFUNC, 0);
        c.state().accept(scene);
        return scene;
    }

    public static void testPointsAndRectangles() {
        for (Case c : CASES) {
            Scene point = scene(c).destination(3, 3, DEST, DEST_Z);
            point.vertex(3.5f, 3.5f, c.z(), c.color()).draw(POINTS).cmd(TFUNC, 0).run();
            Check.hex(c.point(), point.pixel(3, 3), c.name() + ", point");
            Check.equal(DEST_Z, point.depth(3, 3), c.name() + ", point depth");

            Scene rectangle = scene(c);
            for (int x = 8; x < 14; x++) {
                rectangle.destination(x, 3, DEST, DEST_Z);
            }
            rectangle.vertex(8, 3, c.z(), c.color()).vertex(14, 4, c.z(), c.color()).draw(RECTANGLES).cmd(TFUNC, 0)
                    .run();
            for (int x : new int[] {8, 11, 13}) {
                Check.hex(c.rectangle(), rectangle.pixel(x, 3), c.name() + ", rectangle at " + x);
                Check.equal(DEST_Z, rectangle.depth(x, 3), c.name() + ", rectangle depth at " + x);
            }
        }
    }
}
