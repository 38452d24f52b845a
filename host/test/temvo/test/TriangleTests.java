package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Triangles through the whole engine: lists, strips and fans in every frame-buffer format, the top-left rule,
 * culling, the scissor, the depth functions with the triangle's own depth test, Gouraud colours, fog, transformed
 * triangles with near-plane clipping, and asynchronous rendering on four host threads.
 */
public final class TriangleTests {
    private TriangleTests() {}

    private static final int LIST = 0x08800000;
    private static final int VERTICES = 0x08900000;
    private static final int FRAME = 0x04000000;
    private static final int DEPTH = 0x04100000;
    private static final int W = 64, H = 48;

    private static final int PRIM = 0x04, VADR = 0x01, BASE = 0x10, VTYPE = 0x12, OFFSETX = 0x4C, OFFSETY = 0x4D,
            REGION1 = 0x15, REGION2 = 0x16, CLE = 0x1C, BCE = 0x1D, FGE = 0x1F, ZTE = 0x23, SHADE = 0x50,
            CULL = 0x9B, FBP = 0x9C, FBW = 0x9D, ZBP = 0x9E, ZBW = 0x9F, FOG1 = 0xCD, FOG2 = 0xCE, FC = 0xCF,
            FPF = 0xD2, SCISSOR1 = 0xD4, SCISSOR2 = 0xD5, MINZ = 0xD6, MAXZ = 0xD7, ZTEST = 0xDE, END = 0x0C,
            SX = 0x42, SY = 0x43, SZ = 0x44, TX = 0x45, TY = 0x46, TZ = 0x47, WORLDN = 0x3A, VIEWN = 0x3C,
            PROJN = 0x3E, CLEAR_MODE = 0xD3, LTE = 0x17, TME = 0x1E, DTE = 0x20, ABE = 0x21, ATE = 0x22,
            STE = 0x24, LOE = 0x28, ZMSK = 0xE7, PMSK1 = 0xE8, PMSK2 = 0xE9;
    private static final int TRIANGLES = 3, STRIP = 4, FAN = 5;
    /** Float position with an 8-8-8-8 colour, in through mode or transformed. */
    private static final int THROUGH = 0x80019C, TRANSFORMED = 0x00019C;

    /** A vertex: colour (0xAABBGGRR), position. */
    private record V(int color, float x, float y, float z) {}

    private static V v(int color, float x, float y) {
        return new V(color, x, y, 0);
    }

    /** The buffers, formats and a full-screen drawing area; smooth shading, everything else off. */
    private static DisplayList frame(int psm) {
        vertexCursor = VERTICES;
        return new DisplayList(LIST).cmd(REGION1, 0).cmd(REGION2, (H - 1) << 10 | (W - 1)).cmd(SCISSOR1, 0)
                .cmd(SCISSOR2, (H - 1) << 10 | (W - 1)).cmd(FBP, 0).cmd(FBW, W).cmd(FPF, psm)
                .cmd(ZBP, DEPTH & 0xFFFFFF).cmd(ZBW, W).cmd(MINZ, 0).cmd(MAXZ, 0xFFFF).cmd(SHADE, 1)
                .cmd(BASE, VERTICES >> 8 & 0xF0000).cmd(CLEAR_MODE, 0).cmd(LTE, 0).cmd(CLE, 0).cmd(BCE, 0)
                .cmd(TME, 0).cmd(FGE, 0).cmd(DTE, 0).cmd(ABE, 0).cmd(ATE, 0).cmd(ZTE, 0).cmd(STE, 0).cmd(LOE, 0)
                .cmd(ZMSK, 0).cmd(PMSK1, 0).cmd(PMSK2, 0);
    }

    /** Where the next primitive's vertices go. */
    private static int vertexCursor;

