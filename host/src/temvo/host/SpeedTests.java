package temvo.host;

import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeUtils;

/** Runs the renderer's built-in speed tests and prints their report. */
final class SpeedTests {
    private SpeedTests() {}

    static void run() {
        boolean echo = NativeCallbacks.echoLog;
        NativeCallbacks.echoLog = false;
        NativeUtils.setLogLevel(4);  // the report's level
        int first = NativeCallbacks.logLines.size();
        long start = System.nanoTime();
        NativeUtils.doTests();
        long elapsed = (System.nanoTime() - start) / 1_000_000;
        NativeCallbacks.echoLog = echo;
        System.out.println("Built-in speed tests (" + elapsed + " ms):");
        for (NativeCallbacks.LogLine line : NativeCallbacks.logLines.subList(first, NativeCallbacks.logLines.size())) {
            if (line.level() == 4 && !line.text().contains("RenderAsync Thread")) {
                System.out.println("  " + line.text());
            }
        }
    }
}
