package temvo.test;

import temvo.test.TextureReference.Image;

/**
 * Textured sprites and triangles through the display list, in every frame-buffer format: each drawn pixel must be
 * the texel that the coordinates select, wrapped or clamped, fetched nearest or bilinearly and combined with the
 * primary colour by the texture function.
 */
public final class TexturedTests {
    private TexturedTests() {}

    private static final int LIST = 0x08800000;
    private static final int VERTICES = 0x08900000;
    private static final int TEXTURE = 0x08A00000;
    private static final int PALETTE = 0x08A80000;
    private static final int FRAME = 0x04000000;
    private static final int BUFFER_WIDTH = 64;
    private static final int ROWS = 32;

    private static final int VADR = 0x01, PRIM = 0x04, BASE = 0x10, VTYPE = 0x12, REGION2 = 0x16, TME = 0x1E,
            FBP = 0x9C, FBW = 0x9D, ZBP = 0x9E, ZBW = 0x9F, TBP0 = 0xA0, TBW0 = 0xA8, CBP = 0xB0, CBW = 0xB1,
            TSIZE0 = 0xB8, TMODE = 0xC2, TPF = 0xC3, CLOAD = 0xC4, CLUT = 0xC5, TFILTER = 0xC6, TWRAP = 0xC7,
            TFUNC = 0xC9, TEC = 0xCA, TFLUSH = 0xCB, FPF = 0xD2, SCISSOR2 = 0xD5, END = 0x0C, REGION1 = 0x15,
            SCISSOR1 = 0xD4, TMAP = 0xC0, CMODE = 0xD3, PMSK1 = 0xE8, PMSK2 = 0xE9;

    /** The switches a reset leaves as they were, all off: fog, dithering, blending, the four tests, logic op. */
    private static final int[] FEATURE_ENABLES = {0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x27, 0x28};

    /** Through mode, 16-bit texture coordinates, 8-8-8-8 colour, 16-bit position: 16 bytes a vertex. */
    private static final int THROUGH_TEXTURED = 0x80011E;

    private static final int CLUT8 = 5;

    /**
     * A texture: its format, size, texels as stored (16-bit, 32-bit or palette indices) and, for a palette format,
     * the 8-8-8-8 palette.
     */
    private record Texture(String name, int format, int widthLog2, int heightLog2, int[] stored, int[] palette) {
        int width() {
            return 1 << widthLog2;
        }

        /** Texels per stored row: at least the 16 bytes the format needs. */
        int bufferWidth() {
            int bytes = format == CLUT8 ? 1 : format == 3 ? 4 : 2;
            return Math.max(width(), 16 / bytes);
        }

        Image decoded() {
            int[] colors = new int[stored.length];
            for (int i = 0; i < stored.length; i++) {
                colors[i] = format == CLUT8 ? palette[stored[i]] : TextureReference.expand(format, stored[i]);
            }
            return new Image(widthLog2, heightLog2, colors);
        }

        void store() {
            int bytes = format == CLUT8 ? 1 : format == 3 ? 4 : 2;
            for (int y = 0; y < stored.length >> widthLog2; y++) {
                for (int x = 0; x < width(); x++) {
                    int address = TEXTURE + (y * bufferWidth() + x) * bytes;
                    int texel = stored[(y << widthLog2) + x];
                    switch (bytes) {
                        case 1 -> Host.write8(address, texel);
                        case 2 -> Host.write16(address, texel);
                        default -> Host.write32(address, texel);
                    }
                }
            }
            if (palette != null) {
                for (int i = 0; i < palette.length; i++) {
                    Host.write32(PALETTE + 4 * i, palette[i]);
                }
            }
        }
    }

    /** Distinct texels whose channels all differ from one texel to the next, spread over the whole range. */
    private static int[] texels(int count, int mask, int seed) {
        int[] t = new int[count];
        int x = seed;
        for (int i = 0; i < count; i++) {
            x = x * 1103515245 + 12345;
            t[i] = (x >>> 7) & mask;
        }
        return t;
    }

