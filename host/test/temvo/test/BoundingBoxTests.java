package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

/** BBOX answers whether a box may be visible, and BJUMP skips what is not. */
public final class BoundingBoxTests {
    private BoundingBoxTests() {}

    private static final int LIST = 0x08800000;
    private static final int VERTICES = 0x08900000;
    private static final int CONTEXT = 0x08F00000;

    private static final int VADR = 0x01, BBOX = 0x07, BJUMP = 0x09, END = 0x0C, BASE = 0x10, VTYPE = 0x12,
            REGION1 = 0x15, REGION2 = 0x16, WORLDN = 0x3A, VIEWN = 0x3C, PROJN = 0x3E, SX = 0x42, SY = 0x43,
            SZ = 0x44, TX = 0x45, TY = 0x46, TZ = 0x47, OFFSETX = 0x4C, OFFSETY = 0x4D;
    private static final int THROUGH_FLOAT = 0x800180, FLOAT = 0x000180;
    private static final int REGION_479x271 = 271 << 10 | 479;

    /** Two through-mode vertices spanning a box, and the answer at a screen scale. */
    private record Case(String name, int scale, float x0, float y0, float x1, float y1, boolean visible) {}

    private static final Case[] CASES = {
        new Case("inside", 1, 10, 10, 20, 20, true),
        new Case("overlapping the left edge", 1, -30, 10, 5, 20, true),
        new Case("right edge at x -0.5 truncates to 0", 1, -9, 10, -0.5f, 20, true),
        new Case("right edge at x -1.0 + 0.999 truncates to 0", 1, -9, 10, -1.0f, 20, true),
        new Case("right edge at x -1.5 + 0.999 truncates to 0", 1, -9, 10, -1.5f, 20, true),
        new Case("right edge at x -2.0 + 0.999 truncates to -1", 1, -9, 10, -2.0f, 20, false),
        new Case("left edge at x 479.9 truncates to 479", 1, 479.9f, 10, 500, 20, true),
        new Case("left edge at x 480", 1, 480, 10, 500, 20, false),
        new Case("top edge at y 271.5", 1, 10, 271.5f, 20, 300, true),
        new Case("top edge at y 272", 1, 10, 272, 20, 300, false),
        new Case("bottom edge at y -1.0 + 0.999", 1, 10, -9, 20, -1.0f, true),
        new Case("bottom edge at y -2.0 + 0.999", 1, 10, -9, 20, -2.0f, false),
        new Case("scale 2: x 479 reaches 958", 2, 479, 10, 500, 20, true),
        new Case("scale 2: x 479.5 starts at 959", 2, 479.5f, 10, 500, 20, false),
    };

    private static void vertex(int index, float x, float y, float z) {
        Host.writeFloat(VERTICES + 12 * index, x);
        Host.writeFloat(VERTICES + 12 * index + 4, y);
        Host.writeFloat(VERTICES + 12 * index + 8, z);
    }

    private static final int JUMP_TARGET = LIST + 0x800;

    /**
     * After the setup words: the region, the vertex type and address, then BBOX and a BJUMP over an END. Checks
     * that the list ended at the END that BJUMP chose by the control bit.
     */
    private static void bboxThenJump(DisplayList setup, int region1, int region2, int vtype, int count, String what) {
        DisplayList list = setup.cmd(REGION1, region1).cmd(REGION2, region2).cmd(VTYPE, vtype).cmd(BASE, 0x080000)
                .cmd(VADR, VERTICES & 0xFFFFFF).cmd(BBOX, count).cmd(BJUMP, JUMP_TARGET & 0xFFFFFF).cmd(END, 0);
        new DisplayList(JUMP_TARGET).cmd(END, 0);
        Host.run(list, 0, 10);
        Check.hex(visible() ? list.end() : JUMP_TARGET + 4, getCoreMadr(), what + ": where the list ended");
    }

    /** A matrix through its number command and the data command after it. */
    private static void upload(DisplayList list, int numberCommand, float[] values) {
        list.cmd(numberCommand, 0);
        for (float value : values) {
            list.floatCmd(numberCommand + 1, value);
        }
    }

    private static boolean visible() {
        return (getCoreCtrl() & 2) != 0;
    }

    public static void testBoxEdgesSetTheControlBitAndBjumpFollowsIt() {
        for (Case c : CASES) {
            Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
            setScreenScale(c.scale);
            try {
                vertex(0, c.x0, c.y0, 0);
                vertex(1, c.x1, c.y1, 0);
                bboxThenJump(new DisplayList(LIST), 0, REGION_479x271, THROUGH_FLOAT, 2, c.name);
                Check.equal(c.visible, visible(), c.name + ": control bit 1");
            } finally {
                setScreenScale(1);
            }
        }
    }

    public static void testEmptyBoxIsVisibleAndReadsNothing() {
        setCoreCtrl(0);
        bboxThenJump(new DisplayList(LIST), 0, REGION_479x271, THROUGH_FLOAT, 0, "no vertices");
        Check.isTrue(visible(), "a box of no vertices may be visible");
        saveCoreContext(CONTEXT);
        Check.hex(VERTICES, Host.read32(CONTEXT + 20), "the vertex address did not move");
    }

    public static void testBoxOutsideTheRegionBehindAndBeforeTheEyeIsVisible() {
        // Identity world and view, w = z: the viewport maps every vertex to (0, 0), left of a region that starts
        // at (100, 100).
        float[] identity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        float[] projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
        for (float nearZ : new float[] {-1, 1}) {
            Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
            DisplayList setup = new DisplayList(LIST);
            upload(setup, WORLDN, identity);
            upload(setup, VIEWN, identity);
            upload(setup, PROJN, projection);
            for (int command : new int[] {SX, SY, SZ, TX, TY, TZ}) {
                setup.floatCmd(command, 0);
            }
            setup.cmd(OFFSETX, 0).cmd(OFFSETY, 0);
            vertex(0, 1, 1, nearZ);
            vertex(1, 2, 2, 3);
            bboxThenJump(setup, 100 << 10 | 100, 200 << 10 | 200, FLOAT, 2, "near z " + nearZ);
            Check.equal(nearZ < 0, visible(), "1/w of both signs (near z " + nearZ + ")");
        }
    }
}
