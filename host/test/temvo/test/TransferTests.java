package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.List;
import temvo.graphics.RE.externalge.NativeCallbacks.LogLine;

/** Block transfers (XSTART) between main memory, the frame buffer and the depth buffer, as a game sends them. */
public final class TransferTests {
    private TransferTests() {}

    private static final int LIST = 0x08800000;
    private static final int VERTICES = 0x08900000;
    private static final int SOURCE = 0x08A00000;
    private static final int TARGET = 0x08B00000;
    private static final int FRAME = 0x04000000;
    private static final int DEPTH = 0x04100000;

    private static final int VADR = 0x01, PRIM = 0x04, END = 0x0C, BASE = 0x10, VTYPE = 0x12, REGION2 = 0x16,
            FBP = 0x9C, FBW = 0x9D, ZBP = 0x9E, ZBW = 0x9F, XBP1 = 0xB2, XBW1 = 0xB3, XBP2 = 0xB4, XBW2 = 0xB5,
            FPF = 0xD2, SCISSOR2 = 0xD5, XSTART = 0xEA, XPOS1 = 0xEB, XPOS2 = 0xEC, XSIZE = 0xEE;

    /** One side of a transfer: buffer base, buffer width in pixels and the rectangle's corner. */
    private record Place(int base, int bufferWidth, int x, int y) {
        int at(int bytesPerPixel, int dx, int dy) {
            return base + ((y + dy) * bufferWidth + x + dx) * bytesPerPixel;
        }
    }

    /** A 64 x 16 frame buffer in 8-8-8-8 and its depth buffer, loaded by a sprite of one point that draws nothing. */
    private static DisplayList buffers() {
        return new DisplayList(LIST).plainDrawing().cmd(REGION2, 15 << 10 | 63).cmd(SCISSOR2, 15 << 10 | 63)
                .cmd(FBP, 0).cmd(FBW, 64).cmd(FPF, 3).cmd(ZBP, 0x100000).cmd(ZBW, 64).cmd(VTYPE, 0x800100)
                .cmd(BASE, 0x080000).cmd(VADR, VERTICES & 0xFFFFFF).cmd(PRIM, 6 << 16 | 2);
    }

    private static DisplayList transfer(DisplayList list, boolean pixels32, Place from, Place to, int width,
            int height) {
        return list.cmd(XBP1, from.base).cmd(XBW1, (from.base >>> 8 & 0x3F0000) | from.bufferWidth)
                .cmd(XPOS1, from.y << 10 | from.x).cmd(XBP2, to.base)
                .cmd(XBW2, (to.base >>> 8 & 0x3F0000) | to.bufferWidth).cmd(XPOS2, to.y << 10 | to.x)
                .cmd(XSIZE, (height - 1) << 10 | (width - 1)).cmd(XSTART, pixels32 ? 1 : 0);
    }

    /** Runs the list to its end, one call per yielding command. */
    private static void run(DisplayList list) {
        Host.run(list, list.end(), 100);
    }

    private static void fill(int address, int length) {
        for (int i = 0; i < length; i++) {
            Host.write8(address + i, 0x11 + i * 7 + (i >> 8));
        }
    }

    /** The rectangle's bytes at the destination equal those at the source. */
    private static void checkCopied(Place from, Place to, int bytesPerPixel, int width, int height, String what) {
        for (int y = 0; y < height; y++) {
            for (int k = 0; k < width * bytesPerPixel; k++) {
                Check.equal(Host.read8(from.at(bytesPerPixel, 0, y) + k), Host.read8(to.at(bytesPerPixel, 0, y) + k),
                        what + ": byte " + k + " of row " + y);
            }
        }
    }

    /** The log lines of a transfer copied row by row; into names the frame image when it goes straight there. */
    private static List<String> rowLines(String into, Place from, Place to, int bytesPerPixel, int width, int height) {
        List<String> lines = new ArrayList<>();
        for (int y = 0; y < height; y++) {
            lines.add(String.format("CMD_XSTART Copy%s y=%d, dst=0x%08X, src=0x%08X, length=0x%X", into, y,
                    to.at(bytesPerPixel, 0, y), from.at(bytesPerPixel, 0, y), width * bytesPerPixel));
        }
        return lines;
    }

    private static List<String> transferLines() {
        List<String> lines = new ArrayList<>();
        for (LogLine line : Host.log()) {
            if (line.text().startsWith("CMD_XSTART")) {
                lines.add(line.text());
            }
        }
        return lines;
    }

