package temvo.test;

import static temvo.test.Scene.*;

import java.util.List;
import temvo.graphics.RE.externalge.NativeCallbacks.Call;

/**
 * Texture loading from display lists: the bytes a texture is read from (through the host's reads, with the offset
 * the host returns), the formats the texture decoder serves, a texture drawn into the frame buffer earlier in the
 * same list, and a texture whose bytes change between two drawings. Sprites show their texture one texel a pixel,
 * nearest, clamped, replaced with its alpha, on an 8-8-8-8 frame buffer without the stencil test (the frame's
 * stencil byte stays).
 */
public final class TextureTests {
    private TextureTests() {}

    private static final int TEXTURE = 0x08A00000, PALETTE = 0x08A80000;
    private static final int TBP0 = 0xA0, TBW0 = 0xA8, CBP = 0xB0, CBW = 0xB1, TSIZE0 = 0xB8, TMODE = 0xC2,
            TPF = 0xC3, CLOAD = 0xC4, CLUT = 0xC5, TFILTER = 0xC6, TWRAP = 0xC7, TFUNC = 0xC9, TMAP = 0xC0;

    /** The texture commands of a texture at address, sampled nearest and clamped, replacing the colour. */
    private static Scene textured(Scene scene, int address, int format, int bufferWidth, int widthLog2,
            int heightLog2, int tmode) {
        return scene.cmd(TMAP, 0).cmd(TME, 1).cmd(TBP0, address & 0xFFFFFF)
                .cmd(TBW0, (address >>> 24) << 16 | bufferWidth).cmd(TSIZE0, heightLog2 << 8 | widthLog2).cmd(TPF, format).cmd(TMODE, tmode).cmd(TFILTER, 0)
                .cmd(TWRAP, 0x101).cmd(TFUNC, 0x103);
    }

    /** A sprite at (x, y) showing texels (0, 0) to (w - 1, h - 1) one to one. */
    private static Scene sprite(Scene scene, int x, int y, int w, int h) {
        return scene.vertex(x, y, 0, -1, 0, 0).vertex(x + w, y + h, 0, -1, w, h).draw(RECTANGLES);
    }

    /** The sprite at (x, y) shows texel(tx, ty) at pixel (x + tx, y + ty), keeping the frame's stencil byte. */
    private interface Texels {
        int at(int tx, int ty);
    }

    private static void checkSprite(Scene scene, int x, int y, int w, int h, Texels texels, String what) {
        for (int ty = 0; ty < h; ty++) {
            for (int tx = 0; tx < w; tx++) {
                Check.hex(scene.drawn(x + tx, y + ty, texels.at(tx, ty)), scene.pixel(x + tx, y + ty),
                        what + " at texel (" + tx + "," + ty + ")");
            }
        }
    }

    private static int texel8888(int tx, int ty) {
        return 0x10000000 * (tx + 1) | ty << 16 | (tx * 37 + ty * 11) << 8 | tx * 29 + 3;
    }

    private static List<Call> readsOf(int address) {
        return Host.calls("readByteBuffer").stream().filter(c -> c.address() == address).toList();
    }

    public static void testTextureIsReadOnceFromItsAddressWithTheHostsOffset() {
        Scene scene = new Scene(3, 16, 8);
        int address = TEXTURE + 2;  // the host serves it from its word: the data starts 2 bytes into the buffer
        for (int ty = 0; ty < 4; ty++) {
            for (int tx = 0; tx < 8; tx++) {
                Host.write32(address + 4 * (8 * ty + tx), texel8888(tx, ty));
            }
        }
        textured(scene, address, 3, 8, 3, 2, 0);
        sprite(scene, 1, 2, 8, 4);
        sprite(scene, 7, 3, 8, 4);  // nothing changed in between: the texture stays
        scene.run();
        checkSprite(scene, 7, 3, 8, 4, TextureTests::texel8888, "8888 texture");

        List<Call> reads = readsOf(address);
        if (Host.callbacks()) {
            Check.equal(List.of(new Call("readByteBuffer", address, 128, 130)), reads, "texture reads");
            Check.equal(1L, Host.calls("getHashCode").stream().filter(c -> c.address() == address).count(),
                    "texture hashes");
        } else {
            Check.equal(List.of(), reads, "texture reads with the raw memory image");
        }
    }

