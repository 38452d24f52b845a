package temvo.test;

import java.util.ArrayList;
import java.util.List;
import java.util.stream.Collectors;
import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeUtils;

/** The test host: a fresh engine and memory image per test, and helpers to read and write emulated memory. */
public final class Host {
    private Host() {}

    /** How the engine reaches emulated memory. */
    public enum Mode { CALLBACKS, RAW }

    private static Mode mode;

    static void load() {
        NativeUtils.loadLibrary();
    }

    /** Where begin puts the list of the starting state, wiped again once it ran. */
    private static final int START_LIST = 0x09F00000;

    /**
     * The rendering state every test starts from. A reset leaves the engine's records as the last list set them, so
     * without this a test would see the state of the test before it: region and scissor starts, every per-pixel
     * test, blend, mask, logical operation and clear mode, texture mapping, function, filter, wrap and level, all
     * as their command words after a reset (parameter 0), set through a display list as a game would set them.
     */
    private static final int[] START_STATE = {
        0x15, 0xD4,                                                       // REGION1, SCISSOR1
        0x17, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x27, 0x28, // LTE, CLE, BCE, TME ... CTE, LOE
        0xD3, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1,  // CLEAR, CTEST ... BLEND, FIXA, FIXB
        0xE6, 0xE7, 0xE8, 0xE9,                                           // LOP, ZMSK, PMSK1, PMSK2
        0xC0, 0xC2, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA,                         // TMAP, TMODE, TFILTER ... TFUNC, TEC
        0xCD, 0xCE, 0xCF, 0x50,                                           // FOG1, FOG2, FC, SHADE
    };

    /**
     * Clears memory and the records, chooses the memory mode, initialises the engine and sets the starting state.
     */
    static void begin(Mode newMode) {
        mode = newMode;
        NativeCallbacks.clearMemory();
        NativeCallbacks.failing.clear();
        NativeCallbacks.readOffsetExcess = 0;
        NativeCallbacks.onLog = null;
        NativeUtils.setMemoryUnsafeAddr(mode == Mode.RAW ? NativeCallbacks.memoryAddress() : 0);
        NativeUtils.initNative();
        DisplayList list = new DisplayList(START_LIST);
        for (int command : START_STATE) {
            list.cmd(command, 0);
        }
        // Stalled at its end rather than ended: END would write the previous test's images into this test's memory.
        run(list, list.end(), 1);
        for (int address = START_LIST; address < list.end(); address += 4) {
            write32(address, 0);
        }
        NativeUtils.setCoreMadr(0);
        NativeUtils.setCoreSadr(0);
        NativeUtils.setCoreCtrl(0);
        clearRecords();
    }

    public static boolean callbacks() {
        return mode == Mode.CALLBACKS;
    }

    public static void clearRecords() {
        NativeCallbacks.logLines.clear();
        NativeCallbacks.calls.clear();
    }

    public static List<NativeCallbacks.LogLine> log() {
        return new ArrayList<>(NativeCallbacks.logLines);
    }

    /** The calls the engine made to one callback method. */
    public static List<NativeCallbacks.Call> calls(String method) {
        return NativeCallbacks.calls.stream().filter(c -> c.method().equals(method)).collect(Collectors.toList());
    }

    public static void write32(int address, int value) {
        NativeCallbacks.memory.putInt(address & 0x3FFFFFFF, value);
    }

    public static int read32(int address) {
        return NativeCallbacks.memory.getInt(address & 0x3FFFFFFF);
    }

    public static void write16(int address, int value) {
        NativeCallbacks.memory.putShort(address & 0x3FFFFFFF, (short) value);
    }

    public static int read16(int address) {
        return NativeCallbacks.memory.getShort(address & 0x3FFFFFFF) & 0xFFFF;
    }

    public static void write8(int address, int value) {
        NativeCallbacks.memory.put(address & 0x3FFFFFFF, (byte) value);
    }

    public static int read8(int address) {
        return NativeCallbacks.memory.get(address & 0x3FFFFFFF) & 0xFF;
    }

    public static void writeFloat(int address, float value) {
        NativeCallbacks.memory.putFloat(address & 0x3FFFFFFF, value);
    }

    /** Runs a test at a screen scale and returns to scale 1, which the other tests expect. */
    public static void atScale(int scale, Runnable test) {
        NativeUtils.setScreenScale(scale);
        try {
            test.run();
        } finally {
            NativeUtils.setScreenScale(1);
        }
    }

    /** Points the engine at a list and runs it until it ends, stalls or stops, at most limit calls. */
    public static int run(DisplayList list, int stall, int limit) {
        NativeUtils.setCoreMadr(list.address());
        NativeUtils.setCoreSadr(stall);
        NativeUtils.setCoreCtrlActive();
        int calls = 0;
        while (calls < limit && NativeUtils.coreInterpret()) {
            calls++;
        }
        return calls;
    }
}