    private static final Texture T8888 = new Texture("8888 8x8", 3, 3, 3, texels(64, 0xFFFFFFFF, 1), null);
    private static final Texture T4444 = new Texture("4444 8x4", 2, 3, 2, texels(32, 0xFFFF, 2), null);
    private static final Texture T5551 = new Texture("5551 4x8", 1, 2, 3, texels(32, 0xFFFF, 3), null);
    private static final Texture T5650 = new Texture("5650 8x8", 0, 3, 3, texels(64, 0xFFFF, 4), null);
    private static final Texture TCLUT8 =
            new Texture("CLUT8 16x4", CLUT8, 4, 2, texels(64, 0xFF, 5), texels(256, 0xFFFFFFFF, 6));

    /** How a primitive is textured: function and alpha use (the TFUNC word), TWRAP, bilinear or not, TEC. */
    private record Mode(int tfunc, int twrap, boolean bilinear, int environment) {
        int function() {
            return tfunc & 7;
        }

        boolean alphaUsed() {
            return (tfunc & 0x100) != 0;
        }

        boolean repeatU() {
            return (twrap & 1) == 0;
        }

        boolean repeatV() {
            return (twrap & 0x100) == 0;
        }

        @Override
        public String toString() {
            return String.format("tfunc 0x%03X twrap 0x%03X %s", tfunc, twrap, bilinear ? "bilinear" : "nearest");
        }
    }

    /** A sprite from (x0, y0) to (x1, y1) whose texture runs from (u0, v0) to (u1, v1), colour from vertex 1. */
    private record Sprite(int x0, int y0, int x1, int y1, int u0, int v0, int u1, int v1, int color) {}

    private record SpriteCase(Texture texture, Mode mode, Sprite sprite) {}

    private static final SpriteCase[] SPRITES = {
        // One texel a pixel from near the texture's end on: both axes wrap, several times.
        new SpriteCase(T8888, new Mode(0x103, 0x000, false, 0), new Sprite(1, 2, 22, 15, 6, 7, 27, 20, 0xFF808080)),
        // The same clamped: past the end the last texels repeat.
        new SpriteCase(T8888, new Mode(0x103, 0x101, false, 0), new Sprite(1, 2, 22, 15, 6, 7, 27, 20, 0xFF808080)),
        // Magnified three times and filtered: every fraction, the last column blending with the first.
        new SpriteCase(T8888, new Mode(0x100, 0x000, true, 0), new Sprite(0, 0, 27, 30, 0, 0, 9, 10, 0xC0A06040)),
        new SpriteCase(T8888, new Mode(0x102, 0x101, true, 0x3060C0), new Sprite(3, 1, 30, 25, 0, 0, 9, 8, 0x80FF2080)),
        new SpriteCase(T4444, new Mode(0x101, 0x000, false, 0), new Sprite(0, 0, 19, 11, 0, 0, 19, 11, 0x55AA3366)),
        new SpriteCase(T5551, new Mode(0x104, 0x000, true, 0), new Sprite(2, 0, 31, 29, 0, 0, 5, 9, 0x9C204060)),
        new SpriteCase(T5650, new Mode(0x000, 0x001, false, 0), new Sprite(0, 3, 17, 31, 4, 0, 21, 28, 0x40FF8020)),
        new SpriteCase(T5650, new Mode(0x004, 0x100, true, 0), new Sprite(5, 5, 26, 26, 0, 0, 7, 7, 0x20202020)),
        new SpriteCase(TCLUT8, new Mode(0x003, 0x100, true, 0), new Sprite(0, 0, 37, 9, 0, 0, 16, 5, 0xFF000000)),
        new SpriteCase(TCLUT8, new Mode(0x102, 0x000, false, 0xFF00FF), new Sprite(0, 0, 40, 12, 5, 1, 45, 13, 0x7F7F7F7F)),
    };

