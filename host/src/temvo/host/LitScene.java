package temvo.host;

import java.awt.image.BufferedImage;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeUtils;

/**
 * A lit, Gouraud-shaded, depth-tested torus drawn through the transform pipeline by one display list, as a game sends
 * it: a clear of the screen, the state, one indexed triangle list. Each frame turns the torus a little further.
 */
public final class LitScene {
    private LitScene() {}

    public static final int FRAME = 0x04000000;
    public static final int DEPTH = 0x04088000;
    public static final int WIDTH = 480, HEIGHT = 272, BUFFER_WIDTH = 512;
    /** The frame buffer's pixel format: 8-8-8-8. */
    public static final int PIXEL_FORMAT = 3;

    private static final int LIST = 0x08800000;
    private static final int CLEAR_VERTICES = 0x088F0000;
    private static final int VERTICES = 0x08900000;
    private static final int INDICES = 0x08980000;

    // Torus: RINGS x SIDES vertices, two triangles per quad.
    private static final int RINGS = 24, SIDES = 12;
    private static final int INDEX_COUNT = RINGS * SIDES * 6;

    private static final ByteBuffer memory = NativeCallbacks.memory.duplicate().order(ByteOrder.LITTLE_ENDIAN);
    private static int cursor;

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

    /**
     * Writes frame number frame of the scene into emulated memory and returns the list to run: its start is the
     * list address, the returned value its stall address.
     */
    public static int write(int frame) {
        writeTorus(0.9f + 0.05f * frame, 0.08f * frame);
        writeClearVertices();
        writeList();
        return cursor;
    }

    public static int listAddress() {
        return LIST;
    }

    /** Normal then position, three floats each; tilted towards the viewer, turned about its axis, pushed back. */
    private static void writeTorus(float tilt, float turn) {
        int at = VERTICES & 0x3FFFFFFF;
        float major = 1.0f, minor = 0.42f;
        float c = (float) Math.cos(tilt), sn = (float) Math.sin(tilt);
        for (int r = 0; r < RINGS; r++) {
            double theta = 2 * Math.PI * r / RINGS + turn;
            for (int s = 0; s < SIDES; s++) {
                double phi = 2 * Math.PI * s / SIDES;
                float nx = (float) (Math.cos(phi) * Math.cos(theta));
                float ny = (float) Math.sin(phi);
                float nz = (float) (Math.cos(phi) * Math.sin(theta));
                float px = (float) ((major + minor * Math.cos(phi)) * Math.cos(theta));
                float py = (float) (minor * Math.sin(phi));
                float pz = (float) ((major + minor * Math.cos(phi)) * Math.sin(theta));
                float[] values = {nx, ny * c - nz * sn, ny * sn + nz * c, px, py * c - pz * sn,
                                  py * sn + pz * c - 3.2f};
                for (float value : values) {
                    memory.putFloat(at, value);
                    at += 4;
                }
            }
        }
        int index = INDICES & 0x3FFFFFFF;
        for (int r = 0; r < RINGS; r++) {
            for (int s = 0; s < SIDES; s++) {
                int a = r * SIDES + s, b = ((r + 1) % RINGS) * SIDES + s;
                int cc = r * SIDES + (s + 1) % SIDES, d = ((r + 1) % RINGS) * SIDES + (s + 1) % SIDES;
                for (int v : new int[] {a, b, cc, cc, b, d}) {
                    memory.putShort(index, (short) v);
                    index += 2;
                }
            }
        }
    }

    /** Two through-mode corners: 16-bit u, v, 8-8-8-8 colour, 16-bit x, y, z (the depth cleared to), 16 bytes. */
    private static void writeClearVertices() {
        int at = CLEAR_VERTICES & 0x3FFFFFFF;
        int[][] corners = {{0, 0}, {WIDTH, HEIGHT}};
        for (int[] corner : corners) {
            memory.putInt(at, 0);
            memory.putInt(at + 4, 0xFF402010);
            memory.putShort(at + 8, (short) corner[0]);
            memory.putShort(at + 10, (short) corner[1]);
            memory.putShort(at + 12, (short) 0xFFFF);
            memory.putShort(at + 14, (short) 0);
            at += 16;
        }
    }

