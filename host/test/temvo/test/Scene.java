package temvo.test;

/**
 * A drawing on a fresh engine: frame and depth buffers of one pixel format over a small screen, filled with a
 * pattern that tells untouched pixels from drawn ones, then state, vertices and primitives in one display list that
 * runs to its end, after which the pixels are read back from emulated memory.
 */
final class Scene {
    static final int LIST = 0x08800000, VERTICES = 0x08900000, INDICES = 0x08980000, TEXTURE = 0x08A00000;
    static final int FRAME = 0x04000000, DEPTH = 0x04100000;

    static final int VADR = 0x01, IADR = 0x02, PRIM = 0x04, END = 0x0C, FINISH = 0x0F, BASE = 0x10, VTYPE = 0x12,
            REGION1 = 0x15, REGION2 = 0x16, LTE = 0x17, CLE = 0x1C, BCE = 0x1D, TME = 0x1E, FGE = 0x1F, DTE = 0x20,
            CTE = 0x27, PMSK1 = 0xE8, PMSK2 = 0xE9, TBP0 = 0xA0, TBW0 = 0xA8, TSIZE0 = 0xB8, TMODE = 0xC2, TPF = 0xC3,
            TFILTER = 0xC6, TWRAP = 0xC7, TFUNC = 0xC9, TFLUSH = 0xCB, TMAP = 0xC0, TLEVEL = 0xC8, SU = 0x48, SV = 0x49,
            TU = 0x4A, TV = 0x4B, ABE = 0x21, ATE = 0x22, ZTE = 0x23, STE = 0x24, LOE = 0x28,
            WORLDN = 0x3A, WORLDD = 0x3B, VIEWN = 0x3C, VIEWD = 0x3D, PROJN = 0x3E, PROJD = 0x3F, SX = 0x42,
            SY = 0x43, SZ = 0x44, TX = 0x45, TY = 0x46, TZ = 0x47, OFFSETX = 0x4C, OFFSETY = 0x4D, SHADE = 0x50,
            FBP = 0x9C, FBW = 0x9D, ZBP = 0x9E, ZBW = 0x9F, FOG1 = 0xCD, FOG2 = 0xCE, FC = 0xCF, FPF = 0xD2,
            CMODE = 0xD3, SCISSOR1 = 0xD4, SCISSOR2 = 0xD5, MINZ = 0xD6, MAXZ = 0xD7, ATEST = 0xDB, STEST = 0xDC,
            SOP = 0xDD, ZTEST = 0xDE, BLEND = 0xDF, FIXA = 0xE0, FIXB = 0xE1, LOP = 0xE6, ZMSK = 0xE7;

    static final int POINTS = 0, LINES = 1, LINE_STRIP = 2, TRIANGLES = 3, TRIANGLE_STRIP = 4, TRIANGLE_FAN = 5,
            RECTANGLES = 6;

    /** Float texture coordinates, 8-8-8-8 colour and float position: 24 bytes a vertex. */
    private static final int VERTEX_FORMAT = 0x00019F, THROUGH = 0x800000, INDEX8 = 0x000800;
    private static final int VERTEX_SIZE = 24;

    final int format, width, height;
    private final DisplayList list = new DisplayList(LIST);
    private int through = THROUGH;
    private int vertexCount = 0;
    private int vertexCursor = VERTICES;
    private int indexCursor = INDICES;

    /** A fresh engine and memory, buffers of width x height pixels in the format, the whole screen drawable. */
    Scene(int format, int width, int height) {
        Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
        this.format = format;
        this.width = width;
        this.height = height;
        for (int i = 0; i < width * height; i++) {
            Host.write32(FRAME + 4 * i, pattern(i));
            Host.write16(DEPTH + 2 * i, pattern(i) >>> 8);
        }
        int corner = (width - 1) | (height - 1) << 10;
        cmd(FBP, 0).cmd(FBW, width).cmd(FPF, format).cmd(ZBP, DEPTH & 0xFFFFFF).cmd(ZBW, width).cmd(REGION1, 0)
                .cmd(REGION2, corner).cmd(SCISSOR1, 0).cmd(SCISSOR2, corner).cmd(MINZ, 0).cmd(MAXZ, 0xFFFF)
                .cmd(BASE, (VERTICES >>> 8) & 0xF0000).cmd(VTYPE, VERTEX_FORMAT | through);
        // The state records outlive a reset: every stage starts switched off.
        for (int enable : new int[] {LTE, CLE, BCE, TME, FGE, DTE, ABE, ATE, ZTE, STE, CTE, LOE, CMODE, SHADE, ZMSK,
                PMSK1, PMSK2}) {
            cmd(enable, 0);
        }
    }

