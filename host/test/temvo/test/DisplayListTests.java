package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.util.ArrayList;
import java.util.List;
import temvo.graphics.RE.externalge.NativeCallbacks.Call;
import temvo.graphics.RE.externalge.NativeCallbacks.LogLine;

/** The display-list interpreter as the emulator drives it: list flow, stall address, line cache, matrices, CLOAD. */
public final class DisplayListTests {
    private DisplayListTests() {}

    private static final int LIST = 0x08800000;
    private static final int SCRATCH = 0x08F00000;

    private static final int NOP = 0x00, VADR = 0x01, IADR = 0x02, JUMP = 0x08, BJUMP = 0x09, CALL = 0x0A, RET = 0x0B,
            END = 0x0C, SIGNAL = 0x0E, FINISH = 0x0F, BASE = 0x10, OFFSET = 0x13, ORIGIN = 0x14, CBP = 0xB0,
            CBW = 0xB1, CLOAD = 0xC4;

    /** Registers 0 to 9 of a saved context: control, list, stall, two returns, vertex, index and three offsets. */
    private static int[] registers() {
        saveCoreContext(SCRATCH);
        int[] words = new int[10];
        for (int i = 0; i < 10; i++) {
            words[i] = Host.read32(SCRATCH + 4 * i);
        }
        return words;
    }

    private static LogLine trace(String format, Object... values) {
        return new LogLine(1, 5, String.format(format, values));
    }

    private static List<LogLine> geLines(int level) {
        List<LogLine> lines = new ArrayList<>();
        for (LogLine line : Host.log()) {
            if (line.level() == level && (line.text().startsWith("GE[") || line.text().startsWith("Reloading"))) {
                lines.add(line);
            }
        }
        return lines;
    }

    public static void testFlowCommandsSetRegistersAndInterruptBits() {
        int sub = LIST + 0x1000 + 0x200;
        DisplayList list = new DisplayList(LIST).cmd(BASE, 0x080000).cmd(SIGNAL, 0).cmd(OFFSET, 0x10)
                .cmd(CALL, 0x800200).cmd(FINISH, 0).cmd(JUMP, 0x800400);
        new DisplayList(sub).cmd(OFFSET, 0x20).cmd(RET, 0);
        new DisplayList(LIST + 0x1400).cmd(RET, 0).cmd(END, 0);

        Check.equal(0, Host.run(list, 0, 10), "calls that yielded");
        Check.hex(7, getCoreIntrStat(), "SIGNAL, FINISH and END bits");
        Check.hex(0, getCoreCtrl() & 0x301, "not running, no call level in use");
        Check.hex(LIST + 0x1408, getCoreMadr(), "list address after END");
        int[] r = registers();
        Check.hex(LIST + 16, r[3], "first return address: after the CALL");
        Check.hex(0x1000, r[8], "offset saved with the first level");
        Check.hex(0x1000, r[7], "RET restored the offset");
        Check.hex(END << 24, getCoreCmdArray(END), "END word stored");
        Check.hex(RET << 24, getCoreCmdArray(RET), "RET word stored");
        Check.equal(List.of(), Host.log(), "no lines at level 4");
    }

    public static void testConditionalJumpFollowsTheBoundingBoxBit() {
        DisplayList list = new DisplayList(LIST).cmd(BASE, 0x080000).cmd(BJUMP, 0x800100).cmd(SIGNAL, 0).cmd(END, 0);
        new DisplayList(LIST + 0x100).cmd(FINISH, 0).cmd(END, 0);
        Host.run(list, 0, 10);
        Check.hex(6, getCoreIntrStat(), "the bit is clear after a reset: BJUMP jumps");

        setCoreIntrStat(0);
        setCoreCtrl(2);
        new DisplayList(LIST + 0x200).cmd(BJUMP, 0x800100).cmd(SIGNAL, 0).cmd(END, 0);
        Host.run(new DisplayList(LIST + 0x200), 0, 10);
        Check.hex(3, getCoreIntrStat(), "with the bit set BJUMP falls through");
        Check.hex(2, getCoreCtrl(), "END clears only the running bit");
    }

