package temvo.host;

import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import javax.imageio.ImageIO;
import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeUtils;

/**
 * A textured scene drawn through one display list as a game would send it: a cleared 480 x 272 8-8-8-8 screen,
 * sprites and Gouraud-shaded triangles with two textures, nearest and bilinear, wrapped and clamped, under the
 * replace, modulate, blend and add functions; the screen is written as a PNG.
 */
public final class TexturedScene {
    private TexturedScene() {}

    private static final int LIST = 0x08810000;
    private static final int VERTICES = 0x08910000;
    private static final int CHECKER = 0x08A00000;
    private static final int BADGE = 0x08A40000;
    private static final int FRAME = 0x04000000;
    private static final int DEPTH = 0x04088000;
    private static final int WIDTH = 480, HEIGHT = 272, BUFFER_WIDTH = 512;

    /** A 64 x 64 8-8-8-8 checkerboard whose squares shade from red to blue across and to green down. */
    private static void storeChecker() {
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 64; x++) {
                boolean light = ((x >> 3) + (y >> 3)) % 2 == 0;
                int r = light ? 255 - 3 * x : 40, g = light ? 4 * y : 30, b = light ? 3 * x : 60;
                NativeCallbacks.memory.putInt((CHECKER & 0x3FFFFFFF) + 4 * (64 * y + x), 0xFF000000 | b << 16 | g << 8 | r);
            }
        }
    }

    /** An 8 x 8 4-4-4-4 badge: a ring, transparent outside; magnified it shows the bilinear blend. */
    private static void storeBadge() {
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 8; x++) {
                int d = (2 * x - 7) * (2 * x - 7) + (2 * y - 7) * (2 * y - 7);
                int texel = d < 20 ? 0xF4E2 : d < 50 ? 0xF2F8 : 0x0000;
                NativeCallbacks.memory.putShort((BADGE & 0x3FFFFFFF) + 2 * (8 * y + x), (short) texel);
            }
        }
    }

    private static void texture(ListWriter list, int address, int format, int log2, int bufferWidth) {
        list.command(0xA0, address & 0xFFFFFF);                        // TBP0
        list.command(0xA8, (address >>> 24) << 16 | bufferWidth);      // TBW0
        list.command(0xB8, log2 << 8 | log2);                          // TSIZE0
        list.command(0xC3, format);                                    // TPF
        list.command(0xCB, 0);                                         // TFLUSH
    }

    /** Draws the scene and writes the screen to the PNG file. */
    public static void render(File png) throws IOException {
        draw();
        BufferedImage image = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                int abgr = NativeCallbacks.memory.getInt((FRAME & 0x3FFFFFFF) + 4 * (y * BUFFER_WIDTH + x));
                image.setRGB(x, y, (abgr & 0xFF) << 16 | (abgr & 0xFF00) | (abgr >> 16 & 0xFF));
            }
        }
        ImageIO.write(image, "png", png);
        System.out.println("textured scene: " + png.getAbsolutePath());
    }

    /** Draws the scene into the frame buffer at 0x04000000 (8-8-8-8, 512 pixels a row). */
    public static void draw() {
        storeChecker();
        storeBadge();
        ListWriter list = new ListWriter(LIST, VERTICES);
        list.throughScreen(FRAME, DEPTH, WIDTH, HEIGHT, BUFFER_WIDTH);

        // Clear to a dark slate.
        list.clear(0xFF403020, WIDTH, HEIGHT);

        list.command(0x1E, 1);                        // TME
        texture(list, CHECKER, 3, 6, 64);

        // Replace, nearest, wrapped: the checkerboard twice across a sprite.
        list.command(0xC6, 0x000);                    // TFILTER nearest
        list.command(0xC7, 0x000);                    // TWRAP repeat
        list.command(0xC9, 0x103);                    // TFUNC replace with texel alpha
        list.vertex(0, 0, 0xFFFFFFFF, 16, 16);
        list.vertex(128, 96, 0xFFFFFFFF, 208, 160);
        list.prim(6);

        // Modulate, bilinear: a Gouraud triangle tinting a magnified part of the board.
        list.command(0xC6, 0x101);                    // TFILTER bilinear
        list.command(0xC9, 0x100);                    // TFUNC modulate with texel alpha
        list.vertex(0, 0, 0xFFFFFFFF, 232, 16);
        list.vertex(40, 8, 0xFF20FFFF, 464, 60);
        list.vertex(12, 36, 0xFFFF40FF, 300, 256);
        list.prim(3);

        // Add, bilinear: a strip of two triangles brightening the board.
        list.command(0xC9, 0x004);                    // TFUNC add
        list.vertex(0, 0, 0xFF301000, 16, 176);
        list.vertex(0, 32, 0xFF000000, 16, 256);
        list.vertex(64, 0, 0xFF003060, 208, 176);
        list.vertex(64, 32, 0xFF102030, 208, 256);
        list.prim(4);

        // Blend, bilinear, clamped: the badge magnified twelve times, its ring mixing towards the environment colour.
        texture(list, BADGE, 2, 3, 8);
        list.command(0xC7, 0x101);                    // TWRAP clamp
        list.command(0xC9, 0x102);                    // TFUNC blend with texel alpha
        list.command(0xCA, 0x20D0F0);                 // TEC
        list.vertex(0, 0, 0xFF804020, 360, 168);
        list.vertex(8, 8, 0xFF804020, 456, 264);
        list.prim(6);

        list.command(0x0F, 0);                        // FINISH
        list.command(0x0C, 0);                        // END

        NativeUtils.setCoreMadr(LIST);
        NativeUtils.setCoreSadr(list.end());
        NativeUtils.setCoreCtrlActive();
        int calls = 1;
        while (NativeUtils.coreInterpret() && calls < 1000) {
            calls++;
        }
    }
}