    /** What the memory under the buffers holds before drawing. */
    static int pattern(int i) {
        return 0x5A3C1E0F * (i + 7) ^ i << 9;
    }

    Scene cmd(int command, int parameter) {
        list.cmd(command, parameter);
        return this;
    }

    Scene floatCmd(int command, float value) {
        list.floatCmd(command, value);
        return this;
    }

    /**
     * Vertices projected through identity matrices onto a viewport that maps model (x, y, z) to screen (x, y)
     * and depth z; the eye-space depth (the fog depth) is z.
     */
    Scene transformed() {
        through = 0;
        cmd(VTYPE, VERTEX_FORMAT);
        cmd(WORLDN, 0);
        for (int i = 0; i < 12; i++) {
            floatCmd(WORLDD, i / 3 == i % 3 ? 1.0f : 0.0f);
        }
        cmd(VIEWN, 0);
        for (int i = 0; i < 12; i++) {
            floatCmd(VIEWD, i / 3 == i % 3 ? 1.0f : 0.0f);
        }
        cmd(PROJN, 0);
        for (int i = 0; i < 16; i++) {
            floatCmd(PROJD, i / 4 == i % 4 ? 1.0f : 0.0f);
        }
        return floatCmd(SX, 1.0f).floatCmd(SY, 1.0f).floatCmd(SZ, 1.0f).floatCmd(TX, 2048.0f)
                .floatCmd(TY, 2048.0f).floatCmd(TZ, 0.0f).cmd(OFFSETX, 2048 << 4).cmd(OFFSETY, 2048 << 4);
    }

    /**
     * An 8-8-8-8 texture of 2^log2 x 2^log2 texels in which texel (s, t) is texel(s, t), sampled nearest, repeating,
     * replacing the fragment colour.
     */
    Scene texture(int log2, java.util.function.IntBinaryOperator texel) {
        int size = 1 << log2;
        for (int t = 0; t < size; t++) {
            for (int s = 0; s < size; s++) {
                Host.write32(TEXTURE + 4 * (t * size + s), texel.applyAsInt(s, t));
            }
        }
        // Mapping, level and scale as a reset would leave them: an earlier list may have changed them.
        cmd(TMAP, 0).cmd(TLEVEL, 0).floatCmd(SU, 1.0f).floatCmd(SV, 1.0f).floatCmd(TU, 0.0f).floatCmd(TV, 0.0f);
        return cmd(TME, 1).cmd(TBP0, TEXTURE & 0xFFFFFF).cmd(TBW0, (TEXTURE >>> 24) << 16 | size)
                .cmd(TSIZE0, log2 << 8 | log2).cmd(TPF, 3).cmd(TMODE, 0).cmd(TFILTER, 0).cmd(TWRAP, 0)
                .cmd(TFUNC, 3 | 1 << 8).cmd(TFLUSH, 0);
    }

    Scene vertex(float x, float y, float z, int abgr) {
        return vertex(x, y, z, abgr, 0.0f, 0.0f);
    }

    Scene vertex(float x, float y, float z, int abgr, float u, float v) {
        int at = VERTICES + VERTEX_SIZE * vertexCount++;
        Host.writeFloat(at, u);
        Host.writeFloat(at + 4, v);
        Host.write32(at + 8, abgr);
        Host.writeFloat(at + 12, x);
        Host.writeFloat(at + 16, y);
        Host.writeFloat(at + 20, z);
        return this;
    }

    /** Draws the vertices added since the last draw as one primitive. */
    Scene draw(int prim) {
        int count = (VERTICES + VERTEX_SIZE * vertexCount - vertexCursor) / VERTEX_SIZE;
        cmd(VTYPE, VERTEX_FORMAT | through).cmd(VADR, vertexCursor & 0xFFFFFF).cmd(PRIM, prim << 16 | count);
        vertexCursor += VERTEX_SIZE * count;
        return this;
    }

