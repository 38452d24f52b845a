package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * Who owns the buffer getScaledScreen returns and how long it holds its bytes: a copy made during the call, which
 * later changes to video memory leave alone and the next call of the same size overwrites.
 */
public final class ScaledScreenBufferTests {
    private ScaledScreenBufferTests() {}

    private static final int VRAM = 0x04000000;
    private static final int SOURCE = 0x08800000;
    private static final int WIDTH = 8, HEIGHT = 3;

    /** A video frame of WIDTH x HEIGHT 32-bit pixels at destination, pixel i holding base + i. */
    private static void videoFrame(int destination, int base) {
        for (int i = 0; i < WIDTH * HEIGHT; i++) {
            Host.write32(SOURCE + 4 * i, base + i);
        }
        addVideoTexture(destination, SOURCE, WIDTH * HEIGHT * 4);
    }

    private static ByteBuffer screen(int address) {
        return getScaledScreen(address, WIDTH, HEIGHT, 3).order(ByteOrder.LITTLE_ENDIAN);
    }

    /** Enlarged pixel (x, y) of a scale-2 screen: pixel (x / 2, y / 2) of the frame. */
    private static int enlarged(ByteBuffer screen, int x, int y) {
        return screen.getInt(4 * (y * WIDTH * 2 + x));
    }

    public static void testTheBufferIsACopyThatTheNextCallOverwrites() {
        Host.atScale(2, () -> {
            final int first = VRAM + 0x10000, second = VRAM + 0x20000;
            videoFrame(first, 0x11000000);
            videoFrame(second, 0x22000000);
            ByteBuffer held = screen(first);
            Check.hex(0x11000000 + WIDTH + 3, enlarged(held, 7, 3), "pixel (3, 1) of the first frame");

            // Video memory changing under it leaves the copy as it was.
            videoFrame(first, 0x33000000);
            Check.hex(0x11000000 + WIDTH + 3, enlarged(held, 7, 3), "the copy after video memory changed");

            // The next screen of the same size is made in the same memory: the held buffer now shows it.
            ByteBuffer next = screen(second);
            Check.hex(0x22000000 + 2 * WIDTH + 5, enlarged(next, 11, 5), "pixel (5, 2) of the second frame");
            Check.hex(0x22000000 + 2 * WIDTH + 5, enlarged(held, 11, 5), "the held buffer after the next call");
        });
    }

    public static void testEachCallHandsOverTheScreenAsItIsThen() {
        Host.atScale(3, () -> {
            final int frame = VRAM + 0x30000;
            videoFrame(frame, 0x44000000);
            ByteBuffer before = screen(frame);
            Check.equal(WIDTH * 3 * HEIGHT * 3 * 4, before.capacity(), "bytes of the screen at scale 3");
            Check.hex(0x44000000 + 2 * WIDTH + 7, before.getInt(4 * (8 * WIDTH * 3 + 23)), "last enlarged pixel");
            videoFrame(frame, 0x55000000);
            Check.hex(0x55000000 + 2 * WIDTH + 7, screen(frame).getInt(4 * (8 * WIDTH * 3 + 23)),
                    "last enlarged pixel, asked again");
        });
    }
}
