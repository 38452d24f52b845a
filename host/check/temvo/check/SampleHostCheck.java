package temvo.check;

import java.util.Arrays;
import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeUtils;
import temvo.host.LitScene;
import temvo.host.TexturedScene;

/**
 * The sample NativeCallbacks of host/src serves the library correctly: the sample scenes drawn with memory through
 * its callbacks equal, byte for byte, the same scenes drawn on the raw memory image, where no callback is used.
 */
public final class SampleHostCheck {
    private static final int FRAME_BYTES = LitScene.BUFFER_WIDTH * LitScene.HEIGHT * 4;

    private static byte[] frame() {
        byte[] bytes = new byte[FRAME_BYTES];
        NativeCallbacks.memory.get(LitScene.FRAME & 0x3FFFFFFF, bytes);
        return bytes;
    }

    /** The lit scene at scale 1 and 2 (enlarged screen included), then the textured scene. */
    private static byte[][] scenes(long memory) {
        NativeUtils.setMemoryUnsafeAddr(memory);
        NativeUtils.initNative();
        NativeUtils.setLogLevel(2);
        LitScene.drawAtOnce(LitScene.write(1));
        byte[] lit = frame();
        NativeUtils.setScreenScale(2);
        LitScene.drawAtOnce(LitScene.write(2));
        var screen = NativeUtils.getScaledScreen(LitScene.FRAME, LitScene.BUFFER_WIDTH, LitScene.HEIGHT,
                LitScene.PIXEL_FORMAT);
        byte[] enlarged = new byte[screen.capacity()];
        screen.get(0, enlarged);
        NativeUtils.setScreenScale(1);
        TexturedScene.draw();
        return new byte[][] {lit, enlarged, frame()};
    }

    public static void main(String[] args) {
        NativeUtils.loadLibrary();
        byte[][] throughCallbacks = scenes(0);
        byte[][] onRawMemory = scenes(NativeCallbacks.memoryAddress());
        String[] names = {"lit scene", "lit scene at scale 2", "textured scene"};
        int failed = 0;
        for (int i = 0; i < names.length; i++) {
            int first = Arrays.mismatch(throughCallbacks[i], onRawMemory[i]);
            if (first >= 0) {
                System.out.println("FAIL " + names[i] + ": first differing byte " + first);
                failed++;
            }
        }
        System.out.println((names.length - failed) + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
