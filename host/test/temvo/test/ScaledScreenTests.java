package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.List;
import java.util.stream.Collectors;
import temvo.graphics.RE.externalge.NativeCallbacks.LogLine;

/** The enlarged screen for the host and the video frames put into it: setScreenScale, getScaledScreen, addVideoTexture. */
public final class ScaledScreenTests {
    private ScaledScreenTests() {}

    private static final int VRAM = 0x04000000;
    private static final int VRAM_SIZE = 0x200000;
    private static final int SOURCE = 0x08800000;

    private static ByteBuffer screen(int address, int bufferWidth, int height, int pixelFormat) {
        ByteBuffer screen = getScaledScreen(address, bufferWidth, height, pixelFormat);
        return screen == null ? null : screen.order(ByteOrder.LITTLE_ENDIAN);
    }

    /** A frame of width x height 32-bit pixels in main memory, pixel i holding 0xA0000000 + i. */
    private static void writeFrame(int width, int height) {
        for (int i = 0; i < width * height; i++) {
            Host.write32(SOURCE + 4 * i, 0xA0000000 + i);
        }
    }

    public static void testNoScreenBelowScale2OrOutsideVideoMemory() {
        Check.equal(null, getScaledScreen(VRAM, 512, 272, 3), "screen at scale 1");
        // The scale comes first: nothing else is looked at.
        Host.clearRecords();
        Check.equal(null, getScaledScreen(VRAM | 0x40000000, 16, 16, 4), "mirror, format 4, at scale 1");
        Check.equal(List.of(), Host.log(), "lines of a request at scale 1");
        Host.atScale(2, () -> {
            Check.equal(null, getScaledScreen(0x08000000, 512, 272, 3), "screen outside video memory");
            Check.equal(null, getScaledScreen(VRAM + VRAM_SIZE, 16, 16, 3), "screen right after video memory");
            Check.isTrue(getScaledScreen(VRAM, 16, 16, 3) != null, "screen inside video memory");
        });
    }

    /** A request at scale 2: the bytes of the screen handed over (0: null), and the line a refusal logs (or none). */
    private record Request(String name, int address, int bufferWidth, int height, int pixelFormat, int bytes,
            String line) {}

    private static final String PREFIX = "ScaledVram::getScaledScreen ";

    private static final Request[] REQUESTS = {
        new Request("first pixel of video memory", VRAM, 16, 16, 3, 16 * 16 * 4 * 4, null),
        new Request("last pixel of video memory", VRAM + VRAM_SIZE - 4, 1, 1, 3, 16, null),
        new Request("uncached mirror", VRAM | 0x40000000, 16, 16, 3, 0,
                "address=0x44000000 lies outside video memory, 0x04000000 to 0x041FFFFF"),
        new Request("right after video memory", VRAM + VRAM_SIZE, 16, 16, 3, 0,
                "address=0x04200000 lies outside video memory, 0x04000000 to 0x041FFFFF"),
        new Request("right before video memory", VRAM - 2, 16, 16, 0, 0,
                "address=0x03FFFFFE lies outside video memory, 0x04000000 to 0x041FFFFF"),
        new Request("pixel format 4", VRAM, 16, 16, 4, 0, "pixelFormat=4 is not a frame-buffer format (0 to 3)"),
        new Request("pixel format -1", VRAM, 16, 16, -1, 0,
                "pixelFormat=4294967295 is not a frame-buffer format (0 to 3)"),
        new Request("no columns", VRAM, 0, 272, 3, 0, null),
        new Request("no rows", VRAM, 480, 0, 1, 0, null),
        // The address and the format are checked before the size.
        new Request("no columns, right after video memory", VRAM + VRAM_SIZE, 0, 16, 3, 0,
                "address=0x04200000 lies outside video memory, 0x04000000 to 0x041FFFFF"),
        new Request("no rows, pixel format 4", VRAM, 16, 0, 4, 0,
                "pixelFormat=4 is not a frame-buffer format (0 to 3)"),
        // Exactly video memory, 16-bit: 8 MB handed over; one pixel more could never be filled.
        new Request("a 16-bit frame of 2 MB", VRAM, 1, 0x100000, 2, 0x800000, null),
        new Request("a 16-bit frame of 2 MB and a pixel", VRAM, 1, 0x100001, 2, 0,
                "screen of 1 x 1048577 pixels of 2 bytes is larger than video memory"),
        new Request("a 32-bit frame of 1024 x 512", VRAM, 1024, 512, 3, 0x800000, null),
        new Request("a 32-bit frame of 1024 x 513", VRAM, 1024, 513, 3, 0,
                "screen of 1024 x 513 pixels of 4 bytes is larger than video memory"),
        new Request("a row wider than video memory", VRAM, 0x100001, 1, 0, 0,
                "screen of 1048577 x 1 pixels of 2 bytes is larger than video memory"),
        new Request("100,000 rows (800 MB at scale 2)", VRAM, 512, 100000, 3, 0,
                "screen of 512 x 100000 pixels of 4 bytes is larger than video memory"),
        // 2^32 - 1 squared pixels of 4 bytes: beyond 64 bits.
        new Request("2^32 - 1 rows and columns", VRAM, -1, -1, 3, 0,
                "screen of 4294967295 x 4294967295 pixels of 4 bytes is larger than video memory"),
    };