    /** A 64 x 32 frame buffer of the given format at FRAME and the texture and texturing state of a case. */
    private static DisplayList textured(int fpf, Texture texture, Mode mode) {
        texture.store();
        DisplayList list = new DisplayList(LIST);
        for (int enable : FEATURE_ENABLES) {
            list.cmd(enable, 0);
        }
        list.cmd(CMODE, 0).cmd(PMSK1, 0).cmd(PMSK2, 0).cmd(TMAP, 0).cmd(BASE, 0x080000).cmd(REGION1, 0)
                .cmd(REGION2, (ROWS - 1) << 10 | 63).cmd(SCISSOR1, 0).cmd(SCISSOR2, (ROWS - 1) << 10 | 63).cmd(FBP, FRAME & 0xFFFFFF).cmd(FBW, BUFFER_WIDTH).cmd(FPF, fpf)
                .cmd(ZBP, 0x100000).cmd(ZBW, BUFFER_WIDTH).cmd(TME, 1).cmd(TBP0, TEXTURE & 0xFFFFFF)
                .cmd(TBW0, (TEXTURE >>> 24) << 16 | texture.bufferWidth())
                .cmd(TSIZE0, texture.heightLog2 << 8 | texture.widthLog2).cmd(TPF, texture.format).cmd(TMODE, 0)
                .cmd(TFILTER, mode.bilinear ? 0x101 : 0x000).cmd(TWRAP, mode.twrap).cmd(TFUNC, mode.tfunc)
                .cmd(TEC, mode.environment).cmd(TFLUSH, 0);
        if (texture.palette != null) {
            list.cmd(CBP, PALETTE & 0xFFFFFF).cmd(CBW, (PALETTE >>> 24) << 16).cmd(CLOAD, 32).cmd(CLUT, 0xFF00 | 3);
        }
        return list.cmd(VTYPE, THROUGH_TEXTURED).cmd(VADR, VERTICES & 0xFFFFFF);
    }

    private static void vertex(int index, int u, int v, int color, int x, int y) {
        int at = VERTICES + 16 * index;
        Host.write16(at, u);
        Host.write16(at + 2, v);
        Host.write32(at + 4, color);
        Host.write16(at + 8, x);
        Host.write16(at + 10, y);
        Host.write16(at + 12, 0);
    }

    private static int pixel(int fpf, int x, int y) {
        int offset = y * BUFFER_WIDTH + x;
        return fpf == 3 ? Host.read32(FRAME + 4 * offset) : Host.read16(FRAME + 2 * offset);
    }

    private static void draw(DisplayList list, int prim, int count) {
        list.cmd(PRIM, prim << 16 | count).cmd(END, 0);
        Host.run(list, list.end(), 100);
    }

    /**
     * The sprite's pixels as the rectangle rasterizer hands them over: 16.16 coordinates stepped per pixel from the
     * first, in groups of four from the left edge (the lanes past the edge take part in the fetch's exact test).
     */
    private static void checkSprite(int fpf, SpriteCase c, boolean biased) {
        Sprite s = c.sprite;
        float adjust = c.mode.bilinear ? -0.5f : 0.0f;
        int ua = (int) ((s.u0 + adjust) * 65536.0f), ub = (int) ((s.u1 + adjust) * 65536.0f);
        int va = (int) ((s.v0 + adjust) * 65536.0f), vb = (int) ((s.v1 + adjust) * 65536.0f);
        int dudx = (ub - ua) / (s.x1 - s.x0), dvdy = (vb - va) / (s.y1 - s.y0);
        if (biased) {
            // Outside through mode the first pixel samples half a step further on.
            ua += (dudx - 1) / 2;
            va += (dvdy - 1) / 2;
        }
        Image image = c.texture.decoded();
        String what = c.texture.name + " " + c.mode + " in format " + fpf;
        for (int y = 0; y < ROWS; y++) {
            for (int x = 0; x < BUFFER_WIDTH; x++) {
                int expected = 0;
                if (x >= s.x0 && x < s.x1 && y >= s.y0 && y < s.y1) {
                    int first = s.x0 + ((x - s.x0) & ~3);
                    int[] u = new int[4], v = new int[4];
                    for (int k = 0; k < 4; k++) {
                        u[k] = ua + (first - s.x0 + k) * dudx;
                        v[k] = va + (y - s.y0) * dvdy;
                    }
                    int texel = TextureReference.fetch(image, u, v, c.mode.repeatU(), c.mode.repeatV(),
                            !c.mode.bilinear)[x - first];
                    expected = TextureReference.pack(fpf, TextureReference.combine(c.mode.function(),
                            c.mode.alphaUsed(), texel, s.color, c.mode.environment));
                }
                Check.hex(expected, pixel(fpf, x, y), what + " at (" + x + "," + y + ")");
            }
        }
    }

    public static void testSpritesInEveryFrameBufferFormat() {
        for (int fpf = 0; fpf < 4; fpf++) {
            for (SpriteCase c : SPRITES) {
                Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
                DisplayList list = textured(fpf, c.texture, c.mode);
                Sprite s = c.sprite;
                vertex(0, s.u0, s.v0, 0, s.x0, s.y0);
                vertex(1, s.u1, s.v1, s.color, s.x1, s.y1);
                draw(list, 6, 2);
                checkSprite(fpf, c, false);
            }
        }
    }

