package temvo.host;

import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import javax.imageio.ImageIO;
import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeUtils;

/**
 * Drives the renderer as the emulator does: one display list that draws a lit, Gouraud-shaded, depth-tested torus
 * through the transform pipeline, then writes the frame buffer to a PNG file.
 */
public final class Main {
    private static final int LIST = 0x08800000;
    private static final int VERTICES = 0x08900000;
    private static final int INDICES = 0x08980000;
    private static final int FRAME = 0x04000000;
    private static final int DEPTH = 0x04088000;
    private static final int WIDTH = 480, HEIGHT = 272, STRIDE = 512;

    // Torus: RINGS x SIDES vertices, two triangles per quad.
    private static final int RINGS = 24, SIDES = 12;

    private static final ByteBuffer memory = NativeCallbacks.memory.duplicate().order(ByteOrder.LITTLE_ENDIAN);
    private static int cursor = LIST;

    private static void cmd(int command, int parameter) {
        memory.putInt(cursor & 0x3FFFFFFF, (command << 24) | (parameter & 0xFFFFFF));
        cursor += 4;
    }

    private static void floatCmd(int command, float value) {
        cmd(command, Float.floatToRawIntBits(value) >>> 8);
    }

    private static void matrix(int numberCommand, float... values) {
        cmd(numberCommand, 0);
        for (float value : values) {
            floatCmd(numberCommand + 1, value);
        }
    }

    /** Normal then position, three floats each. */
    private static int writeTorus() {
        int at = VERTICES & 0x3FFFFFFF;
        float major = 1.0f, minor = 0.42f;
        for (int r = 0; r < RINGS; r++) {
            double theta = 2 * Math.PI * r / RINGS;
            for (int s = 0; s < SIDES; s++) {
                double phi = 2 * Math.PI * s / SIDES;
                float nx = (float) (Math.cos(phi) * Math.cos(theta));
                float ny = (float) Math.sin(phi);
                float nz = (float) (Math.cos(phi) * Math.sin(theta));
                float px = (float) ((major + minor * Math.cos(phi)) * Math.cos(theta));
                float py = (float) (minor * Math.sin(phi));
                float pz = (float) ((major + minor * Math.cos(phi)) * Math.sin(theta));
                // Tilted towards the viewer and pushed back along -z.
                float tilt = 0.9f;
                float c = (float) Math.cos(tilt), sn = (float) Math.sin(tilt);
                float[] values = {nx, ny * c - nz * sn, ny * sn + nz * c, px, py * c - pz * sn,
                                  py * sn + pz * c - 3.2f};
                for (float value : values) {
                    memory.putFloat(at, value);
                    at += 4;
                }
            }
        }
        int count = 0;
        int index = INDICES & 0x3FFFFFFF;
        for (int r = 0; r < RINGS; r++) {
            for (int s = 0; s < SIDES; s++) {
                int a = r * SIDES + s, b = ((r + 1) % RINGS) * SIDES + s;
                int c = r * SIDES + (s + 1) % SIDES, d = ((r + 1) % RINGS) * SIDES + (s + 1) % SIDES;
                for (int v : new int[] {a, b, c, c, b, d}) {
                    memory.putShort(index, (short) v);
                    index += 2;
                    count++;
                }
            }
        }
        return count;
    }