    public static void testRequestsAcceptedAndRefused() {
        Host.atScale(2, () -> {
            for (Request r : REQUESTS) {
                Host.clearRecords();
                ByteBuffer screen = getScaledScreen(r.address, r.bufferWidth, r.height, r.pixelFormat);
                Check.equal(r.bytes, screen == null ? 0 : screen.capacity(), r.name + ": bytes handed over");
                List<LogLine> lines = Host.log().stream().filter(l -> l.text().startsWith(PREFIX))
                        .collect(Collectors.toList());
                Check.equal(r.line == null ? List.of() : List.of(new LogLine(1, 2, PREFIX + r.line)), lines,
                        r.name + ": log");
            }
        });
    }

    public static void testVideoFrameShowsEnlargedWithoutTouchingEmulatedMemory() {
        Host.atScale(2, () -> {
            final int frame = VRAM + 0x100000, width = 16, height = 4;
            writeFrame(width, height);
            Host.clearRecords();
            addVideoTexture(frame, SOURCE, width * height * 4);
            if (Host.callbacks()) {
                Check.equal(1, Host.calls("readByteBuffer").size(), "one read of the frame");
            }
            Check.hex(0, Host.read32(frame), "emulated memory at the frame");

            ByteBuffer screen = screen(frame, width, height, 3);
            Check.equal(width * height * 4 * 4, screen.capacity(), "bytes of the 32-bit screen");
            for (int y = 0; y < height * 2; y++) {
                for (int x = 0; x < width * 2; x++) {
                    Check.hex(0xA0000000 + (y / 2) * width + x / 2, screen.getInt((y * width * 2 + x) * 4),
                            "enlarged pixel " + x + "," + y);
                }
            }
            // The same bytes as 16-bit pixels: each half of a 32-bit pixel is a pixel of its own.
            ByteBuffer screen16 = screen(frame, width * 2, height, 0);
            Check.equal(width * 2 * height * 2 * 4, screen16.capacity(), "bytes of the 16-bit screen");
            Check.hex(0xA000, screen16.getShort(2 * 2) & 0xFFFF, "high half of pixel 0, enlarged");
            Check.hex(0x0011, screen16.getShort((2 * width * 2 * 2 + 4) * 2) & 0xFFFF, "low half of pixel 1 of row 1");
        });
    }

    public static void testUnalignedVideoSourceThroughTheCallbacks() {
        Host.atScale(3, () -> {
            for (int i = 0; i < 64; i++) {
                Host.write8(SOURCE + 1 + i, 0x40 + i);
            }
            Host.clearRecords();
            addVideoTexture(VRAM, SOURCE + 1, 64);
            if (Host.callbacks()) {
                Check.equal(65, Host.calls("readByteBuffer").get(0).capacity(), "buffer for an address 1 past a word");
            }
            ByteBuffer screen = screen(VRAM, 16, 1, 3);
            for (int dy = 0; dy < 3; dy++) {
                for (int x = 0; x < 48; x++) {
                    int pixel = x / 3;
                    int expected = 0x40 + pixel * 4 | (0x41 + pixel * 4) << 8 | (0x42 + pixel * 4) << 16
                            | (0x43 + pixel * 4) << 24;
                    Check.hex(expected, screen.getInt((dy * 48 + x) * 4), "enlarged pixel " + x + "," + dy);
                }
            }
        });
    }