    public static void testStallAddressStopsTheListWhereverItIs() {
        DisplayList list = new DisplayList(LIST);
        for (int i = 0; i < 40; i++) {
            list.cmd(NOP, i);
        }
        list.cmd(END, 0);
        Check.equal(0, Host.run(list, LIST + 0x50, 10), "no yield before the stall");
        Check.hex(LIST + 0x50, getCoreMadr(), "list address stops at the stall address");
        Check.hex(1, getCoreCtrl() & 1, "still running");
        Check.hex(NOP << 24 | 19, getCoreCmdArray(NOP), "last word before the stall");
        Check.equal(false, coreInterpret(), "stalled again");

        setCoreSadr(0);
        Check.equal(false, coreInterpret(), "runs to END");
        Check.hex(2, getCoreIntrStat(), "END");
        Check.hex(LIST + 40 * 4 + 4, getCoreMadr(), "past END");
    }

    public static void testOneHostReadPerLineAndTheTraces() {
        setLogLevel(5);
        DisplayList list = new DisplayList(LIST + 0x38);
        for (int i = 0; i < 20; i++) {
            list.cmd(NOP, i);
        }
        list.cmd(END, 0).cmd(SIGNAL, 0).cmd(END, 0);
        Host.run(list, 0, 10);

        List<LogLine> expected = new ArrayList<>();
        expected.add(trace("Reloading data cache line 0x%08X", LIST));
        for (int i = 0; i < 20; i++) {
            int address = LIST + 0x38 + 4 * i;
            if ((address & 0x3F) == 0) {
                expected.add(trace("Reloading data cache line 0x%08X", address));
            }
            expected.add(trace("GE[00]: %08X - NOP     (0x%08X)", address, i));
        }
        expected.add(trace("GE[0C]: %08X - END     (0x0C000000)", LIST + 0x88));
        Check.equal(expected, geLines(5), "per-line and per-command traces");

        List<Call> reads = listReads();
        if (Host.callbacks()) {
            Check.equal(List.of(new Call("readByteBuffer", LIST, 64, 64), new Call("readByteBuffer", LIST + 0x40, 64, 64),
                    new Call("readByteBuffer", LIST + 0x80, 64, 64)), reads, "one 64-byte read per line");
        } else {
            Check.equal(List.of(), reads, "raw memory: no host reads");
        }

        // The cached line serves the list as it goes on; a new list address empties the cache.
        Host.clearRecords();
        setCoreCtrlActive();
        Check.equal(false, coreInterpret(), "SIGNAL and END in the cached line");
        Check.hex(3, getCoreIntrStat(), "SIGNAL ran");
        Check.equal(List.of(), listReads(), "no read");
        Host.run(new DisplayList(LIST + 0x80), 0, 10);
        Check.equal(Host.callbacks() ? 1 : 0, listReads().size(), "a new list address reads again");
    }

    public static void testBaseOffsetAndOriginFormAddresses() {
        // ORIGIN at LIST + 12 makes the JUMP land at LIST + 12 + 0x100.
        DisplayList list = new DisplayList(LIST).cmd(NOP, 0).cmd(NOP, 0).cmd(NOP, 0).cmd(ORIGIN, 0).cmd(VADR, 0x20)
                .cmd(JUMP, 0x100);
        new DisplayList(LIST + 12 + 0x100).cmd(OFFSET, 0x000100).cmd(IADR, 0).cmd(END, 0);
        Host.run(list, 0, 10);
        int[] r = registers();
        Check.hex(0x10000, r[7], "OFFSET 0x100 is 0x10000");
        Check.hex(0x10000, r[6], "IADR 0 plus the offset");
        Check.hex(LIST + 12 + 0x20, r[5], "VADR relative to the ORIGIN word");
        Check.hex(LIST + 12 + 0x10C, getCoreMadr(), "JUMP relative to the ORIGIN word");

        setCoreCmdArray(ORIGIN, 0);
        Check.hex(LIST + 12 + 0x10C, registers()[7], "setCoreCmdArray passes the current list address");
    }

    private static int parameter(float value) {
        return Float.floatToRawIntBits(value) >>> 8;
    }