    /** A triangle (0, 0), (0, 32), (32, 0) whose texture runs from (offset, offset) on, 1 / scale texel a pixel. */
    private record TriangleCase(Texture texture, Mode mode, int offset, int scale, int color) {}

    private static final TriangleCase[] NEAREST_TRIANGLES = {
        new TriangleCase(T8888, new Mode(0x000, 0x000, false, 0), 0, 1, 0xFFC08040),
        new TriangleCase(T8888, new Mode(0x100, 0x101, false, 0), 4, 1, 0x80C08040),
        new TriangleCase(T8888, new Mode(0x001, 0x001, false, 0), 4, 1, 0x80C08040),
        new TriangleCase(T4444, new Mode(0x101, 0x100, false, 0), 3, 1, 0x8020A0F0),
        new TriangleCase(T5551, new Mode(0x102, 0x000, false, 0x40C020), 1, 1, 0x80FF8000),
        new TriangleCase(T5650, new Mode(0x003, 0x000, false, 0), 0, 1, 0x12345678),
        new TriangleCase(TCLUT8, new Mode(0x104, 0x000, false, 0), 2, 1, 0x7F7F7F7F),
        new TriangleCase(TCLUT8, new Mode(0x006, 0x100, false, 0), 0, 1, 0x40102030),
    };

    private static final TriangleCase[] BILINEAR_TRIANGLES = {
        new TriangleCase(T8888, new Mode(0x103, 0x000, true, 0), 0, 4, 0xFFFFFFFF),
        new TriangleCase(T8888, new Mode(0x100, 0x101, true, 0), 2, 4, 0xC0FF8040),
        new TriangleCase(T4444, new Mode(0x002, 0x001, true, 0x30C060), 1, 4, 0x8040C0FF),
        new TriangleCase(TCLUT8, new Mode(0x104, 0x100, true, 0), 3, 2, 0x10203040),
    };

    private static void drawTriangle(int fpf, TriangleCase c, boolean through) {
        DisplayList list = textured(fpf, c.texture, c.mode);
        int span = 32 / c.scale;
        int[][] corners = {{0, 0, 0, 0}, {0, 32, 0, span}, {32, 0, span, 0}};
        if (through) {
            for (int k = 0; k < 3; k++) {
                vertex(k, c.offset + corners[k][2], c.offset + corners[k][3], c.color, corners[k][0], corners[k][1]);
            }
        } else {
            // Texture coordinates as fractions of the texture's size, positions through identity matrices.
            screenSpaceTransform(list);
            list.cmd(VTYPE, 0x00019F);
            Image image = c.texture.decoded();
            for (int k = 0; k < 3; k++) {
                int at = VERTICES + 24 * k;
                Host.writeFloat(at, (c.offset + corners[k][2]) / (float) image.width());
                Host.writeFloat(at + 4, (c.offset + corners[k][3]) / (float) image.height());
                Host.write32(at + 8, c.color);
                Host.writeFloat(at + 12, corners[k][0]);
                Host.writeFloat(at + 16, corners[k][1]);
                Host.writeFloat(at + 20, 0.0f);
            }
        }
        draw(list, 3, 3);
    }

    /** A strip of two vertical pairs that covers a rectangle is drawn as the sprite of its corners. */
    public static void testStripRectanglesDrawAsSprites() {
        for (int fpf = 0; fpf < 4; fpf += 3) {
            for (SpriteCase c : SPRITES) {
                Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
                DisplayList list = textured(fpf, c.texture, c.mode);
                Sprite s = c.sprite;
                vertex(0, s.u0, s.v0, s.color, s.x0, s.y0);
                vertex(1, s.u0, s.v1, s.color, s.x0, s.y1);
                vertex(2, s.u1, s.v0, s.color, s.x1, s.y0);
                vertex(3, s.u1, s.v1, s.color, s.x1, s.y1);
                draw(list, 4, 4);
                checkSprite(fpf, c, false);
            }
        }
    }