    private static void writeList() {
        cursor = LIST;
        cmd(0x10, 0x080000);                // BASE
        cmd(0x15, 0);                       // REGION1 (0, 0)
        cmd(0x16, (HEIGHT - 1) << 10 | (WIDTH - 1));  // REGION2
        cmd(0xD4, 0);                       // SCISSOR1
        cmd(0xD5, (HEIGHT - 1) << 10 | (WIDTH - 1));  // SCISSOR2
        cmd(0x9C, FRAME & 0xFFFFFF);        // FBP
        cmd(0x9D, BUFFER_WIDTH);            // FBW
        cmd(0xD2, PIXEL_FORMAT);            // FPF
        cmd(0x9E, DEPTH & 0xFFFFFF);        // ZBP
        cmd(0x9F, BUFFER_WIDTH);            // ZBW
        // Whatever an earlier list left on: culling, texturing, fog, dithering, blending, the tests, logic op, masks.
        for (int enable : new int[] {0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x27, 0x28}) {
            cmd(enable, 0);
        }
        cmd(0xE7, 0);                       // ZMSK
        cmd(0xE8, 0);                       // PMSK1
        cmd(0xE9, 0);                       // PMSK2

        // Clear colour and depth with a through-mode sprite over the screen.
        cmd(0x17, 0);                       // LTE off
        cmd(0x12, 0x80011E);                // VTYPE: through, 16-bit uv and position, 8-8-8-8 colour
        cmd(0xD3, 0x701);                   // CMODE: clear colour, alpha and depth
        cmd(0x01, CLEAR_VERTICES & 0xFFFFFF);  // VADR
        cmd(0x04, 6 << 16 | 2);             // PRIM sprites
        cmd(0xD3, 0);                       // CMODE off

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
        cmd(0x19, 0);                       // LE1 .. LE3 off
        cmd(0x1A, 0);
        cmd(0x1B, 0);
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
        cmd(0x01, VERTICES & 0xFFFFFF);     // VADR
        cmd(0x02, INDICES & 0xFFFFFF);      // IADR
        cmd(0x04, 3 << 16 | INDEX_COUNT);   // PRIM triangles
        cmd(0x0F, 0);                       // FINISH
        cmd(0x0C, 0);                       // END
    }

    /** Runs the list on the calling thread alone, every primitive drawn at once. */
    public static void drawAtOnce(int stall) {
        RenderThreads.runAtOnce(LIST, stall);
    }

    /**
     * The screen as the host shows it: at scale 1 the frame buffer in emulated memory, above it the enlarged screen
     * (copied, since the library reuses its buffer at the next call).
     */
    public static BufferedImage screen(int scale) {
        ByteBuffer pixels;
        int stride;
        if (scale == 1) {
            pixels = memory.duplicate().order(ByteOrder.LITTLE_ENDIAN).position(FRAME & 0x3FFFFFFF).slice()
                    .order(ByteOrder.LITTLE_ENDIAN);
            stride = BUFFER_WIDTH;
        } else {
            pixels = NativeUtils.getScaledScreen(FRAME, BUFFER_WIDTH, HEIGHT, PIXEL_FORMAT)
                    .order(ByteOrder.LITTLE_ENDIAN);
            stride = BUFFER_WIDTH * scale;
        }
        BufferedImage image = new BufferedImage(WIDTH * scale, HEIGHT * scale, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < HEIGHT * scale; y++) {
            for (int x = 0; x < WIDTH * scale; x++) {
                int abgr = pixels.getInt(4 * (y * stride + x));
                image.setRGB(x, y, (abgr & 0xFF) << 16 | (abgr & 0xFF00) | (abgr >>> 16 & 0xFF));
            }
        }
        return image;
    }
}