    public static void testEveryMatrixUpload() {
        int[][] matrices = {{0x2A, 0, 96}, {0x3A, 96, 12}, {0x3C, 108, 12}, {0x3E, 120, 16}, {0x40, 136, 12}};
        DisplayList list = new DisplayList(LIST);
        for (int[] m : matrices) {
            list.cmd(m[0], 0);
            for (int i = 0; i < m[2]; i++) {
                list.cmd(m[0] + 1, parameter(m[1] + i + 0.25f));
            }
        }
        list.cmd(0x3E, 14).cmd(0x3F, parameter(-2.0f)).cmd(0x40, 13).cmd(0x41, parameter(5.0f)).cmd(END, 0);
        Host.run(list, 0, 10);
        for (int f = 0; f < 148; f++) {
            float expected = f == 134 ? -2.0f : f + 0.25f;
            Check.equal(expected, getCoreMtxArray(f), "matrix float " + f);
        }
        Check.hex(0x2A000000, getCoreCmdArray(0x2A), "bone index wrapped after 96 words");
        Check.hex(0x3A000000, getCoreCmdArray(0x3A), "world index");
        Check.hex(0x3C000000, getCoreCmdArray(0x3C), "view index");
        Check.hex(0x3E00000F, getCoreCmdArray(0x3E), "projection index after index 14");
        Check.hex(0x40000002, getCoreCmdArray(0x40), "texture index after the dropped index 13");
        Check.equal(List.of(new LogLine(1, 3, "Texture matrix #13 outside the matrix, word 0x4140A000 ignored")),
                Host.log(), "the dropped texture word");
    }

    public static void testMatrixTracesAtLevel6() {
        setLogLevel(6);
        Host.run(new DisplayList(LIST).cmd(0x3C, 3).cmd(0x3D, parameter(1.5f)).cmd(END, 0), 0, 10);
        List<LogLine> matrixLines = Host.log().stream().filter(l -> l.text().contains("matrix")).toList();
        Check.equal(List.of(new LogLine(1, 6, "View matrix #3 = 1.500000")), matrixLines, "trace of one VIEWD word");
    }

    public static void testPaletteLoadAtAnUnalignedAddress() {
        int palette = 0x08900002;
        for (int i = 0; i < 80; i++) {
            Host.write8(palette + i, i);
        }
        DisplayList list = new DisplayList(LIST).cmd(CLOAD, 2).cmd(CBP, palette & 0xFFFFFF).cmd(CBW, palette >>> 8 & 0xFF0000)
                .cmd(CLOAD, 2).cmd(CLOAD, 0x3F).cmd(END, 0);
        Host.clearRecords();
        Check.equal(3, Host.run(list, 0, 10), "each CLOAD yields, also the one without address");
        List<Call> paletteReads = Host.calls("readByteBuffer").stream().filter(c -> c.address() == palette).toList();
        if (Host.callbacks()) {
            Check.equal(List.of(new Call("readByteBuffer", palette, 64, 66), new Call("readByteBuffer", palette, 1024, 1026)),
                    paletteReads, "n lines of 32 bytes, buffer widened by the address's low bits");
        } else {
            Check.equal(List.of(), paletteReads, "raw memory: no host reads");
        }
        Check.equal(List.of(), Host.log(), "no lines");
    }

    public static void testUnknownCommandsYieldAndGoOn() {
        DisplayList list = new DisplayList(LIST).cmd(0x03, 0x123).cmd(0xF0, 0).cmd(SIGNAL, 0).cmd(END, 0);
        Check.equal(2, Host.run(list, 0, 10), "two unknown commands, two yields");
        Check.hex(3, getCoreIntrStat(), "the list went on to END");
        Check.equal(List.of(new LogLine(1, 3, "GE[03]: 08800000 - ???(03) (0x03000123) unknown command"),
                new LogLine(1, 3, "GE[F0]: 08800004 - X2      (0xF0000000) unknown command")), Host.log(), "lines");

        Host.clearRecords();
        setCoreCmdArray(0x04, 0x30003);
        Check.hex(0x04030003, getCoreCmdArray(0x04), "PRIM stored");
        Check.equal(List.of(new LogLine(1, 3, "GE[04]: 08800010 - PRIM    (0x04030003) unknown command")), Host.log(),
                "a loop command through setCoreCmdArray only stores its word");
    }

    public static void testListOutsideMemoryStopsWithALine() {
        DisplayList list = new DisplayList(LIST).cmd(BASE, 0x3F0000).cmd(JUMP, 0xFFFF00);
        Check.equal(0, Host.run(list, 0, 10), "no yield");
        Check.hex(0x3FFFFF00, getCoreMadr(), "list address at the jump target");
        Check.equal(List.of(new LogLine(1, 3, "Display list at 0x3FFFFF00 outside memory, list stopped")), Host.log(),
                "line");
    }

    /** The host reads of the display list (END also loads the buffer images). */
    private static List<Call> listReads() {
        return Host.calls("readByteBuffer").stream()
                .filter(c -> c.address() >= LIST && c.address() < LIST + 0x1000).toList();
    }
}