    public static void testRowsPastVideoMemoryAreHandedOverAsZeros() {
        Host.atScale(2, () -> {
            for (int i = 0; i < 0x400; i += 4) {
                Host.write32(SOURCE + i, 0xFFFFFFFF);
            }
            addVideoTexture(VRAM, SOURCE, 0x400);
            addVideoTexture(VRAM + VRAM_SIZE - 0x300, SOURCE, 0x2FF);
            // Fill the host's buffer first, so that stale bytes would show.
            screen(VRAM, 64, 40, 3);
            // 256-byte rows from 0x300 bytes before the end: 3 of the 10 rows lie in video memory.
            ByteBuffer screen = screen(VRAM + VRAM_SIZE - 0x300, 64, 10, 3);
            Check.equal(4 * 4 * 64 * 10, screen.capacity(), "bytes of the screen");
            Check.hex(0xFFFFFFFF, screen.getInt(0), "first pixel inside video memory");
            for (int offset = 6 * 128 * 4; offset < screen.capacity(); offset += 4) {
                Check.hex(0, screen.getInt(offset), "byte " + offset + " past video memory");
            }
        });
    }

    public static void testSizesBeyondThirtyTwoBitsAndWrappingFramesAreRefused() {
        Host.atScale(2, () -> {
            // 4 x 4 x 0x8000 x 0x8000 bytes wraps to 0 in 32 bits.
            Check.equal(null, getScaledScreen(VRAM, 0x8000, 0x8000, 3), "a screen of 16 GB");
            writeFrame(16, 16);
            // 0x1000 + 0xFFFFF000 wraps to 0 in 32 bits.
            addVideoTexture(VRAM + 0x1000, SOURCE, 0xFFFFF000);
            addVideoTexture(VRAM + VRAM_SIZE - 8, SOURCE, 16);
            ByteBuffer screen = screen(VRAM + 0x1000, 16, 1, 3);
            Check.hex(0, screen.getInt(0), "video memory after a wrapping frame");
        });
    }

    public static void testScaleChangeStartsFromEmptyPlanes() {
        Host.atScale(2, () -> {
            writeFrame(4, 1);
            addVideoTexture(VRAM, SOURCE, 16);
            setScreenScale(2);
            Check.hex(0xA0000003, screen(VRAM, 4, 1, 3).getInt(7 * 4), "the same scale keeps the planes");
            setScreenScale(3);
            ByteBuffer screen = screen(VRAM, 4, 1, 3);
            Check.equal(4 * 9 * 4, screen.capacity(), "bytes of the screen at scale 3");
            Check.hex(0, screen.getInt(0), "planes after a scale change");
        });
    }

    /** What the texture lookup of each drawing said: the texture decoded anew, or found in the cache. */
    private static List<String> textureLines() {
        return Host.log().stream().map(LogLine::text).filter(t -> t.startsWith("TEXTURE "))
                .map(t -> t.substring(0, t.indexOf(" 0x"))).collect(Collectors.toList());
    }

    /**
     * The scale in force asked for again changes nothing: a list drawn again finds its texture in the cache. Another
     * scale drops the cache, so the texture is decoded anew.
     */
    public static void testTheSameScaleAgainKeepsTheDecodedTextures() {
        for (int scale : new int[] {1, 3}) {
            Host.atScale(scale, () -> {
                new Scene(3, 16, 16).texture(2, (u, v) -> 0xFF000000 | u * 0x3F0B03 ^ v * 0x0B1F3F)
                        .vertex(0, 0, 0, 0xFFFFFFFF, 0, 0).vertex(16, 16, 0, 0xFFFFFFFF, 4, 4)
                        .draw(Scene.RECTANGLES).run();
                setLogLevel(5);
                try {
                    for (int next : new int[] {scale, scale, 2}) {
                        setScreenScale(next);
                        Host.clearRecords();
                        Host.run(new DisplayList(Scene.LIST), 0, 1000);
                        String what = "drawn again after setScreenScale(" + next + ") at scale " + scale;
                        Check.equal(List.of(next == scale ? "TEXTURE CACHED" : "TEXTURE delayed decoding"),
                                textureLines(), what);
                    }
                } finally {
                    setLogLevel(4);
                }
            });
        }
    }
}
