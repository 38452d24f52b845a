package temvo.graphics.RE.externalge;

/** A host that offers a memory read but no log method: the renderer must report elsewhere and call nothing. */
public final class NativeCallbacks {
    private NativeCallbacks() {}

    public static int read32(int address) {
        throw new AssertionError("called through an incomplete host");
    }
}