    public static void testFormatsOfTheTextureDecoderReachTheScreen() {
        // A 4-bit palette texture 32 x 2 with a 5-6-5 palette loaded by CLOAD.
        Scene scene = new Scene(3, 64, 16);
        for (int i = 0; i < 16; i++) {
            Host.write16(PALETTE + 2 * i, 0x0841 * i + 0x1000);
        }
        for (int k = 0; k < 32; k++) {
            Host.write8(TEXTURE + k, ((k + 1) & 15) << 4 | (k * 3 & 15));
        }
        scene.cmd(CBP, PALETTE & 0xFFFFFF).cmd(CBW, (PALETTE >>> 24) << 16).cmd(CLUT, 0xFF00).cmd(CLOAD, 1);
        textured(scene, TEXTURE, 4, 32, 5, 1, 0);
        sprite(scene, 0, 0, 32, 2);

        // A swizzled 5-6-5 texture 16 x 4: two blocks of eight 16-byte lines side by side, of which four rows
        // are shown.
        int swizzled = TEXTURE + 0x1000;
        for (int ty = 0; ty < 8; ty++) {
            for (int tx = 0; tx < 16; tx++) {
                Host.write16(swizzled + (tx / 8 * 8 + ty) * 16 + tx % 8 * 2, ty << 11 | tx << 5 | 0x1F);
            }
        }
        textured(scene, swizzled, 0, 16, 4, 2, 1);
        sprite(scene, 0, 4, 16, 4);

        // A DXT1 block in the four-colour case: texel i has colour i mod 4.
        int dxt = TEXTURE + 0x2000;
        Host.write32(dxt, 0xE4E4E4E4);
        Host.write32(dxt + 4, 0x001FF800);
        textured(scene, dxt, 8, 4, 2, 2, 0);
        sprite(scene, 20, 4, 4, 4);
        scene.run();

        checkSprite(scene, 0, 0, 32, 2, (tx, ty) -> {
            int b = Host.read8(TEXTURE + ty * 16 + tx / 2);
            int index = tx % 2 == 0 ? b & 15 : b >> 4;
            return TextureReference.expand(0, 0x0841 * index + 0x1000);
        }, "CLUT4 texture");
        checkSprite(scene, 0, 4, 16, 4, (tx, ty) -> TextureReference.expand(0, ty << 11 | tx << 5 | 0x1F),
                "swizzled 5650 texture");
        int[] dxtColors = {0xFF0000F8, 0xFFF80000, 0xFF5200A5, 0xFFA50052};
        checkSprite(scene, 20, 4, 4, 4, (tx, ty) -> dxtColors[tx], "DXT1 texture");
        if (Host.callbacks()) {
            // The swizzled texture is read in whole 8-row blocks.
            Check.equal(List.of(new Call("readByteBuffer", swizzled, 256, 256)), readsOf(swizzled), "swizzled reads");
        }
    }

    public static void testTextureDrawnIntoTheFrameBufferEarlierInTheListIsTakenFromIt() {
        int color = 0x7F3C9A51;
        Scene scene = new Scene(3, 32, 16);
        // Clear the first 16 x 8 pixels (colour only), then show them as a texture below.
        scene.cmd(CMODE, 0x101).vertex(0, 0, 0, color).vertex(16, 8, 0, color).draw(RECTANGLES).cmd(CMODE, 0);
        textured(scene, FRAME, 3, 32, 4, 3, 0);
        sprite(scene, 16, 8, 16, 8);
        scene.run();
        for (int ty = 0; ty < 8; ty++) {
            for (int tx = 0; tx < 16; tx++) {
                Check.hex(color & 0xFFFFFF, scene.pixel(16 + tx, 8 + ty) & 0xFFFFFF,
                        "texel (" + tx + "," + ty + ") from the frame buffer");
            }
        }
    }

    public static void testChangedTextureBytesAreDecodedAgain() {
        Scene scene = new Scene(3, 16, 8);
        for (int tx = 0; tx < 8; tx++) {
            Host.write32(TEXTURE + 4 * tx, texel8888(tx, 0));
        }
        textured(scene, TEXTURE, 3, 8, 3, 0, 0);
        sprite(scene, 0, 0, 8, 1);
        // A palette command marks the texture state changed without touching a direct-colour texture.
        scene.cmd(CLUT, 0xFF01);
        sprite(scene, 0, 1, 8, 1);
        scene.runFirstDraw();
        Host.write32(TEXTURE + 4 * 5, 0x80402010);
        scene.finish();
        checkSprite(scene, 0, 0, 8, 1, (tx, ty) -> texel8888(tx, 0), "texture before the change");
        checkSprite(scene, 0, 1, 8, 1, (tx, ty) -> tx == 5 ? 0x80402010 : texel8888(tx, 0), "texture after it");
    }
}
