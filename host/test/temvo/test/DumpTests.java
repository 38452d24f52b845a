package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/** Frame dumps: after every drawing command, the frame image as a BMP file under tmp/ of the working directory. */
public final class DumpTests {
    private DumpTests() {}

    private static final int LIST = 0x08800000;
    private static final int VERTICES = 0x08900000;
    private static final int FRAME = 0x04000000;
    private static final int SIDE = 16;

    private static final int VADR = 0x01, PRIM = 0x04, BASE = 0x10, VTYPE = 0x12, REGION2 = 0x16, STE = 0x24,
            FBP = 0x9C, FBW = 0x9D, ZBP = 0x9E, ZBW = 0x9F, FPF = 0xD2, SCISSOR2 = 0xD5;

    private static final Path DIRECTORY = Path.of("tmp");
    private static final Pattern NAME = Pattern.compile("Image04000000-(\\d+)\\.bmp");

    /** The frame dumps in tmp/ by their number. */
    private static TreeMap<Integer, Path> dumps() {
        TreeMap<Integer, Path> found = new TreeMap<>();
        if (Files.isDirectory(DIRECTORY)) {
            try (Stream<Path> files = Files.list(DIRECTORY)) {
                files.forEach(file -> {
                    Matcher m = NAME.matcher(file.getFileName().toString());
                    if (m.matches()) {
                        found.put(Integer.parseInt(m.group(1)), file);
                    }
                });
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }
        return found;
    }

    /**
     * Runs the given primitives into a 16 x 16 frame buffer in 8-8-8-8 with dumps on and returns the files they
     * wrote, in order; removes them (and tmp/ when the test made it) afterwards.
     */
    private static List<byte[]> dumpsOf(int primitives, boolean stencil) {
        boolean hadDirectory = Files.isDirectory(DIRECTORY);
        TreeMap<Integer, Path> before = dumps();
        // Sprites from (0, 0) to (0, 0): drawing commands that cover no pixel.
        DisplayList list = new DisplayList(LIST).plainDrawing().cmd(REGION2, (SIDE - 1) << 10 | (SIDE - 1))
                .cmd(SCISSOR2, (SIDE - 1) << 10 | (SIDE - 1)).cmd(FBP, 0).cmd(FBW, SIDE).cmd(FPF, 3)
                .cmd(ZBP, 0x100000).cmd(ZBW, SIDE).cmd(STE, stencil ? 1 : 0).cmd(VTYPE, 0x800100)
                .cmd(BASE, 0x080000).cmd(VADR, VERTICES & 0xFFFFFF);
        for (int i = 0; i < primitives; i++) {
            list.cmd(PRIM, 6 << 16 | 2);
        }
        setDumpFrames(true);
        List<byte[]> written = new ArrayList<>();
        try {
            Host.run(list, list.end(), primitives + 1);
            TreeMap<Integer, Path> after = dumps();
            after.keySet().removeAll(before.keySet());
            Check.equal(primitives, after.size(), "dumps written");
            int first = after.isEmpty() ? 0 : after.firstKey();
            for (int i = 0; i < after.size(); i++) {
                Check.isTrue(after.containsKey(first + i), "dump numbers follow each other: " + after.keySet());
                written.add(Files.readAllBytes(after.get(first + i)));
            }
            for (Path file : after.values()) {
                Files.delete(file);
            }
            if (!hadDirectory) {
                Files.delete(DIRECTORY);
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        } finally {
            setDumpFrames(false);
        }
        return written;
    }

    /** The expected file: headers, then the rows bottom-up as blue, green, red, alpha; alpha picture first. */
    private static byte[] bmp(int[][] pixels, boolean withAlpha) {
        int h = pixels.length, w = pixels[0].length, pictureHeight = withAlpha ? 2 * h : h;
        ByteBuffer b = ByteBuffer.allocate(70 + w * 4 * pictureHeight).order(ByteOrder.LITTLE_ENDIAN);
        b.put((byte) 'B').put((byte) 'M').putInt(70 + w * 4 * pictureHeight).putInt(0).putInt(70).putInt(56)
                .putInt(w).putInt(pictureHeight).putShort((short) 1).putShort((short) 32).putInt(0)
                .putInt(w * 4 * pictureHeight).putInt(2835).putInt(2835).putInt(0).putInt(0).putInt(0x00FF0000)
                .putInt(0x0000FF00).putInt(0x000000FF).putInt(0xFF000000);
        if (withAlpha) {
            for (int y = h - 1; y >= 0; y--) {
                for (int x = 0; x < w; x++) {
                    byte a = (byte) (pixels[y][x] >>> 24);
                    b.put(a).put(a).put(a).put((byte) 0xFF);
                }
            }
        }
        for (int y = h - 1; y >= 0; y--) {
            for (int x = 0; x < w; x++) {
                int c = pixels[y][x];
                b.put((byte) (c >>> 16)).put((byte) (c >>> 8)).put((byte) c).put((byte) (c >>> 24));
            }
        }
        return b.array();
    }

    /** Frame pixel (x, y) in emulated memory: distinct in every channel. */
    private static int pixel(int x, int y) {
        return 0x80000000 | y << 16 | x << 8 | (x * 7 + y * 3);
    }

    private static void writeFrame() {
        for (int y = 0; y < SIDE; y++) {
            for (int x = 0; x < SIDE; x++) {
                Host.write32(FRAME + (y * SIDE + x) * 4, pixel(x, y));
            }
        }
    }

    public static void testEveryPrimitiveDumpsTheFrameByteForByte() {
        writeFrame();
        int[][] frame = new int[SIDE][SIDE];
        for (int y = 0; y < SIDE; y++) {
            for (int x = 0; x < SIDE; x++) {
                frame[y][x] = pixel(x, y);
            }
        }
        List<byte[]> files = dumpsOf(3, false);
        for (byte[] file : files) {
            Check.equal(Arrays.toString(bmp(frame, false)), Arrays.toString(file), "dump");
        }
    }

    public static void testWithTheStencilTestTheAlphaPictureComesToo() {
        writeFrame();
        byte[] file = dumpsOf(1, true).get(0);
        Check.equal(70 + SIDE * 4 * SIDE * 2, file.length, "bytes of a dump with its alpha picture");
        Check.equal(0x80, file[70] & 0xFF, "alpha of the bottom-left pixel, in grey");
    }

    public static void testAtScale2TheEnlargedImageIsDumped() {
        setScreenScale(2);
        try {
            writeFrame();
            // After the scale change only sub-pixel (0, 0) of every pixel shows emulated memory. The image has 24
            // rows: the scale, not 1, is added to the region's corner, and rows come in multiples of 8.
            int[][] frame = new int[2 * 24][2 * SIDE];
            for (int y = 0; y < SIDE; y++) {
                for (int x = 0; x < SIDE; x++) {
                    frame[2 * y][2 * x] = pixel(x, y);
                }
            }
            byte[] file = dumpsOf(1, false).get(0);
            Check.equal(Arrays.toString(bmp(frame, false)), Arrays.toString(file), "dump");
        } finally {
            setScreenScale(1);
        }
    }
}
