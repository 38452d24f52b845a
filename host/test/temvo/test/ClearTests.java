package temvo.test;

import static temvo.test.Scene.*;

import java.util.Arrays;
import java.util.List;
import java.util.stream.Collectors;
import temvo.graphics.RE.externalge.NativeCallbacks.LogLine;
import temvo.graphics.RE.externalge.NativeUtils;

/** Clear-mode sprites: the fast clear and the clear-mode pipelines write the same colour, stencil and depth. */
public final class ClearTests {
    private ClearTests() {}

    private static final int W = 48, H = 20;
    private static final int COLOR = 0x9F6A3C5D, Z = 0x4321;

    /** How a clear rectangle from (5, 3) to (37, 17) is sent. */
    private enum Path { AS_RECTANGLES, AS_STRIP, AS_INDEXED_RECTANGLES }

    private static Scene clear(int format, int flags, Path path) {
        Scene scene = new Scene(format, W, H).cmd(CMODE, flags << 8 | 1);
        NativeUtils.setLogLevel(5);
        switch (path) {
            case AS_RECTANGLES -> scene.vertex(5, 3, Z, COLOR).vertex(37, 17, Z, COLOR).draw(RECTANGLES);
            case AS_STRIP -> scene.vertex(5, 3, Z, COLOR).vertex(5, 17, Z, COLOR).vertex(37, 3, Z, COLOR)
                    .vertex(37, 17, Z, COLOR).draw(TRIANGLE_STRIP);
            case AS_INDEXED_RECTANGLES -> scene.vertex(5, 3, Z, COLOR).vertex(37, 17, Z, COLOR)
                    .drawIndexed(RECTANGLES, 0, 1);
        }
        return scene.run();
    }

    private static List<String> fastClearLines() {
        return Host.log().stream().map(LogLine::text).filter(t -> t.startsWith("fastClear"))
                .collect(Collectors.toList());
    }

    public static void testFastClearAndPipelinesClearTheSamePixelsInEveryFormat() {
        // CMODE bits 8-10: colour, stencil (the alpha bits), depth.
        for (int format = 0; format < 4; format++) {
            for (int flags : new int[] {7, 1, 2, 4, 3}) {
                String what = "format " + format + ", flags " + flags;
                boolean color = (flags & 1) != 0, stencil = (flags & 2) != 0, depth = (flags & 4) != 0;
                int stencilBits = stencilBits(format), all = allBits(format);
                int written = (color ? all & ~stencilBits : 0) | (stencil ? stencilBits : 0);

                Scene fast = clear(format, flags, Path.AS_RECTANGLES);
                Check.equal(1, fastClearLines().size(), what + ": the rectangle takes the fast clear");
                for (int y = 0; y < H; y++) {
                    for (int x = 0; x < W; x++) {
                        boolean inside = x >= 5 && x < 37 && y >= 3 && y < 17;
                        int old = fast.untouched(x, y);
                        int expected = inside ? (old & ~written) | (inFormat(format, COLOR) & written) : old;
                        Check.hex(expected, fast.pixel(x, y), what + ": pixel " + x + "," + y);
                        int oldDepth = fast.untouchedDepth(x, y);
                        Check.hex(inside && depth ? Z : oldDepth, fast.depth(x, y), what + ": depth " + x + "," + y);
                    }
                }
                int[] expected = fast.snapshot();

                Scene strip = clear(format, flags, Path.AS_STRIP);
                Check.equal(1, fastClearLines().size(), what + ": the strip takes the fast clear");
                Check.isTrue(Arrays.equals(expected, strip.snapshot()), what + ": strip as rectangle");

                Scene pipeline = clear(format, flags, Path.AS_INDEXED_RECTANGLES);
                Check.equal(0, fastClearLines().size(), what + ": indexed rectangles take the pipeline");
                Check.isTrue(Arrays.equals(expected, pipeline.snapshot()), what + ": pipeline as fast clear");
            }
        }
    }

    public static void testClearBeyondTheDrawingAreaIsClippedToIt() {
        Scene scene = new Scene(3, W, H).cmd(CMODE, 7 << 8 | 1).cmd(SCISSOR1, 2 | 1 << 10)
                .cmd(SCISSOR2, 40 | 15 << 10);
        NativeUtils.setLogLevel(5);
        scene.vertex(-100, -50, Z, COLOR).vertex(1000, 700, Z, COLOR).draw(RECTANGLES).run();
        Check.equal(List.of("fastClear count=2, color=0x9F6A3C5D, depth=0x4321 (2,1)-(41,16)"), fastClearLines(),
                "clipped rectangle");
        Check.hex(COLOR, scene.pixel(2, 1), "first pixel");
        Check.hex(COLOR, scene.pixel(40, 15), "last pixel");
        Check.hex(scene.untouched(41, 15), scene.pixel(41, 15), "right of the scissor");
        Check.hex(scene.untouched(1, 1), scene.pixel(1, 1), "left of the scissor");
        Check.hex(scene.untouched(2, 16), scene.pixel(2, 16), "below the scissor");
    }
}
