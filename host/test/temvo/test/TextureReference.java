package temvo.test;

/**
 * What a textured pixel must come out as, worked out independently of the library: texel expansion, wrap and
 * clamp, the nearest and the 4-lane bilinear fetch, the five texture functions and the frame-buffer packing.
 * Colours are 0xAABBGGRR.
 */
public final class TextureReference {
    private TextureReference() {}

    private static int widen5(int x) {
        return (x << 3) | (x >> 2);
    }

    /** A texel or palette entry of a direct-colour format (0 5650, 1 5551, 2 4444, 3 8888) as a colour. */
    public static int expand(int format, int texel) {
        return switch (format) {
            case 0 -> 0xFF000000 | widen5(texel >> 11 & 0x1F) << 16 | ((texel >> 5 & 0x3F) << 2 | (texel >> 9 & 3)) << 8
                    | widen5(texel & 0x1F);
            case 1 -> ((texel & 0x8000) != 0 ? 0xFF000000 : 0) | widen5(texel >> 10 & 0x1F) << 16
                    | widen5(texel >> 5 & 0x1F) << 8 | widen5(texel & 0x1F);
            case 2 -> (texel >> 12 & 0xF) * 17 << 24 | (texel >> 8 & 0xF) * 17 << 16 | (texel >> 4 & 0xF) * 17 << 8
                    | (texel & 0xF) * 17;
            default -> texel;
        };
    }

    /** A colour as stored in a frame-buffer format whose alpha/stencil bits stay 0 (no stencil test). */
    public static int pack(int fpf, int color) {
        int r = color & 0xFF, g = color >> 8 & 0xFF, b = color >> 16 & 0xFF;
        return switch (fpf) {
            case 0 -> r >> 3 | (g >> 2) << 5 | (b >> 3) << 11;
            case 1 -> r >> 3 | (g >> 3) << 5 | (b >> 3) << 10;
            case 2 -> r >> 4 | (g >> 4) << 4 | (b >> 4) << 8;
            default -> color & 0x00FFFFFF;
        };
    }

    /** Red, green and blue of a stored frame-buffer pixel, widened to 8 bits. */
    public static int[] unpack(int fpf, int pixel) {
        int color = switch (fpf) {
            case 0 -> expand(0, pixel);
            case 1 -> expand(1, pixel);
            case 2 -> expand(2, pixel);
            default -> pixel;
        };
        return new int[] {color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF};
    }

    /** A decoded texture: width x height colours, row-major. */
    public record Image(int widthLog2, int heightLog2, int[] texels) {
        int width() {
            return 1 << widthLog2;
        }

        int height() {
            return 1 << heightLog2;
        }

        int at(int x, int y) {
            return texels[(y << widthLog2) + x];
        }
    }

    public static int wrap(int c, boolean repeat, int size) {
        if (repeat) {
            return c & ((size << 16) - 1);
        }
        return c < 0 ? 0 : Math.min(c, (size - 1) << 16);
    }

    /** The four texels of a group at wrapped or clamped 16.16 coordinates. */
    public static int[] fetch(Image image, int[] u, int[] v, boolean repeatU, boolean repeatV, boolean nearest) {
        int[] x = new int[4], y = new int[4], out = new int[4];
        boolean exact = true;
        for (int i = 0; i < 4; i++) {
            x[i] = wrap(u[i], repeatU, image.width());
            y[i] = wrap(v[i], repeatV, image.height());
            exact &= (x[i] & 0xFFFF) == 0 && (y[i] & 0xFFFF) == 0;
        }
        for (int i = 0; i < 4; i++) {
            out[i] = nearest || exact ? image.at(x[i] >> 16, y[i] >> 16) : bilinear(image, x[i], y[i]);
        }
        return out;
    }

    /** One texel at wrapped or clamped 16.16 coordinates, as the single-pixel stage fetches it. */
    public static int fetch1(Image image, int u, int v, boolean repeatU, boolean repeatV, boolean nearest) {
        int x = wrap(u, repeatU, image.width()), y = wrap(v, repeatV, image.height());
        if (nearest || ((x | y) & 0xFFFF) == 0) {
            return image.at(x >> 16, y >> 16);
        }
        int x0 = x >> 16, y0 = y >> 16, x1 = (x0 + 1) & (image.width() - 1), y1 = (y0 + 1) & (image.height() - 1);
        long fu = x & 0xFFFF, fv = y & 0xFFFF;
        long[][] terms = {{image.at(x0, y0), (65535 - fu) * (65535 - fv)}, {image.at(x1, y0), fu * (65535 - fv)},
            {image.at(x0, y1), (65535 - fu) * fv}, {image.at(x1, y1), fu * fv}};
        int result = 0;
        for (int s = 0; s < 32; s += 8) {
            long sum = 0;
            for (long[] t : terms) {
                sum += ((t[0] >>> s & 0xFF) * t[1]) >>> 32;
            }
            result |= (int) sum << s;
        }
        return result;
    }

    /** The 4-lane bilinear sample: 16-bit weights of the fractions without their lowest bit, rounded by 64/128. */
    private static int bilinear(Image image, int u, int v) {
        int x = u >> 16, y = v >> 16, x1 = (x + 1) & (image.width() - 1), y1 = (y + 1) & (image.height() - 1);
        int fu = u & 0xFFFE, fv = v & 0xFFFE;
        int[][] terms = {{image.at(x, y), 0xFFFF - fu, 0xFFFF - fv}, {image.at(x1, y), fu, 0xFFFF - fv},
            {image.at(x, y1), 0xFFFF - fu, fv}, {image.at(x1, y1), fu, fv}};
        int result = 0;
        for (int s = 0; s < 32; s += 8) {
            int sum = 0;
            for (int[] t : terms) {
                long c = (t[0] >>> s & 0xFF) << 7;
                sum = Math.min(sum + (int) ((((c * t[1]) >> 16) * t[2]) >> 16), 0xFFFF);
            }
            result |= Math.min(Math.min(sum + 64, 0xFFFF) >> 7, 255) << s;
        }
        return result;
    }

    private static int mul255(int a, int b) {
        return ((a * b + 1) * 257) >>> 16;
    }

    /** The texture function (0 modulate, 1 decal, 2 blend, 3 replace, 4-7 add) of a texel and a primary colour. */
    public static int combine(int function, boolean alphaUsed, int t, int p, int environment) {
        int ta = t >>> 24, pa = p >>> 24;
        if (function == 3) {
            return alphaUsed ? t : (t & 0x00FFFFFF) | (p & 0xFF000000);
        }
        if (function == 1 && !alphaUsed) {
            return (t & 0x00FFFFFF) | (p & 0xFF000000);
        }
        int rgb = 0;
        for (int s = 0; s < 24; s += 8) {
            int tc = t >>> s & 0xFF, pc = p >>> s & 0xFF, ec = environment >>> s & 0xFF;
            int c = switch (function) {
                case 0 -> mul255(tc, pc);
                case 1 -> (tc * ta + pc * (255 - ta)) / 255;
                case 2 -> ((255 - tc) * pc + tc * ec) / 255;
                default -> Math.min(tc + pc, 255);
            };
            rgb |= c << s;
        }
        int alpha = function != 1 && alphaUsed ? mul255(ta, pa) : pa;
        return rgb | alpha << 24;
    }
}
