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

    /** Clears memory and the records, chooses the memory mode and initialises the engine. */
    static void begin(Mode newMode) {
        mode = newMode;
        NativeCallbacks.clearMemory();
        NativeCallbacks.failing.clear();
        NativeCallbacks.readOffsetExcess = 0;
        NativeUtils.setMemoryUnsafeAddr(mode == Mode.RAW ? NativeCallbacks.memoryAddress() : 0);
        NativeUtils.initNative();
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
