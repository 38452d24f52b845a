package temvo.test;

/**
 * Sprites drawn into each frame-buffer format through the 4-pixel pipelines: the colour narrowed into the pixel,
 * the stencil bits kept or written, the pixel write mask, and the clear-mode channels; pixels and depths outside
 * the sprite keep their values. The sprite's left and right columns lie inside groups of four that it covers only
 * in part.
 */
public final class PixelPipelineTests {
    private PixelPipelineTests() {}

    private static final int LIST = 0x08800000;
    private static final int VERTICES = 0x08900000;
    private static final int FRAME = 0x04000000;
    private static final int DEPTH = 0x04100000;

    private static final int VADR = 0x01, PRIM = 0x04, END = 0x0C, BASE = 0x10, VTYPE = 0x12, REGION2 = 0x16,
            STE = 0x24, FBP = 0x9C, FBW = 0x9D, ZBP = 0x9E, ZBW = 0x9F, FPF = 0xD2, CMODE = 0xD3, SCISSOR2 = 0xD5,
            STEST = 0xDC, SOP = 0xDD, PMSK1 = 0xE8, PMSK2 = 0xE9;

    private static final int WIDTH = 16, HEIGHT = 8;
    // The sprite covers columns 1 to 13 of rows 2 to 4.
    private static final int X0 = 1, Y0 = 2, X1 = 14, Y1 = 5;

    private static final String[] FORMAT_NAMES = {"5650", "5551", "4444", "8888"};

    private static int bytes(int psm) {
        return psm == 3 ? 4 : 2;
    }

    private static int stencilBits(int psm) {
        return new int[] {0, 0x8000, 0xF000, 0xFF000000}[psm];
    }

    private static int widen5(int x) {
        return x << 3 | x >> 2;
    }

    /** A pixel as a colour 0xAABBGGRR, each field widened by repeating its top bits. */
    private static int widen(int psm, int p) {
        switch (psm) {
            case 0:
                return 0xFF000000 | widen5(p >> 11 & 0x1F) << 16 | ((p >> 5 & 0x3F) << 2 | (p >> 9 & 3)) << 8
                        | widen5(p & 0x1F);
            case 1:
                return ((p & 0x8000) != 0 ? 0xFF000000 : 0) | widen5(p >> 10 & 0x1F) << 16
                        | widen5(p >> 5 & 0x1F) << 8 | widen5(p & 0x1F);
            case 2:
                return (p >> 12 & 0xF) * 0x11000000 | (p >> 8 & 0xF) * 0x110000 | (p >> 4 & 0xF) * 0x1100
                        | (p & 0xF) * 0x11;
            default:
                return p;
        }
    }

    /** A colour as a pixel, keeping the top bits of each field. */
    private static int narrow(int psm, int c) {
        switch (psm) {
            case 0:
                return (c >>> 3 & 0x1F) | (c >>> 5 & 0x7E0) | (c >>> 8 & 0xF800);
            case 1:
                return (c >>> 3 & 0x1F) | (c >>> 6 & 0x3E0) | (c >>> 9 & 0x7C00) | (c >>> 16 & 0x8000);
            case 2:
                return (c >>> 4 & 0xF) | (c >>> 8 & 0xF0) | (c >>> 12 & 0xF00) | (c >>> 16 & 0xF000);
            default:
                return c;
        }
    }

    /** Every pixel different, half of them with stencil bits set. */
    private static int original(int psm, int x, int y) {
        int value = 0x9E3779B9 * (y * WIDTH + x + 1);
        return psm == 3 ? value : value >>> 16;
    }

    private static int originalDepth(int x, int y) {
        return 0x1000 + 0x111 * (y * WIDTH + x);
    }

    private static int pixelAddress(int psm, int x, int y) {
        return FRAME + (y * WIDTH + x) * bytes(psm);
    }

    private static int pixel(int psm, int x, int y) {
        return psm == 3 ? Host.read32(pixelAddress(psm, x, y)) : Host.read16(pixelAddress(psm, x, y));
    }