    /** Draws the vertices added since the last draw through an 8-bit index list. */
    Scene drawIndexed(int prim, int... indices) {
        for (int i = 0; i < indices.length; i++) {
            Host.write8(indexCursor + i, indices[i]);
        }
        cmd(VTYPE, VERTEX_FORMAT | through | INDEX8).cmd(VADR, vertexCursor & 0xFFFFFF)
                .cmd(IADR, indexCursor & 0xFFFFFF).cmd(PRIM, prim << 16 | indices.length);
        indexCursor += indices.length;
        vertexCursor = VERTICES + VERTEX_SIZE * vertexCount;
        return this;
    }

    /** Runs the whole list; its END writes the images back to emulated memory. */
    Scene run() {
        cmd(FINISH, 0).cmd(END, 0);
        Host.run(list, 0, 1000);
        return this;
    }

    /** Ends the list and runs it up to and including its first drawing command; finish() runs the rest. */
    Scene runFirstDraw() {
        cmd(FINISH, 0).cmd(END, 0);
        Host.run(list, 0, 1);
        return this;
    }

    Scene finish() {
        for (int calls = 0; calls < 1000 && temvo.graphics.RE.externalge.NativeUtils.coreInterpret(); calls++) {
        }
        return this;
    }

    /** Sets a pixel and its depth in memory before the list runs (the images load at its first drawing). */
    Scene destination(int x, int y, int value, int depth) {
        int at = FRAME + (y * width + x) * (format == 3 ? 4 : 2);
        if (format == 3) {
            Host.write32(at, value);
        } else {
            Host.write16(at, value);
        }
        Host.write16(DEPTH + 2 * (y * width + x), depth);
        return this;
    }

    int pixel(int x, int y) {
        int at = FRAME + (y * width + x) * (format == 3 ? 4 : 2);
        return format == 3 ? Host.read32(at) : Host.read16(at);
    }

    int depth(int x, int y) {
        return Host.read16(DEPTH + 2 * (y * width + x));
    }

    /** The pixel as the memory pattern left it. */
    int untouched(int x, int y) {
        int i = y * width + x;
        if (format == 3) {
            return pattern(i);
        }
        int word = pattern(i / 2);
        return i % 2 == 0 ? word & 0xFFFF : word >>> 16;
    }

    int untouchedDepth(int x, int y) {
        return pattern(y * width + x) >>> 8 & 0xFFFF;
    }

    /** The pixel after a colour is drawn over it without the stencil test: its stencil bits stay. */
    int drawn(int x, int y, int abgr) {
        int keep = stencilBits(format);
        return untouched(x, y) & keep | inFormat(format, abgr) & ~keep & allBits(format);
    }

    /** A colour 0xAABBGGRR in the frame buffer's format, each channel cut to its top bits. */
    static int inFormat(int format, int abgr) {
        int r = abgr & 0xFF, g = abgr >>> 8 & 0xFF, b = abgr >>> 16 & 0xFF, a = abgr >>> 24;
        return switch (format) {
            case 0 -> r >> 3 | (g >> 2) << 5 | (b >> 3) << 11;
            case 1 -> r >> 3 | (g >> 3) << 5 | (b >> 3) << 10 | (a >> 7) << 15;
            case 2 -> r >> 4 | (g >> 4) << 4 | (b >> 4) << 8 | (a >> 4) << 12;
            default -> abgr;
        };
    }

    /** The bits of a pixel that hold the stencil value in the format. */
    static int stencilBits(int format) {
        return switch (format) {
            case 0 -> 0;
            case 1 -> 0x8000;
            case 2 -> 0xF000;
            default -> 0xFF000000;
        };
    }

    static int allBits(int format) {
        return format == 3 ? -1 : 0xFFFF;
    }

    /** Every pixel and depth of the buffers, for comparing two drawings. */
    int[] snapshot() {
        int[] all = new int[2 * width * height];
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                all[y * width + x] = pixel(x, y);
                all[width * height + y * width + x] = depth(x, y);
            }
        }
        return all;
    }
}
