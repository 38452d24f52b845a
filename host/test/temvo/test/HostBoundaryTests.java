package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.List;
import java.util.stream.Collectors;
import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeCallbacks.Call;
import temvo.graphics.RE.externalge.NativeCallbacks.LogLine;

/**
 * What crosses the host boundary at its edges: empty screens, reads that would reach past the end of emulated
 * memory, a host that answers a read wrongly, and the planes a new screen scale starts from.
 */
public final class HostBoundaryTests {
    private HostBoundaryTests() {}

    private static final int VRAM = 0x04000000;
    private static final int LIST = 0x08800000;
    private static final int VADR = 0x01, IADR = 0x02, PRIM = 0x04, END = 0x0C, BASE = 0x10, VTYPE = 0x12;

    private static List<Call> readsPastTheEndOfMemory() {
        return Host.calls("readByteBuffer").stream()
                .filter(c -> (c.address() & 0x3FFFFFFFL) + c.length() > NativeCallbacks.MEMORY_SIZE)
                .collect(Collectors.toList());
    }

    private static List<LogLine> logged(String prefix) {
        return Host.log().stream().filter(l -> l.text().startsWith(prefix)).collect(Collectors.toList());
    }

    public static void testScreenWithoutRowsOrColumnsIsNull() {
        Host.atScale(2, () -> {
            Check.isTrue(getScaledScreen(VRAM, 480, 272, 3) != null, "a screen of 480 x 272");
            Check.equal(null, getScaledScreen(VRAM, 0, 272, 3), "no columns");
            Check.equal(null, getScaledScreen(VRAM, 480, 0, 0), "no rows");
            // 2^32 - 1 rows of nothing: answered at once, not walked row by row.
            Check.equal(null, getScaledScreen(VRAM, 0, -1, 3), "no columns, 2^32 - 1 rows");
        });
    }

    /** A primitive of three vertices whose data reaches past the end of memory, and the line it must log. */
    private record Case(String name, int vtype, int base, int vertexAddress, int indexAddress, String line) {}

    private static final Case[] CASES = {
        // Three float positions, 36 bytes, from 16 bytes before the end.
        new Case("vertices", 0x000180, 0x090000, 0xFFFFF0, 0,
                "VertexDecoder(vtype=000180): vertices outside memory, 3 vertices not drawn"),
        // Three 8-bit indices from 2 bytes before the end.
        new Case("indices", 0x000980, 0x090000, 0x900000, 0xFFFFFE,
                "VertexDecoder(vtype=000980): indices outside memory, 3 vertices not drawn"),
    };

    public static void testVertexAndIndexReadsPastTheEndAreRefusedInBothModes() {
        for (Case c : CASES) {
            Host.clearRecords();
            DisplayList list = new DisplayList(LIST).cmd(VTYPE, c.vtype).cmd(BASE, c.base)
                    .cmd(VADR, c.vertexAddress).cmd(IADR, c.indexAddress).cmd(PRIM, 3 << 16 | 3);
            Host.run(list, list.end(), 10);
            Check.equal(List.of(), readsPastTheEndOfMemory(), c.name + ": host reads past the end of memory");
            Check.equal(List.of(new LogLine(1, 3, c.line)), logged("VertexDecoder"), c.name + ": log");
        }
    }

    public static void testVideoFramePastTheEndIsRefusedInBothModes() {
        Host.atScale(2, () -> {
            Host.clearRecords();
            addVideoTexture(VRAM, 0x09FFFFF0, 0x100);
            Check.equal(List.of(), readsPastTheEndOfMemory(), "host reads past the end of memory");
            Check.equal(List.of(new LogLine(1, 2, "ScaledVram: 0x09FFFFF0-0x0A0000F0 lies outside emulated memory")),
                    logged("ScaledVram: "), "log");
        });
    }

    public static void testReadAnsweredBeyondItsWordOffsetIsRefused() {
        // An END one byte into the list: a read taken from offset 1 instead of 0 would run it.
        Host.write32(LIST, 0);
        Host.write8(LIST + 4, END);
        NativeCallbacks.readOffsetExcess = 1;
        Host.run(new DisplayList(LIST), LIST + 8, 10);
        Check.hex(0, getCoreIntrStat() & 2, "END executed");
        List<LogLine> refused = logged("NativeCallbacks::readByteBuffer returned offset");
        if (Host.callbacks()) {
            Check.equal(List.of(new LogLine(1, 2, "NativeCallbacks::readByteBuffer returned offset 1 for address 0x08800000")),
                    refused, "log");
        } else {
            Check.equal(List.of(), refused, "raw memory asks the host nothing");
        }
    }

    public static void testNewScaleShowsVideoMemoryInEverySubPixel() {
        final int width = 16, height = 3, frame = VRAM + 0x2000;
        for (int i = 0; i < width * height; i++) {
            Host.write32(frame + 4 * i, 0xC0000000 + i);
        }
        for (int scale : new int[] {2, 3}) {
            Host.atScale(scale, () -> {
                ByteBuffer screen = getScaledScreen(frame, width, height, 3).order(ByteOrder.LITTLE_ENDIAN);
                for (int y = 0; y < height * scale; y++) {
                    for (int x = 0; x < width * scale; x++) {
                        Check.hex(0xC0000000 + (y / scale) * width + x / scale,
                                screen.getInt((y * width * scale + x) * 4),
                                "scale " + scale + ", enlarged pixel " + x + "," + y);
                    }
                }
            });
        }
    }
}
