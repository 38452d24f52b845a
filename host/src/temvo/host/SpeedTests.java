package temvo.host;

import temvo.graphics.RE.externalge.NativeUtils;

/** Runs the renderer's built-in speed tests: their report comes as log lines of level 4. */
final class SpeedTests {
    private SpeedTests() {}

    static void run() {
        NativeUtils.setLogLevel(4);
        System.out.println("Built-in speed tests:");
        long start = System.nanoTime();
        NativeUtils.doTests();
        System.out.println("Built-in speed tests took " + (System.nanoTime() - start) / 1_000_000 + " ms");
    }
}
