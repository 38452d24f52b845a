package temvo.host;

import java.lang.reflect.Field;
import java.nio.Buffer;
import java.nio.ByteBuffer;

/** The native address of a direct buffer, to hand the emulated memory image over as raw memory. */
public final class DirectBuffers {
    private DirectBuffers() {}

    /**
     * Java 17 has no public way to learn where a direct buffer lives. sun.misc.Unsafe can read the buffer's address
     * field; it is reached by reflection only, so that the build names no internal API (and gets no warning for
     * one), and jdk.unsupported opens it to reflection without any JVM option.
     */
    public static long address(ByteBuffer buffer) {
        if (!buffer.isDirect()) {
            throw new IllegalArgumentException("only a direct buffer has a native address");
        }
        try {
            Class<?> unsafeClass = Class.forName("sun.misc.Unsafe");
            Field instance = unsafeClass.getDeclaredField("theUnsafe");
            instance.setAccessible(true);
            Object unsafe = instance.get(null);
            Field address = Buffer.class.getDeclaredField("address");
            long offset = (long) unsafeClass.getMethod("objectFieldOffset", Field.class).invoke(unsafe, address);
            return (long) unsafeClass.getMethod("getLong", Object.class, long.class).invoke(unsafe, buffer, offset);
        } catch (ReflectiveOperationException e) {
            throw new IllegalStateException("cannot find the address of a direct buffer", e);
        }
    }
}