    private static final int WORLDN = 0x3A, WORLDD = 0x3B, VIEWN = 0x3C, VIEWD = 0x3D, PROJN = 0x3E, PROJD = 0x3F,
            SX = 0x42, SY = 0x43, SZ = 0x44, TX = 0x45, TY = 0x46, TZ = 0x47, SU = 0x48, SV = 0x49, TU = 0x4A,
            TV = 0x4B, OFFSETX = 0x4C, OFFSETY = 0x4D, CLE = 0x1C, BCE = 0x1D, LTE = 0x17, MINZ = 0xD6, MAXZ = 0xD7;

    /** Identity matrices and a viewport that puts model (x, y) at screen pixel (x, y), depth 0. */
    private static void screenSpaceTransform(DisplayList list) {
        list.cmd(WORLDN, 0).cmd(VIEWN, 0).cmd(PROJN, 0);
        for (int k = 0; k < 12; k++) {
            list.floatCmd(WORLDD, k % 3 == k / 3 ? 1.0f : 0.0f);
        }
        for (int k = 0; k < 12; k++) {
            list.floatCmd(VIEWD, k % 3 == k / 3 ? 1.0f : 0.0f);
        }
        for (int k = 0; k < 16; k++) {
            list.floatCmd(PROJD, k % 5 == 0 ? 1.0f : 0.0f);
        }
        list.floatCmd(SX, 1.0f).floatCmd(SY, 1.0f).floatCmd(SZ, 0.0f).floatCmd(TX, 2048.0f).floatCmd(TY, 2048.0f)
                .floatCmd(TZ, 0.0f).cmd(OFFSETX, 2048 << 4).cmd(OFFSETY, 2048 << 4).floatCmd(SU, 1.0f)
                .floatCmd(SV, 1.0f).floatCmd(TU, 0.0f).floatCmd(TV, 0.0f).cmd(CLE, 0).cmd(BCE, 0).cmd(LTE, 0)
                .cmd(MINZ, 0).cmd(MAXZ, 0xFFFF);
    }

    /**
     * Outside through mode the texture coordinates are fractions of the texture's size and a sprite's first pixel
     * samples half a step on: float coordinates and positions through identity matrices.
     */
    public static void testSpritesOutsideThroughMode() {
        for (int fpf = 0; fpf < 4; fpf += 3) {
            for (SpriteCase c : SPRITES) {
                Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
                DisplayList list = textured(fpf, c.texture, c.mode);
                screenSpaceTransform(list);
                list.cmd(VTYPE, 0x00019F);  // float uv, 8-8-8-8 colour, float position: 24 bytes
                Sprite s = c.sprite;
                float width = c.texture.width(), height = 1 << c.texture.heightLog2;
                int[][] corners = {{s.x0, s.y0, s.u0, s.v0, 0}, {s.x1, s.y1, s.u1, s.v1, s.color}};
                for (int k = 0; k < 2; k++) {
                    int at = VERTICES + 24 * k;
                    Host.writeFloat(at, corners[k][2] / width);
                    Host.writeFloat(at + 4, corners[k][3] / height);
                    Host.write32(at + 8, corners[k][4]);
                    Host.writeFloat(at + 12, corners[k][0]);
                    Host.writeFloat(at + 16, corners[k][1]);
                    Host.writeFloat(at + 20, 0.0f);
                }
                draw(list, 6, 2);
                checkSprite(fpf, c, true);
            }
        }
    }

    /**
     * Triangles mapped one texel a pixel and fetched at the nearest texel: each pixel well inside shows its own
     * texel, whatever rounding the interpolation does within the pixel; in through mode and through the matrices.
     */
    public static void testNearestTrianglesShowTheirTexels() {
        for (int fpf = 0; fpf < 4; fpf++) {
            for (TriangleCase c : NEAREST_TRIANGLES) {
                for (boolean through : new boolean[] {true, false}) {
                    Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
                    drawTriangle(fpf, c, through);
                    String what = c.texture.name + " " + c.mode + " format " + fpf
                            + (through ? "" : " outside through mode");
                    checkNearestTriangle(fpf, c, what);
                }
            }
        }
    }