    private static void clearBuffers() {
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < STRIDE; x++) {
                memory.putInt((FRAME & 0x3FFFFFFF) + 4 * (y * STRIDE + x), 0xFF402010);
                memory.putShort((DEPTH & 0x3FFFFFFF) + 2 * (y * STRIDE + x), (short) 0xFFFF);
            }
        }
    }

    private static BufferedImage frame() {
        BufferedImage image = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                int abgr = memory.getInt((FRAME & 0x3FFFFFFF) + 4 * (y * STRIDE + x));
                int rgb = (abgr & 0xFF) << 16 | (abgr & 0xFF00) | (abgr >>> 16 & 0xFF);
                image.setRGB(x, y, rgb);
            }
        }
        return image;
    }

    public static void main(String[] args) throws IOException {
        NativeUtils.loadLibrary();
        NativeCallbacks.echoLog = true;
        System.out.println("initNative: " + NativeUtils.initNative());
        NativeUtils.setLogLevel(3);

        int indexCount = writeTorus();
        clearBuffers();

        cmd(0x15, 0);                       // REGION1 (0, 0)
        cmd(0x16, (HEIGHT - 1) << 10 | (WIDTH - 1));  // REGION2
        cmd(0xD4, 0);                       // SCISSOR1
        cmd(0xD5, (HEIGHT - 1) << 10 | (WIDTH - 1));  // SCISSOR2
        cmd(0x9C, 0);                       // FBP
        cmd(0x9D, STRIDE);                  // FBW
        cmd(0xD2, 3);                       // FPF 8-8-8-8
        cmd(0x9E, DEPTH & 0xFFFFFF);        // ZBP
        cmd(0x9F, STRIDE);                  // ZBW
        // Viewport: the screen centre at (2048, 2048), depth 0 at the near plane.
        floatCmd(0x42, WIDTH / 2f);         // SX
        floatCmd(0x43, -HEIGHT / 2f);       // SY
        floatCmd(0x44, 32767.5f);           // SZ
        floatCmd(0x45, 2048f);              // TX
        floatCmd(0x46, 2048f);              // TY
        floatCmd(0x47, 32767.5f);           // TZ
        cmd(0x4C, (2048 - WIDTH / 2) * 16); // OFFSETX
        cmd(0x4D, (2048 - HEIGHT / 2) * 16);  // OFFSETY
        cmd(0xD6, 0);                       // MINZ
        cmd(0xD7, 0xFFFF);                  // MAXZ
        cmd(0x1C, 1);                       // CLE: near-plane clipping
        // World and view identity; a perspective projection, column by column.
        matrix(0x3A, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0);
        matrix(0x3C, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0);
        float near = 0.5f, far = 20f, f = 1.0f / (float) Math.tan(Math.toRadians(30)), aspect = WIDTH / (float) HEIGHT;
        matrix(0x3E, f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0,
                2 * far * near / (near - far), 0);
        // One white directional light from the upper left front, a warm material.
        cmd(0x17, 1);                       // LTE
        cmd(0x18, 1);                       // LE0
        cmd(0x5F, 0);                       // LTYPE0: directional, diffuse
        floatCmd(0x63, -0.6f);              // LX0 .. LZ0: the direction towards the light
        floatCmd(0x64, 0.7f);
        floatCmd(0x65, 0.6f);
        cmd(0x8F, 0x000000);                // LAC0
        cmd(0x90, 0xFFFFFF);                // LDC0
        cmd(0x91, 0x000000);                // LSC0
        cmd(0x5C, 0x302018);                // AC: global ambient
        cmd(0x5D, 0xFF);                    // AA
        cmd(0x53, 0);                       // MATERIAL: colours from the material
        cmd(0x55, 0xFFFFFF);                // MAC
        cmd(0x58, 0xFF);                    // MAA
        cmd(0x56, 0x3090F0);                // MDC: orange
        cmd(0x50, 1);                       // SHADE: Gouraud
        cmd(0x23, 1);                       // ZTE
        cmd(0xDE, 4);                       // ZTEST: less
        cmd(0x12, 0x0011E0);                // VTYPE: float normal and position, 16-bit indices
        cmd(0x10, 0x080000);                // BASE
        cmd(0x01, VERTICES & 0xFFFFFF);     // VADR
        cmd(0x02, INDICES & 0xFFFFFF);      // IADR
        cmd(0x04, 3 << 16 | indexCount);    // PRIM triangles
        cmd(0x0F, 0);                       // FINISH
        cmd(0x0C, 0);                       // END

        NativeUtils.setCoreMadr(LIST);
        NativeUtils.setCoreSadr(cursor);
        NativeUtils.setCoreCtrlActive();
        int calls = 1;
        while (NativeUtils.coreInterpret() && calls < 100) {
            calls++;
        }
        System.out.printf("coreInterpret calls: %d, %d triangles%n", calls, indexCount / 3);

        File file = new File("quorrel-scene.png").getAbsoluteFile();
        ImageIO.write(frame(), "png", file);
        System.out.println("Wrote " + file);

        NativeUtils.setLogLevel(4);
        TexturedScene.render(new File("textured.png"));

        SpeedTests.run();
    }
}