    public static void testTransfersBetweenMainMemoryAndTheBuffersReachMemory() {
        fill(SOURCE, 0x1000);
        run(buffers());
        setLogLevel(5);
        Host.clearRecords();

        Place main32 = new Place(SOURCE, 8, 0, 0), frame = new Place(FRAME, 64, 7, 2);
        Place main16 = new Place(SOURCE, 16, 3, 1), depth = new Place(DEPTH, 64, 2, 3);
        Place frameOut = new Place(TARGET, 8, 0, 0), depthOut = new Place(TARGET + 0x100, 8, 0, 0);
        DisplayList list = new DisplayList(LIST + 0x100);
        transfer(list, true, main32, frame, 5, 3);
        transfer(list, false, main16, depth, 4, 2);
        transfer(list, true, frame, frameOut, 5, 3);
        transfer(list, false, depth, depthOut, 4, 2);
        run(list.cmd(END, 0));

        List<String> expected = new ArrayList<>();
        expected.addAll(rowLines(" to FrameBuffer", main32, frame, 4, 5, 3));
        expected.addAll(rowLines("", main16, depth, 2, 4, 2));
        expected.addAll(rowLines("", frame, frameOut, 4, 5, 3));
        expected.addAll(rowLines("", depth, depthOut, 2, 4, 2));
        Check.equal(expected, transferLines(), "transfer log lines");

        checkCopied(main32, frame, 4, 5, 3, "main memory into the frame buffer, after END");
        checkCopied(main16, depth, 2, 4, 2, "main memory into the depth buffer");
        checkCopied(main32, frameOut, 4, 5, 3, "frame buffer out to main memory");
        checkCopied(main16, depthOut, 2, 4, 2, "depth buffer out to main memory");
        Check.hex(0, Host.read32(frame.at(4, -1, 0)), "the pixel left of the rectangle");
        Check.hex(0, Host.read32(frame.at(4, 5, 0)), "the pixel right of the rectangle");
    }

    /** A through-mode sprite in one colour from (x0, y0) to (x1, y1): 16-bit uv, 8-8-8-8 colour, 16-bit position. */
    private static DisplayList sprite(DisplayList list, int x0, int y0, int x1, int y1, int color) {
        int[][] corners = {{x0, y0}, {x1, y1}};
        for (int i = 0; i < 2; i++) {
            int vertex = VERTICES + 0x100 + 16 * i;
            Host.write32(vertex, 0);
            Host.write32(vertex + 4, color);
            Host.write16(vertex + 8, corners[i][0]);
            Host.write16(vertex + 10, corners[i][1]);
            Host.write16(vertex + 12, 0);
        }
        return list.plainDrawing().cmd(VTYPE, 0x80011E).cmd(VADR, (VERTICES + 0x100) & 0xFFFFFF)
                .cmd(PRIM, 6 << 16 | 2);
    }

    /** A sprite drawn over part of a transferred rectangle sees it, and memory ends with both, at scale 1 and 2. */
    public static void testDrawingAfterATransferKeepsItsPixels() {
        final int color = 0xFF123456;
        for (int scale : new int[] {1, 2}) {
            Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
            setScreenScale(scale);
            try {
                fill(SOURCE, 0x1000);
                run(buffers());
                Place from = new Place(SOURCE, 16, 0, 0), frame = new Place(FRAME, 64, 4, 2);
                DisplayList list = transfer(new DisplayList(LIST + 0x100), true, from, frame, 16, 6);
                run(sprite(list, 10, 4, 14, 6, color).cmd(END, 0));
                for (int y = 0; y < 6; y++) {
                    for (int x = 0; x < 16; x++) {
                        int px = 4 + x, py = 2 + y;
                        boolean drawn = px >= 10 && px < 14 && py >= 4 && py < 6;
                        // Without the stencil test a drawn pixel keeps the alpha (stencil) of what lay there.
                        int transferred = Host.read32(from.at(4, x, y));
                        int expected = drawn ? (color & 0xFFFFFF) | (transferred & 0xFF000000) : transferred;
                        Check.hex(expected, Host.read32(frame.at(4, x, y)),
                                "scale " + scale + ", pixel " + px + "," + py);
                    }
                }
            } finally {
                setScreenScale(1);
            }
        }
    }

    public static void testAtScale2AFramePixelBecomesABlockOfFour() {
        setScreenScale(2);
        try {
            fill(SOURCE, 0x1000);
            run(buffers());
            Place from = new Place(SOURCE, 8, 0, 0), frame = new Place(FRAME, 64, 7, 2);
            run(transfer(new DisplayList(LIST + 0x100), true, from, frame, 5, 3).cmd(END, 0));

            checkCopied(from, frame, 4, 5, 3, "emulated memory");
            ByteBuffer screen = getScaledScreen(FRAME, 64, 16, 3).order(ByteOrder.LITTLE_ENDIAN);
            for (int y = 0; y < 6; y++) {
                for (int x = 0; x < 10; x++) {
                    Check.hex(Host.read32(from.at(4, x / 2, y / 2)), screen.getInt(((4 + y) * 128 + 14 + x) * 4),
                            "enlarged pixel " + x + "," + y);
                }
            }
        } finally {
            setScreenScale(1);
        }
    }
}