    /** Appends a primitive of the vertices, written at the next free vertex address. */
    private static DisplayList prim(DisplayList list, int vtype, int type, V... vertices) {
        int start = vertexCursor;
        for (V vertex : vertices) {
            Host.write32(vertexCursor, vertex.color());
            Host.writeFloat(vertexCursor + 4, vertex.x());
            Host.writeFloat(vertexCursor + 8, vertex.y());
            Host.writeFloat(vertexCursor + 12, vertex.z());
            vertexCursor += 16;
        }
        return list.cmd(VTYPE, vtype).cmd(VADR, start & 0xFFFFFF).cmd(PRIM, type << 16 | vertices.length);
    }

    private static void run(DisplayList list) {
        list.cmd(END, 0);
        Host.run(list, list.end(), 100);
    }

    private static int bytesPerPixel(int psm) {
        return psm == 3 ? 4 : 2;
    }

    private static int pixel(int psm, int x, int y) {
        int address = FRAME + (y * W + x) * bytesPerPixel(psm);
        return psm == 3 ? Host.read32(address) : Host.read16(address);
    }

    private static int depth(int x, int y) {
        return Host.read16(DEPTH + 2 * (y * W + x));
    }

    private static void fill(int psm, int color, int depthValue) {
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                int address = FRAME + (y * W + x) * bytesPerPixel(psm);
                if (psm == 3) {
                    Host.write32(address, color);
                } else {
                    Host.write16(address, color);
                }
                Host.write16(DEPTH + 2 * (y * W + x), depthValue);
            }
        }
    }

    /** The colour bits of a pixel format (its alpha or stencil bits left out). */
    private static int colorBits(int psm) {
        return switch (psm) {
            case 0 -> 0xFFFF;
            case 1 -> 0x7FFF;
            case 2 -> 0x0FFF;
            default -> 0x00FFFFFF;
        };
    }

    /** A colour in the pixel format, by the top bits of each channel. */
    private static int inFormat(int psm, int c) {
        int r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF;
        return switch (psm) {
            case 0 -> r >> 3 | (g >> 2) << 5 | (b >> 3) << 11;
            case 1 -> r >> 3 | (g >> 3) << 5 | (b >> 3) << 10;
            case 2 -> r >> 4 | (g >> 4) << 4 | (b >> 4) << 8;
            default -> c & 0xFFFFFF;
        };
    }

    /** Whether the triangle covers the pixel: exact edge functions in 1/16 pixel, samples at the pixel corner. */
    private static boolean covers(V a, V b, V c, int px, int py) {
        long[] x = {(long) (a.x() * 16f), (long) (b.x() * 16f), (long) (c.x() * 16f)};
        long[] y = {(long) (a.y() * 16f), (long) (b.y() * 16f), (long) (c.y() * 16f)};
        long cross = (x[0] - x[1]) * (y[2] - y[1]) - (x[2] - x[1]) * (y[0] - y[1]);
        if (cross < 0) {
            long t = x[0];
            x[0] = x[2];
            x[2] = t;
            t = y[0];
            y[0] = y[2];
            y[2] = t;
        }
        long maxX = Math.max(x[0], Math.max(x[1], x[2])), maxY = Math.max(y[0], Math.max(y[1], y[2]));
        if (px >= (maxX + 15) >> 4 || py >= (maxY + 15) >> 4) {
            return false;
        }
        for (int e = 0; e < 3; e++) {
            int n = (e + 1) % 3;
            long dy = y[e] - y[n], dx = x[e] - x[n];
            long k = dy * x[e] - dx * y[e] + (dy < 0 || (dy == 0 && dx > 0) ? 1 : 0);
            if (k - (dy * 16 * px - dx * 16 * py) <= 0) {
                return false;
            }
        }
        return true;
    }

    /** Vertex C after the exchange by winding: where a flat triangle takes its colour. */
    private static V flatColorVertex(V a, V b, V c) {
        double cross = ((double) (long) (a.x() * 16f) - (long) (b.x() * 16f)) * ((long) (c.y() * 16f) - (long) (b.y() * 16f))
                - ((double) (long) (c.x() * 16f) - (long) (b.x() * 16f)) * ((long) (a.y() * 16f) - (long) (b.y() * 16f));
        return cross < 0 ? a : c;
    }

    /** Checks every pixel against the triangles (drawn in order; each pixel by at most one of them). */
    private static void checkFlat(int psm, int background, List<V[]> triangles, String what) {
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                int expected = background;
                int hits = 0;
                for (V[] t : triangles) {
                    if (covers(t[0], t[1], t[2], x, y)) {
                        expected = inFormat(psm, flatColorVertex(t[0], t[1], t[2]).color());
                        hits++;
                    }
                }
                Check.isTrue(hits <= 1, what + ": pixel " + x + "," + y + " lies in two triangles of the test");
                Check.hex(expected, pixel(psm, x, y) & colorBits(psm), what + ": pixel " + x + "," + y);
            }
        }
    }

    public static void testListsStripsAndFansCoverTheirPixelsOnceInEveryFormat() {
        for (int psm = 0; psm < 4; psm++) {
            // A list of two triangles sharing an edge, one of each winding, at sub-pixel positions.
            V[] t1 = {v(0xFF1020E0, 2.5f, 1.25f), v(0xFF30C040, 5.0625f, 30.8f), v(0xFFE0A020, 37.9f, 3.0f)};
            V[] t2 = {v(0xFF2040F0, 37.9f, 3.0f), v(0xFF0080FF, 5.0625f, 30.8f), v(0xFFF0F0F0, 40.2f, 29.7f)};
            Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
            DisplayList list = frame(psm).cmd(SHADE, 0);
            prim(list, THROUGH, TRIANGLES, t1[0], t1[1], t1[2], t2[0], t2[1], t2[2]);
            run(list);
            checkFlat(psm, 0, List.of(t1, t2), "list, format " + psm);

            // A strip and a fan of one colour: (0,1,2), (2,1,3), (2,3,4), (4,3,5); fan around vertex 0.
            int c = 0xFF3366CC;
            V[] strip = {v(c, 3, 33), v(c, 9.5f, 46.5f), v(c, 17.25f, 34), v(c, 23, 47), v(c, 31, 35.5f), v(c, 33, 46)};
            V[] fan = {v(c, 50, 24), v(c, 62, 10), v(c, 57.5f, 2.75f), v(c, 44, 1), v(c, 38.5f, 13)};
            Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
            list = frame(psm);
            prim(list, THROUGH, STRIP, strip);
            prim(list, THROUGH, FAN, fan);
            run(list);
            List<V[]> triangles = new ArrayList<>();
            for (int k = 2; k < strip.length; k++) {
                triangles.add(k % 2 == 0 ? new V[] {strip[k - 2], strip[k - 1], strip[k]}
                                         : new V[] {strip[k - 1], strip[k - 2], strip[k]});
            }
            for (int k = 2; k < fan.length; k++) {
                triangles.add(new V[] {fan[0], fan[k - 1], fan[k]});
            }
            checkFlat(psm, 0, triangles, "strip and fan, format " + psm);
        }
    }

    /** A colour byte as the vertex decoder makes it: b / 256 times the single nearest 256 / 255. */
    private static float decoded(int colorByte) {
        return (colorByte / 256f) * Float.intBitsToFloat(0x3F808080);
    }

    /**
     * The byte of one interpolated colour channel at a pixel: the 8.16 plane through the vertex values, evaluated
     * at the pixel's block origin and stepped by whole-pixel integer gradients (A, B, C counter-clockwise).
     */
    private static int gouraud(V a, V b, V c, int channel, int px, int py) {
        float ca = decoded(a.color() >> 8 * channel & 0xFF), cb = decoded(b.color() >> 8 * channel & 0xFF);
        float cc = decoded(c.color() >> 8 * channel & 0xFF);
        int xa = (int) (a.x() * 16f), ya = (int) (a.y() * 16f), xb = (int) (b.x() * 16f), yb = (int) (b.y() * 16f);
        int xc = (int) (c.x() * 16f), yc = (int) (c.y() * 16f);
        float pAx = (xa - xc) * 0.0625f, pAy = (ya - yc) * 0.0625f, pBx = (xb - xc) * 0.0625f, pBy = (yb - yc) * 0.0625f;
        float d = 1.0f / (pBy * pAx - pBx * pAy);
        float nx = (ca * pBy - cb * pAy) + cc * (pAy - pBy), ny = (cb * pAx - ca * pBx) - cc * (pAx - pBx);
        int dx = (int) ((nx * 16711680f) * d), dy = (int) ((ny * 16711680f) * d);
        int bx = px & ~7, by = py & ~7;
        float dX = bx - c.x(), dY = by - c.y();
        float wA = (pBy * dX - pBx * dY) * d, wB = (pAx * dY - pAy * dX) * d, wC = 1.0f - (wA + wB);
        int origin = (int) Math.rint(((ca * wA + cb * wB) + cc * wC) * 16711680f);
        return (origin + (px - bx) * dx + (py - by) * dy + 0x7FFF) >> 16 & 0xFF;
    }

    public static void testGouraudColoursInEveryFormat() {
        V a = v(0xFF0000FF, 0, 0), b = v(0xFF00FF00, 0, 16), c = v(0xFFFF0000, 16, 0);
        for (int psm : new int[] {3, 0, 1, 2}) {
            Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
            DisplayList list = frame(psm);
            prim(list, THROUGH, TRIANGLES, a, b, c);
            run(list);
            for (int y = 0; y < 16; y++) {
                for (int x = 0; x < 16; x++) {
                    int expected = 0;
                    if (x + y < 16) {
                        expected = inFormat(psm, gouraud(a, b, c, 0, x, y) | gouraud(a, b, c, 1, x, y) << 8
                                | gouraud(a, b, c, 2, x, y) << 16);
                    }
                    Check.hex(expected, pixel(psm, x, y) & colorBits(psm), "format " + psm + ", pixel " + x + "," + y);
                }
            }
        }
        // Red falls by about 16 per pixel along x + y: 255 at the corner, near half at x + y = 8.
        Check.equal(255, gouraud(a, b, c, 0, 0, 0), "red at A");
        Check.equal(128, gouraud(a, b, c, 0, 7, 1), "red at x + y = 8 (the decoded 1.0 lies just below 1)");
    }

    /** Stored depths 0x7FFF, 0x8000, 0x8001 by column; a flat triangle at depth 0x8000 over them. */
    public static void testEveryDepthFunctionTestsTheTriangleItselfInEveryFormat() {
        int[] stored = {0x7FFF, 0x8000, 0x8001};
        // Bit k: the pixel over stored[k] passes.
        int[] pass = {0b000, 0b111, 0b010, 0b101, 0b100, 0b110, 0b001, 0b011};
        for (int psm : new int[] {3, 0, 1, 2}) {
            int background = psm == 3 ? 0x11111111 : 0x1111;
            for (int function = 0; function < 8; function++) {
                Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
                fill(psm, background, 0);
                for (int y = 0; y < H; y++) {
                    for (int x = 0; x < W; x++) {
                        Host.write16(DEPTH + 2 * (y * W + x), stored[x % 3]);
                    }
                }
                int c = 0xFF4080C0;
                V[] t = {new V(c, 1, 1, 32768), new V(c, 1, 40, 32768), new V(c, 50, 2, 32768)};
                DisplayList list = frame(psm).cmd(SHADE, 0).cmd(ZTE, 1).cmd(ZTEST, function);
                prim(list, THROUGH, TRIANGLES, t);
                run(list);
                for (int y = 0; y < H; y++) {
                    for (int x = 0; x < W; x++) {
                        boolean drawn = covers(t[0], t[1], t[2], x, y) && (pass[function] >> (x % 3) & 1) != 0;
                        String where = "format " + psm + ", function " + function + ", pixel " + x + "," + y;
                        Check.hex((drawn ? inFormat(psm, c) : background) & colorBits(psm),
                                pixel(psm, x, y) & colorBits(psm), where + " colour");
                        Check.hex(drawn ? 0x8000 : stored[x % 3], depth(x, y), where + " depth");
                    }
                }
            }
        }
    }

    public static void testCullingDrawsTheNamedWindingAndTheScissorClips() {
        V[] counterClockwise = {v(0xFF0000FF, 2, 2), v(0xFF0000FF, 2, 20), v(0xFF0000FF, 20, 2)};
        V[] clockwise = {v(0xFF00FF00, 40, 40), v(0xFF00FF00, 22, 40), v(0xFF00FF00, 40, 22)};
        for (int cull = 0; cull < 2; cull++) {
            Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
            DisplayList list = frame(3).cmd(SHADE, 0).cmd(BCE, 1).cmd(CULL, cull);
            prim(list, THROUGH, TRIANGLES, counterClockwise[0], counterClockwise[1], counterClockwise[2],
                    clockwise[0], clockwise[1], clockwise[2]);
            run(list);
            checkFlat(3, 0, List.<V[]>of(cull == 0 ? counterClockwise : clockwise), "CULL " + cull);
        }

        Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
        DisplayList list = frame(3).cmd(SHADE, 0).cmd(SCISSOR1, 5 << 10 | 10).cmd(SCISSOR2, 30 << 10 | 40);
        V[] big = {v(0xFF808080, -10, -10), v(0xFF808080, -10, 100), v(0xFF808080, 100, -10)};
        prim(list, THROUGH, TRIANGLES, big);
        run(list);
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                boolean inside = x >= 10 && x <= 40 && y >= 5 && y <= 30 && covers(big[0], big[1], big[2], x, y);
                Check.hex(inside ? 0x808080 : 0, pixel(3, x, y) & 0xFFFFFF, "scissor, pixel " + x + "," + y);
            }
        }
    }

    /** Identity matrices and a viewport that maps clip x, y to the same screen pixels and z to the depth. */
    private static DisplayList transformed(int psm) {
        DisplayList list = frame(psm).floatCmd(SX, 1).floatCmd(SY, 1).floatCmd(SZ, 1).floatCmd(TX, 2048)
                .floatCmd(TY, 2048).floatCmd(TZ, 0).cmd(OFFSETX, 2048 * 16).cmd(OFFSETY, 2048 * 16);
        float[] identity3x4 = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        for (int numberCommand : new int[] {WORLDN, VIEWN}) {
            list.cmd(numberCommand, 0);
            for (float value : identity3x4) {
                list.floatCmd(numberCommand + 1, value);
            }
        }
        list.cmd(PROJN, 0);
        for (int i = 0; i < 16; i++) {
            list.floatCmd(PROJN + 1, i % 5 == 0 ? 1 : 0);
        }
        return list;
    }

    public static void testTransformedTrianglesAreClippedAtTheNearPlane() {
        int c = 0xFF20A060;
        // Clip-space z below -w (w is 1) is behind the near plane.
        V a = new V(c, 10, 10, 5), b = new V(c, 10, 40, -3), d = new V(c, 40, 10, 5);
        Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
        DisplayList list = transformed(3).cmd(CLE, 1);
        prim(list, TRANSFORMED, TRIANGLES, a, b, d);
        run(list);
        // The edges from b cross the plane a quarter of the way towards a and towards d.
        V p10 = new V(c, 10, 32.5f, 0), p12 = new V(c, 17.5f, 32.5f, 0);
        checkFlat(3, 0, List.of(new V[] {p10, p12, d}, new V[] {a, p10, d}), "near-clipped");

        // Without clipping the vertex behind the plane lies outside the depth range: nothing is drawn.
        Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
        list = transformed(3).cmd(CLE, 0);
        prim(list, TRANSFORMED, TRIANGLES, a, b, d);
        run(list);
        checkFlat(3, 0, List.of(), "not clipped");
    }

    public static void testFogMixesTheFogColourByEyeDepth() {
        // Eye-space z 100 everywhere: factor (end + 0.5 / (255 scale) + 100) 255 scale = 64.25, far enough from a
        // half that the interpolated depth's last bits and the conversion's rounding play no part.
        float end = -84f, scale = 0.015625f;
        float scale255 = 255f * scale;
        int factor = (int) (((end + 0.5f / scale255) + 100f) * scale255);
        int fogColor = 0x102030, c = 0xFF80C0E0;
        for (int psm : new int[] {3, 0, 1, 2}) {
            Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
            DisplayList list = transformed(psm).cmd(FGE, 1).floatCmd(FOG1, end).floatCmd(FOG2, scale).cmd(FC, fogColor)
                    .cmd(ZTE, 1).cmd(ZTEST, 1);
            V[] t = {new V(c, 3, 3, 100), new V(c, 3, 44, 100), new V(c, 60, 3, 100)};
            prim(list, TRANSFORMED, TRIANGLES, t);
            run(list);
            int fogged = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                int channel = c >> shift & 0xFF, fog = fogColor >> shift & 0xFF;
                fogged |= (((channel * factor + fog * (255 - factor)) + 1) * 257 >>> 16) << shift;
            }
            for (int y = 0; y < H; y++) {
                for (int x = 0; x < W; x++) {
                    boolean inside = covers(t[0], t[1], t[2], x, y);
                    String where = "format " + psm + ", pixel " + x + "," + y;
                    Check.hex(inside ? inFormat(psm, fogged) : 0, pixel(psm, x, y) & colorBits(psm), where);
                    Check.hex(inside ? 100 : 0, depth(x, y), where + " depth");
                }
            }
        }
    }

    /** Gouraud triangles over the whole frame with a depth test, drawn at once or by four render threads. */
    private static int[] drawScene(boolean async) throws InterruptedException {
        Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
        fill(3, 0, 0xFFFF);
        DisplayList list = frame(3).cmd(ZTE, 1).cmd(ZTEST, 4);
        prim(list, THROUGH, TRIANGLES, new V(0xFF0000FF, 0.5f, 0.25f, 1000), new V(0xFF00FF00, 3, 47.5f, 60000),
                new V(0xFFFF0000, 63.75f, 5, 30000), new V(0xFF808080, 60, 2, 20000),
                new V(0xFF00FFFF, 1, 45, 20000), new V(0xFFFF00FF, 63, 46, 20000));
        list.cmd(END, 0);
        setRendererAsyncRendering(async);
        setCoreMadr(list.address());
        setCoreSadr(list.end());
        setCoreCtrlActive();
        int pending = 0;
        while (coreInterpret()) {
            if (getRendererIndexCount() != 0) {
                pending++;
                Thread[] threads = new Thread[4];
                for (int i = 0; i < 4; i++) {
                    int mask = 0xFF << (8 * i);
                    threads[i] = new Thread(() -> rendererRender(mask));
                    threads[i].start();
                }
                for (Thread thread : threads) {
                    thread.join();
                }
                rendererTerminate();
                Check.equal(0, getRendererIndexCount(), "nothing pending after rendererTerminate");
            }
        }
        setRendererAsyncRendering(false);
        Check.equal(async ? 1 : 0, pending, "primitives left to the render threads");
        int[] image = new int[W * H * 3 / 2];
        for (int i = 0; i < W * H; i++) {
            image[i] = Host.read32(FRAME + 4 * i);
        }
        for (int i = 0; i < W * H / 2; i++) {
            image[W * H + i] = Host.read32(DEPTH + 4 * i);
        }
        return image;
    }

    public static void testFourRenderThreadsDrawWhatOneThreadDraws() throws InterruptedException {
        int[] synchronous = drawScene(false);
        int[] threaded = drawScene(true);
        Check.isTrue(Arrays.stream(synchronous).anyMatch(p -> p != 0), "the scene draws something");
        Check.isTrue(Arrays.equals(synchronous, threaded), "threaded frame and depth equal the synchronous ones");
    }
}