    private static void fillBuffers(int psm) {
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                if (psm == 3) {
                    Host.write32(pixelAddress(psm, x, y), original(psm, x, y));
                } else {
                    Host.write16(pixelAddress(psm, x, y), original(psm, x, y));
                }
                Host.write16(DEPTH + (y * WIDTH + x) * 2, originalDepth(x, y));
            }
        }
    }

    /**
     * A through-mode sprite with 8-8-8-8 colours and 16-bit positions (12-byte vertices), drawn after the given
     * state words. The sprite takes the second vertex's colour; the first one differs, so that no clear takes the
     * shortcut of a uniform rectangle.
     */
    private static void drawSprite(int psm, int color, int[] state) {
        // A fresh engine: with the callbacks it would keep drawing on its own copy of the buffers.
        Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
        fillBuffers(psm);
        int[][] corners = {{X0, Y0}, {X1, Y1}};
        for (int v = 0; v < 2; v++) {
            int at = VERTICES + 12 * v;
            Host.write32(at, v == 1 ? color : ~color);
            Host.write16(at + 4, corners[v][0]);
            Host.write16(at + 6, corners[v][1]);
            Host.write16(at + 8, 0x8000);
        }
        DisplayList list = new DisplayList(LIST).plainDrawing().cmd(REGION2, (HEIGHT - 1) << 10 | (WIDTH - 1))
                .cmd(SCISSOR2, (HEIGHT - 1) << 10 | (WIDTH - 1)).cmd(FBP, 0).cmd(FBW, WIDTH).cmd(FPF, psm)
                .cmd(ZBP, DEPTH & 0xFFFFFF).cmd(ZBW, WIDTH).cmd(VTYPE, 0x80011C).cmd(BASE, 0x080000)
                .cmd(VADR, VERTICES & 0xFFFFFF);
        for (int i = 0; i < state.length; i += 2) {
            list.cmd(state[i], state[i + 1]);
        }
        list.cmd(PRIM, 6 << 16 | 2).cmd(END, 0);
        Host.run(list, 0, 10);
    }

    private interface Expected {
        int pixel(int old);
    }

    /** Inside the sprite each pixel is what expected makes of its old value; elsewhere it is unchanged. */
    private static void checkPixels(int psm, Expected expected, String what) {
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                int old = original(psm, x, y);
                boolean inside = x >= X0 && x < X1 && y >= Y0 && y < Y1;
                Check.hex(inside ? expected.pixel(old) : old, pixel(psm, x, y),
                        what + ", " + FORMAT_NAMES[psm] + ", pixel (" + x + "," + y + ")");
            }
        }
    }

    private static void checkDepthsUnchanged(String what) {
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                Check.hex(originalDepth(x, y), Host.read16(DEPTH + (y * WIDTH + x) * 2),
                        what + ", depth (" + x + "," + y + ")");
            }
        }
    }

    public static void testColourIsNarrowedAndStencilBitsStayWithoutStencilTest() {
        int color = 0x80C0A060;
        for (int psm = 0; psm < 4; psm++) {
            int stencil = stencilBits(psm);
            int stored = narrow(psm, color) & ~stencil;
            drawSprite(psm, color, new int[0]);
            checkPixels(psm, old -> stored | (old & stencil), "no stencil test");
            checkDepthsUnchanged("no depth test");
        }
    }

    public static void testStencilReplaceWritesTheReferenceIntoTheStencilBits() {
        int color = 0x30C0A060;
        for (int psm = 0; psm < 4; psm++) {
            int stored = narrow(psm, 0x80000000 | color & 0xFFFFFF);
            // Stencil test always passing, reference 0x80, replace on pass (the depth test is off).
            drawSprite(psm, color, new int[] {STE, 1, STEST, 0xFF << 16 | 0x80 << 8 | 1, SOP, 2 << 16 | 2 << 8 | 2});
            checkPixels(psm, old -> stored, "stencil replaced");
        }
    }

    public static void testPixelWriteMaskKeepsTheDestinationBits() {
        int color = 0x80C0A060;
        int mask = 0xF00FF0F0;
        for (int psm = 0; psm < 4; psm++) {
            int format = psm;
            int stencil = stencilBits(psm);
            drawSprite(psm, color, new int[] {PMSK1, mask & 0xFFFFFF, PMSK2, mask >>> 24});
            checkPixels(psm, old -> {
                int masked = (widen(format, old) & mask) | (color & ~mask);
                return (narrow(format, masked) & ~stencil) | (old & stencil);
            }, "pixel mask");
        }
    }

    public static void testClearModeReplacesTheFlaggedChannels() {
        int color = 0xA0C0A060;
        for (int psm = 0; psm < 4; psm++) {
            int format = psm;
            for (int flags = 1; flags < 4; flags++) {
                boolean clearColor = (flags & 1) != 0, clearStencil = (flags & 2) != 0;
                int kept = (clearColor ? 0 : 0x00FFFFFF) | (clearStencil ? 0 : 0xFF000000);
                drawSprite(psm, color, new int[] {CMODE, flags << 8 | 1});
                checkPixels(psm, old -> narrow(format, (widen(format, old) & kept) | (color & ~kept)),
                        "clear flags " + flags);
                checkDepthsUnchanged("clear without depth");
            }
        }
    }
}
