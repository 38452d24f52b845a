package temvo.check;

import java.util.List;
import temvo.graphics.RE.externalge.NativeUtils;

/**
 * Starts the renderer under a host whose callback class is missing ("missing") or lacks methods ("partial", which
 * keeps its log method; "logless", which has none): initialisation must succeed, say why the host is not used, and
 * never call through a missing method.
 */
public final class IncompleteHostCheck {
    public static void main(String[] args) throws Exception {
        boolean partial = args.length > 0 && args[0].equals("partial");
        NativeUtils.loadLibrary();
        int status = NativeUtils.initNative();
        NativeUtils.setLogLevel(7);
        NativeUtils.setCoreMadr(0x08800000);  // logs at level 5, through no host
        NativeUtils.setCoreCmdArray(0x12, 0x123);
        int failed = 0;
        if (status != 0) {
            System.out.println("FAIL initNative returned " + status);
            failed++;
        }
        if (partial) {
            @SuppressWarnings("unchecked")
            List<String> lines = (List<String>) Class.forName("temvo.graphics.RE.externalge.NativeCallbacks")
                    .getField("lines").get(null);
            if (lines.size() != 1 || !lines.get(0).startsWith("1 Host method read32(I)I not found")) {
                System.out.println("FAIL expected one line about the missing method, got " + lines);
                failed++;
            }
        }
        System.out.println((failed == 0 ? 1 : 0) + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
