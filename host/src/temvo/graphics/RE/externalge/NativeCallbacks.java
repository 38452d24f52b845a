package temvo.graphics.RE.externalge;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import temvo.host.DirectBuffers;

/**
 * The emulator side of the renderer, in its smallest correct form: emulated memory 0x00000000-0x0A000000 in one
 * direct buffer (which can also be handed over whole as raw memory) and the twelve static methods the library looks
 * up in initNative. It keeps no state besides the memory; log lines are printed as they come, from any thread.
 */
public final class NativeCallbacks {
    private NativeCallbacks() {}

    public static final int MEMORY_SIZE = 0x0A000000;
    public static final ByteBuffer memory = ByteBuffer.allocateDirect(MEMORY_SIZE).order(ByteOrder.LITTLE_ENDIAN);

    /** The address to pass to NativeUtils.setMemoryUnsafeAddr. */
    public static long memoryAddress() {
        return DirectBuffers.address(memory);
    }

    /** Emulated addresses are 30 bits: the cached and uncached views of memory are the same bytes. */
    private static int offset(int address) {
        return address & 0x3FFFFFFF;
    }

    // An address outside the image makes the buffer throw; the library logs that and carries on.

    public static int read32(int address) {
        return memory.getInt(offset(address));
    }

    public static int read16(int address) {
        return memory.getShort(offset(address)) & 0xFFFF;
    }

    public static int read8(int address) {
        return memory.get(offset(address)) & 0xFF;
    }

    /** Puts length bytes at the start of the destination and says so by returning 0. */
    public static int readByteBuffer(int address, ByteBuffer destination, int length) {
        destination.put(0, memory, offset(address), length);
        return 0;
    }

    public static void write32(int address, int value) {
        memory.putInt(offset(address), value);
    }

    public static void write16(int address, short value) {
        memory.putShort(offset(address), value);
    }

    public static void write8(int address, byte value) {
        memory.put(offset(address), value);
    }

    public static void writeByteBuffer(int address, ByteBuffer source, int length) {
        memory.put(offset(address), source, 0, length);
    }

    /** rows rows of rowBytes bytes, pitch bytes apart in the source and in memory. */
    public static void writeByteBufferArea(int address, ByteBuffer source, int pitch, int rowBytes, int rows) {
        for (int row = 0; row < rows; row++) {
            memory.put(offset(address + row * pitch), source, row * pitch, rowBytes);
        }
    }

    /** A block transfer inside emulated memory; the two ranges may overlap. */
    public static void copy(int destination, int source, int length) {
        byte[] bytes = new byte[length];
        memory.get(offset(source), bytes);
        memory.put(offset(destination), bytes);
    }

    /**
     * Any hash of the bytes serves: the library compares it only with earlier results of this method. rowBytes is the
     * step at which the library would sample them itself; hashing every byte is slower but never misses a change.
     */
    public static int getHashCode(int hash, int address, int length, int rowBytes) {
        int start = offset(address);
        for (int i = 0; i < length; i++) {
            hash = hash * 31 + memory.get(start + i);
        }
        return hash;
    }

    public static void log(int category, int level, String text) {
        System.out.println("[" + category + "/" + level + "] " + text);
    }
}
