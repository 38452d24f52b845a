package temvo.check;

import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeUtils;

/**
 * Calls one export that drives the command processor first thing in a fresh VM, before any initNative: the export
 * must find a command processor in its power-on state, not end the VM, and a list run after it must run as usual.
 */
public final class BeforeInitCheck {
    private static final int LIST = 0x08800000;
    private static final int CONTEXT = 0x08900000;

    public static void main(String[] args) {
        String export = args.length > 0 ? args[0] : "";
        NativeUtils.loadLibrary();
        NativeUtils.setMemoryUnsafeAddr(NativeCallbacks.memoryAddress());
        String failure = null;
        switch (export) {
            case "setCoreCmdArray" -> {
                NativeUtils.setCoreCmdArray(0x01, 0x123456);
                failure = expect(0x01123456, NativeUtils.getCoreCmdArray(0x01), "VADR word");
            }
            case "coreInterpret" -> {
                // No BASE yet: JUMP 0x000040 goes to 0x40, where an END waits.
                NativeCallbacks.memory.putInt(LIST, 0x08000040);
                NativeCallbacks.memory.putInt(0x40, 0x0C000000);
                NativeUtils.setCoreMadr(LIST);
                NativeUtils.setCoreCtrlActive();
                NativeUtils.coreInterpret();
                failure = expect(0x44, NativeUtils.getCoreMadr(), "list address after the END");
            }
            case "restoreCoreContext" -> NativeUtils.restoreCoreContext(CONTEXT);  // a context of zeros
            case "setCoreMadr" -> {
                NativeUtils.setCoreMadr(LIST);
                failure = expect(LIST, NativeUtils.getCoreMadr(), "list address");
            }
            case "setCoreSadr" -> {
                NativeUtils.setCoreSadr(LIST);
                failure = expect(LIST, NativeUtils.getCoreSadr(), "stall address");
            }
            default -> failure = "unknown export";
        }
        if (failure == null) {
            failure = runList();
        }
        System.out.println(failure == null ? "1 passed, 0 failed" : "FAIL " + export + ": " + failure + "\n0 passed, 1 failed");
        System.exit(failure == null ? 0 : 1);
    }

    /** BASE, a JUMP past a gap, and an END: the command processor's own fields at work. */
    private static String runList() {
        final int list = 0x08A00000;
        NativeCallbacks.memory.putInt(list, 0x10080000);
        NativeCallbacks.memory.putInt(list + 4, 0x08A00040);
        NativeCallbacks.memory.putInt(list + 0x40, 0x0C000000);
        NativeUtils.setCoreMadr(list);
        NativeUtils.setCoreSadr(0);
        NativeUtils.setCoreIntrStat(0);
        NativeUtils.setCoreCtrlActive();
        NativeUtils.coreInterpret();
        String failure = expect(list + 0x44, NativeUtils.getCoreMadr(), "list address after the END");
        return failure != null ? failure : expect(2, NativeUtils.getCoreIntrStat(), "interrupt status");
    }

    private static String expect(int expected, int actual, String what) {
        return expected == actual ? null : String.format("%s: expected 0x%08X, got 0x%08X", what, expected, actual);
    }
}
