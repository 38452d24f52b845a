package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.util.ArrayList;
import java.util.List;
import temvo.graphics.RE.externalge.NativeCallbacks.LogLine;

/** BEZIER and SPLINE as a game sends them: the mesh they generate and the control points they consume. */
public final class PatchTests {
    private PatchTests() {}

    private static final int LIST = 0x08800000;
    private static final int VERTICES = 0x08900000;
    private static final int CONTEXT = 0x08F00000;

    private static final int VADR = 0x01, BEZIER = 0x05, SPLINE = 0x06, END = 0x0C, BASE = 0x10, VTYPE = 0x12,
            REGION2 = 0x16, DIVIDE = 0x36, PPM = 0x37, FBP = 0x9C, FBW = 0x9D, ZBP = 0x9E, ZBW = 0x9F, FPF = 0xD2, SCISSOR2 = 0xD5;
    private static final int FLOAT_POSITIONS = 0x000180, VERTEX_SIZE = 12;

    private record Case(String name, int command, int ucount, int vcount, int divide, int indices, int vertices) {}

    private static final Case[] CASES = {
        new Case("4 x 4, corners only", BEZIER, 4, 4, 0, 6, 4),
        new Case("4 x 4, subdivided 2 x 2", BEZIER, 4, 4, 2 << 8 | 2, 24, 9),
        new Case("7 x 4, two patches", BEZIER, 7, 4, 0, 12, 8),
        new Case("7 x 4 spline, two patches", SPLINE, 7, 4, 0, 12, 8),
        new Case("3 x 3, no patch", BEZIER, 3, 3, 0, 0, 0),
    };

    private static final int RED = 0xFF0000FF, FRAME = 0x04000000;

    /**
     * A flat 4 x 4 patch in red, corners only, drawn with the primitive of a PPM value into a 16 x 16 frame. Control
     * point (a, b) lies at (4b + 2, 4a + 1), in through mode with float positions and an 8-8-8-8 colour.
     */
    private static void drawPatch(int ppm) {
        for (int i = 0; i < 16; i++) {
            Host.write32(VERTICES + 16 * i, RED);
            Host.writeFloat(VERTICES + 16 * i + 4, 4 * (i % 4) + 2);
            Host.writeFloat(VERTICES + 16 * i + 8, 4 * (i / 4) + 1);
        }
        DisplayList list = new DisplayList(LIST).plainDrawing().cmd(REGION2, 15 << 10 | 15)
                .cmd(SCISSOR2, 15 << 10 | 15).cmd(FBP, 0).cmd(FBW, 16).cmd(FPF, 3).cmd(ZBP, 0x100000).cmd(ZBW, 16)
                .cmd(VTYPE, 0x80019C).cmd(BASE, 0x080000).cmd(VADR, VERTICES & 0xFFFFFF).cmd(DIVIDE, 0)
                .cmd(PPM, ppm).cmd(BEZIER, 4 << 8 | 4).cmd(END, 0);
        Host.run(list, 0, 3);
    }

    /** Frame pixel (x, y): red without alpha (no stencil test leaves the frame's alpha at 0), or untouched. */
    private static void checkPixel(int x, int y, boolean drawn) {
        Check.hex(drawn ? RED & 0xFFFFFF : 0, Host.read32(FRAME + (y * 16 + x) * 4), "pixel " + x + "," + y);
    }

    public static void testPatchAsPointsDrawsItsCorners() {
        drawPatch(2);
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 16; x++) {
                checkPixel(x, y, (x == 2 || x == 14) && (y == 1 || y == 13));
            }
        }
    }

    public static void testPatchAsTrianglesCoversItsSquare() {
        drawPatch(0);
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 16; x++) {
                boolean inside = x > 2 && x < 14 && y > 1 && y < 13;
                boolean outside = x < 2 || x > 14 || y < 1 || y > 13;
                if (inside || outside) {
                    checkPixel(x, y, inside);
                }
            }
        }
    }

    public static void testPatchesGenerateTheirMeshAndConsumeTheirControlPoints() {
        for (Case c : CASES) {
            Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
            for (int i = 0; i < c.ucount * c.vcount; i++) {
                Host.writeFloat(VERTICES + VERTEX_SIZE * i, i % c.ucount);
                Host.writeFloat(VERTICES + VERTEX_SIZE * i + 4, i / c.ucount);
            }
            DisplayList list = new DisplayList(LIST).cmd(REGION2, 15 << 10 | 15).cmd(SCISSOR2, 15 << 10 | 15)
                    .cmd(FBP, 0).cmd(FBW, 16).cmd(FPF, 3).cmd(ZBP, 0x100000).cmd(ZBW, 16)
                    .cmd(VTYPE, FLOAT_POSITIONS).cmd(BASE, 0x080000).cmd(VADR, VERTICES & 0xFFFFFF)
                    .cmd(DIVIDE, c.divide).cmd(c.command, c.vcount << 8 | c.ucount);
            setLogLevel(5);
            Host.clearRecords();
            Check.equal(1, Host.run(list, list.end(), 2), c.name + ": the patch yields");

            int n = c.ucount * c.vcount;
            List<String> meshes = new ArrayList<>();
            for (LogLine line : Host.log()) {
                if (line.text().startsWith("decodeBezier")) {
                    meshes.add(line.text());
                }
            }
            String mesh = "decodeBezier returning index_count=%d(offset=%d), vertex_count=%d(offset=%d)";
            Check.equal(List.of(String.format(mesh, c.indices, n, c.vertices, n)), meshes, c.name + ": generated mesh");
            saveCoreContext(CONTEXT);
            Check.hex(VERTICES + n * VERTEX_SIZE, Host.read32(CONTEXT + 20), c.name + ": vertex address");
        }
    }
}
