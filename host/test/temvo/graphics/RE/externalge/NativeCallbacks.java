package temvo.graphics.RE.externalge;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.function.Consumer;
import temvo.host.DirectBuffers;

/**
 * The test double of the emulator side, in place of the sample in host/src: emulated memory 0x00000000-0x0A000000
 * held in one direct buffer (so that it can also be handed over as raw memory), a record of the renderer's log lines
 * and of its calls, and ways to make the host misbehave.
 */
public final class NativeCallbacks {
    private NativeCallbacks() {}

    public static final int MEMORY_SIZE = 0x0A000000;
    public static final ByteBuffer memory = ByteBuffer.allocateDirect(MEMORY_SIZE).order(ByteOrder.LITTLE_ENDIAN);

    /** One line the renderer logged. */
    public record LogLine(int category, int level, String text) {
        @Override
        public String toString() {
            return "[" + category + "/" + level + "] " + text;
        }
    }

    /** One memory callback: its name, address, length and the capacity of the buffer it was handed. */
    public record Call(String method, int address, int length, int capacity) {}

    public static final List<LogLine> logLines = new ArrayList<>();
    public static final List<Call> calls = new ArrayList<>();
    /** Callbacks named here throw, to see the renderer survive a failing host. */
    public static final Set<String> failing = new HashSet<>();
    /** readByteBuffer claims its data starts this many bytes further in than it does: a misbehaving host. */
    public static int readOffsetExcess;
    /**
     * Sees every log line after it is recorded, on the thread that logs it and outside the lock, so that a test can
     * hold that thread inside the library for as long as it needs.
     */
    public static volatile Consumer<LogLine> onLog;

    public static long memoryAddress() {
        return DirectBuffers.address(memory);
    }

    public static void clearMemory() {
        byte[] zeros = new byte[1 << 20];
        for (int offset = 0; offset < MEMORY_SIZE; offset += zeros.length) {
            memory.put(offset, zeros);
        }
    }

    private static int offset(int address) {
        return address & 0x3FFFFFFF;
    }

    private static boolean inside(int address, int length) {
        return (long) offset(address) + length <= MEMORY_SIZE;
    }

    private static void enter(String method, int address, int length, ByteBuffer buffer) {
        calls.add(new Call(method, address, length, buffer == null ? 0 : buffer.capacity()));
        if (failing.contains(method)) {
            throw new IllegalStateException(method + " failed on purpose");
        }
    }

    public static int read32(int address) {
        enter("read32", address, 4, null);
        return inside(address, 4) ? memory.getInt(offset(address)) : 0;
    }

    public static int read16(int address) {
        enter("read16", address, 2, null);
        return inside(address, 2) ? memory.getShort(offset(address)) & 0xFFFF : 0;
    }

    public static int read8(int address) {
        enter("read8", address, 1, null);
        return inside(address, 1) ? memory.get(offset(address)) & 0xFF : 0;
    }

    /** Reads whole words, as the emulator's memory does: the data starts (address & 3) bytes into the buffer. */
    public static int readByteBuffer(int address, ByteBuffer destination, int length) {
        enter("readByteBuffer", address, length, destination);
        int lead = address & 3;
        int start = address - lead;
        int count = length + lead;
        for (int i = 0; i < count; i++) {
            destination.put(i, inside(start + i, 1) ? memory.get(offset(start + i)) : 0);
        }
        return lead + readOffsetExcess;
    }

    public static void write32(int address, int value) {
        enter("write32", address, 4, null);
        if (inside(address, 4)) memory.putInt(offset(address), value);
    }

    public static void write16(int address, short value) {
        enter("write16", address, 2, null);
        if (inside(address, 2)) memory.putShort(offset(address), value);
    }

    public static void write8(int address, byte value) {
        enter("write8", address, 1, null);
        if (inside(address, 1)) memory.put(offset(address), value);
    }

    public static void writeByteBuffer(int address, ByteBuffer source, int length) {
        enter("writeByteBuffer", address, length, source);
        for (int i = 0; i < length; i++) {
            if (inside(address + i, 1)) memory.put(offset(address + i), source.get(i));
        }
    }

    public static void writeByteBufferArea(int address, ByteBuffer source, int pitch, int rowBytes, int rows) {
        enter("writeByteBufferArea", address, rowBytes * rows, source);
        for (int row = 0; row < rows; row++) {
            for (int i = 0; i < rowBytes; i++) {
                int at = address + row * pitch + i;
                if (inside(at, 1)) memory.put(offset(at), source.get(row * pitch + i));
            }
        }
    }

    public static void copy(int destination, int source, int length) {
        enter("copy", destination, length, null);
        for (int i = 0; i < length; i++) {
            byte value = inside(source + i, 1) ? memory.get(offset(source + i)) : 0;
            if (inside(destination + i, 1)) memory.put(offset(destination + i), value);
        }
    }

    public static int getHashCode(int hash, int address, int length, int rowBytes) {
        enter("getHashCode", address, length, null);
        for (int i = 0; i < length; i++) {
            hash = hash * 31 + (inside(address + i, 1) ? memory.get(offset(address + i)) : 0);
        }
        return hash;
    }

    /** Render threads log too (the speed tests start four): one line at a time. */
    public static void log(int category, int level, String text) {
        if (failing.contains("log")) {
            throw new IllegalStateException("log failed on purpose");
        }
        LogLine line = new LogLine(category, level, text);
        synchronized (NativeCallbacks.class) {
            logLines.add(line);
        }
        Consumer<LogLine> hook = onLog;
        if (hook != null) {
            hook.accept(line);
        }
    }
}
