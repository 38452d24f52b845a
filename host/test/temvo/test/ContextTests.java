package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.util.List;
import temvo.graphics.RE.externalge.NativeCallbacks.Call;
import temvo.graphics.RE.externalge.NativeCallbacks.LogLine;

/** Saving the GE context into emulated memory and restoring it. */
public final class ContextTests {
    private ContextTests() {}

    private static final int LIST = 0x08800000;
    private static final int BLOCK = 0x08A00000;
    private static final int PALETTE = 0x08B00000;

    private static boolean saved(int command) {
        if (command >= 0xE0) {
            return false;
        }
        for (int unsaved : new int[] {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                0x11, 0x29, 0x2A, 0x2B, 0x34, 0x35, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x4E, 0x4F,
                0x52, 0x59, 0x5A, 0xB6, 0xB7, 0xC4, 0xD1}) {
            if (command == unsaved) {
                return false;
            }
        }
        return true;
    }

    /** A state made of one word of every command that has a handler, a palette and all matrices. */
    private static void buildState() {
        DisplayList list = new DisplayList(LIST).cmd(0xB0, PALETTE & 0xFFFFFF).cmd(0xB1, PALETTE >>> 8 & 0xFF0000)
                .cmd(0xC4, 1);
        for (int[] m : new int[][] {{0x2A, 96}, {0x3A, 12}, {0x3C, 12}, {0x3E, 16}, {0x40, 12}}) {
            list.cmd(m[0], 0);
            for (int i = 0; i < m[1]; i++) {
                list.floatCmd(m[0] + 1, m[0] * 100 + i * 1.125f);
            }
            list.cmd(m[0], 5);
        }
        list.cmd(0x0C, 0);
        Host.run(list, 0, 10);
        for (int command = 0; command < 0xE0; command++) {
            if (saved(command) && command != 0xB0 && command != 0xB1) {
                setCoreCmdArray(command, command * 0x010203 + 1);
            }
        }
        for (int i = 0; i < 0x60; i++) {
            Host.write8(PALETTE + i, 0x80 + i);
        }
    }

    public static void testSaveThenRestoreGivesBackWordsMatricesAndRegisters() {
        buildState();
        Host.write32(BLOCK + 40, 0xAAAAAAAA);
        Host.write32(BLOCK + 2044, 0xAAAAAAAA);
        setCoreMadr(0x08812340);
        setCoreSadr(0x08812380);
        int[] words = new int[256];
        float[] floats = new float[148];
        for (int i = 0; i < 256; i++) {
            words[i] = getCoreCmdArray(i);
        }
        for (int i = 0; i < 148; i++) {
            floats[i] = getCoreMtxArray(i);
        }
        Host.clearRecords();
        saveCoreContext(BLOCK);

        if (Host.callbacks()) {
            Check.equal(List.of(new Call("writeByteBuffer", BLOCK, 2048, 2048)), Host.calls("writeByteBuffer"),
                    "one 2048-byte write");
        }
        Check.hex(0x08812340, Host.read32(BLOCK + 4), "list address");
        Check.hex(0x08812380, Host.read32(BLOCK + 8), "stall address");
        Check.hex(0, Host.read32(BLOCK + 40), "reserved words are zeros");
        Check.hex(0, Host.read32(BLOCK + 2044), "the tail after END is zeros");
        Check.hex(words[0x00], Host.read32(BLOCK + 68), "first list word: NOP");
        Check.hex(words[0x10], Host.read32(BLOCK + 68 + 12), "BASE follows VADR and IADR");
        Check.hex(words[0xC4], Host.read32(BLOCK + 68 + 4 * 187), "CLOAD after the 187 state words");
        Check.hex(0x2A000000, Host.read32(BLOCK + 68 + 4 * 188), "BONEN 0");
        Check.hex(0x0C000000, Host.read32(BLOCK + 4 * 363), "END is word 363");

        initNative();
        Host.clearRecords();
        restoreCoreContext(BLOCK);

        for (int command = 0; command < 256; command++) {
            if (saved(command) || command == 0x2A || command == 0x3A || command == 0x3C || command == 0x3E
                    || command == 0x40) {
                Check.hex(words[command], getCoreCmdArray(command), String.format("command 0x%02X", command));
            }
        }
        for (int i = 0; i < 148; i++) {
            Check.equal(floats[i], getCoreMtxArray(i), "matrix float " + i);
        }
        Check.hex(0x08812340, getCoreMadr(), "list address restored");
        Check.hex(0x08812380, getCoreSadr(), "stall address restored");
        Check.hex(2, getCoreIntrStat(), "END of the restore list");
        Check.hex(0, getCoreCtrl() & 1, "not running");
        if (Host.callbacks()) {
            List<Call> reads = Host.calls("readByteBuffer");
            Check.equal(new Call("readByteBuffer", BLOCK, 2048, 2048), reads.get(0), "the block is read whole");
            Check.isTrue(reads.contains(new Call("readByteBuffer", PALETTE, 32, 32)), "the palette is loaded again");
        }
    }

    public static void testRestoreAtAnUnalignedAddressTakesTheRegistersFromTheirOwnBytes() {
        int block = BLOCK + 2;
        for (int i = 0; i < 10; i++) {
            Host.write32(block + 4 * i, 0x08811110 * (i + 1) + i);
        }
        Host.write32(BLOCK + 68, 0x0C000000);  // the list word holding block + 68: END
        Host.clearRecords();
        restoreCoreContext(block);

        Check.hex(2, getCoreIntrStat(), "END ran");
        Check.hex(0x08811110 * 2 + 1, getCoreMadr(), "list address from word 1");
        Check.hex(0x08811110 * 3 + 2, getCoreSadr(), "stall address from word 2");
        if (Host.callbacks()) {
            Check.equal(new Call("readByteBuffer", block, 2048, 2050), Host.calls("readByteBuffer").get(0),
                    "the buffer is widened by the address's low bits");
        }
    }

    public static void testRestoreOfABlockWithoutEndReturns() {
        Host.write32(BLOCK, 0);
        Host.write32(BLOCK + 68, 0x10000000 | (BLOCK >>> 8 & 0xFF0000));  // BASE
        Host.write32(BLOCK + 72, 0x08000000 | ((BLOCK + 72) & 0xFFFFFF));  // JUMP to itself
        restoreCoreContext(BLOCK);
        Check.equal(List.of(new LogLine(1, 2, "Context at 0x08A00000 has no END within 495 commands, restore stopped")),
                Host.log(), "the restore gave up");
        Check.hex(0, getCoreCtrl(), "not running");
    }
}
