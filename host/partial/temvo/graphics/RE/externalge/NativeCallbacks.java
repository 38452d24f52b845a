package temvo.graphics.RE.externalge;

import java.util.ArrayList;
import java.util.List;

/** A host that offers only its log method: the renderer must notice and stop calling it. */
public final class NativeCallbacks {
    private NativeCallbacks() {}

    public static final List<String> lines = new ArrayList<>();

    public static void log(int category, int level, String text) {
        lines.add(level + " " + text);
    }
}