    private static void checkNearestTriangle(int fpf, TriangleCase c, String what) {
        Image image = c.texture.decoded();
        for (int y = 0; y < 28; y++) {
            for (int x = 0; x + y < 28; x++) {
                int u = TextureReference.wrap((x + c.offset) << 16, c.mode.repeatU(), image.width()) >> 16;
                int v = TextureReference.wrap((y + c.offset) << 16, c.mode.repeatV(), image.height()) >> 16;
                int expected = TextureReference.pack(fpf, TextureReference.combine(c.mode.function(),
                        c.mode.alphaUsed(), image.at(u, v), c.color, c.mode.environment));
                Check.hex(expected, pixel(fpf, x, y), what + " at (" + x + "," + y + ")");
            }
        }
        Check.hex(0, pixel(fpf, 31, 31), what + ": nothing outside the triangle");
        Check.hex(0, pixel(fpf, 40, 0), what + ": nothing right of the triangle");
    }

    /**
     * Magnified triangles fetched bilinearly. A triangle's coordinates pass through the processor's reciprocal
     * estimate, which may shift them by a few 1/65536 texel: each channel may lie one step of the frame
     * buffer's format from the blend at the exact coordinates.
     */
    public static void testBilinearTrianglesBlendTheirTexels() {
        for (int fpf = 0; fpf < 4; fpf++) {
            int step = fpf == 3 ? 1 : fpf == 2 ? 17 : 8;
            for (TriangleCase c : BILINEAR_TRIANGLES) {
                Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
                drawTriangle(fpf, c, true);
                Image image = c.texture.decoded();
                int gradient = 65536 / c.scale, start = (c.offset << 16) - 32768, bias = (gradient - 1) / 2;
                for (int y = 0; y < 28; y++) {
                    for (int x = 0; x + y < 28; x++) {
                        int[] u = new int[4], v = new int[4];
                        for (int k = 0; k < 4; k++) {
                            u[k] = start + ((x & ~3) + k) * gradient + bias;
                            v[k] = start + y * gradient + bias;
                        }
                        int texel = TextureReference.fetch(image, u, v, c.mode.repeatU(), c.mode.repeatV(), false)[x & 3];
                        int expected = TextureReference.pack(fpf, TextureReference.combine(c.mode.function(),
                                c.mode.alphaUsed(), texel, c.color, c.mode.environment));
                        int actual = pixel(fpf, x, y);
                        String where = c.texture.name + " " + c.mode + " format " + fpf + " at (" + x + "," + y + ")";
                        int[] e = TextureReference.unpack(fpf, expected), a = TextureReference.unpack(fpf, actual);
                        for (int k = 0; k < 3; k++) {
                            Check.isTrue(Math.abs(e[k] - a[k]) <= step + 1, where + String.format(
                                    ": expected 0x%08X, got 0x%08X", expected, actual));
                        }
                    }
                }
            }
        }
    }

    /** Points go through the single-pixel stages: one texel each, nearest or bilinear, at their own coordinates. */
    public static void testPointsInEveryFrameBufferFormat() {
        Mode[] modes = {new Mode(0x103, 0x000, false, 0), new Mode(0x000, 0x101, true, 0), new Mode(0x101, 0x001, true, 0),
            new Mode(0x102, 0x100, false, 0xC08040), new Mode(0x107, 0x000, true, 0)};
        int[] colors = {0xFF808080, 0x80FF40C0, 0x10305070, 0xFFFFFFFF};
        for (int fpf = 0; fpf < 4; fpf++) {
            for (Mode mode : modes) {
                Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
                DisplayList list = textured(fpf, T8888, mode);
                int count = 24;
                for (int k = 0; k < count; k++) {
                    vertex(k, 3 * k + 1, 50 - 2 * k, colors[k % 4], 2 * k + 1, k % 5);
                }
                draw(list, 0, count);
                Image image = T8888.decoded();
                for (int k = 0; k < count; k++) {
                    float adjust = mode.bilinear ? -0.5f : 0.0f;
                    int u = (int) ((3 * k + 1 + adjust) * 65536.0f), v = (int) ((50 - 2 * k + adjust) * 65536.0f);
                    int texel = TextureReference.fetch1(image, u, v, mode.repeatU(), mode.repeatV(), !mode.bilinear);
                    int expected = TextureReference.pack(fpf,
                            TextureReference.combine(mode.function(), mode.alphaUsed(), texel, colors[k % 4], mode.environment));
                    Check.hex(expected, pixel(fpf, 2 * k + 1, k % 5), mode + " format " + fpf + " point " + k);
                }
            }
        }
    }
}
