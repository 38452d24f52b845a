package temvo.test;

import java.util.Objects;

/** Assertions that say what differed. */
public final class Check {
    private Check() {}

    public static void equal(Object expected, Object actual, String what) {
        if (!Objects.equals(expected, actual)) {
            throw new AssertionError(what + ": expected " + show(expected) + ", got " + show(actual));
        }
    }

    public static void hex(int expected, int actual, String what) {
        if (expected != actual) {
            throw new AssertionError(what + String.format(": expected 0x%08X, got 0x%08X", expected, actual));
        }
    }

    /** Frame and depth values, as Scene.snapshot gives them, one by one. */
    public static void sameSnapshot(int[] expected, int[] actual, String what) {
        for (int i = 0; i < expected.length; i++) {
            hex(expected[i], actual[i], what + ": pixel or depth " + i);
        }
    }

    public static void isTrue(boolean condition, String what) {
        if (!condition) {
            throw new AssertionError(what);
        }
    }

    private static String show(Object value) {
        return value instanceof Integer i ? i + String.format(" (0x%08X)", i) : String.valueOf(value);
    }
}
