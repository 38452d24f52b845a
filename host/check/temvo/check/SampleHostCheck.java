package temvo.check;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeUtils;
import temvo.host.LitScene;
import temvo.host.TexturedScene;

/**
 * The sample NativeCallbacks of host/src serves the library correctly: the sample scenes drawn with memory through
 * its callbacks (and a block transfer through its copy) equal, byte for byte, the same drawn on the raw memory
 * image, where no callback is used.
 */
public final class SampleHostCheck {
    private static final int FRAME_BYTES = LitScene.BUFFER_WIDTH * LitScene.HEIGHT * 4;

    private static byte[] frame() {
        byte[] bytes = new byte[FRAME_BYTES];
        NativeCallbacks.memory.get(LitScene.FRAME & 0x3FFFFFFF, bytes);
        return bytes;
    }

    private static final int TRANSFER_LIST = 0x08A70000, SOURCE = 0x08A80000, DESTINATION = 0x08B00000;

    /**
     * A block transfer between two 64-pixel-wide 32-bit buffers in main memory: 24 x 5 pixels from (3, 2) to (5, 1),
     * which the library hands to the host's copy. Returns the destination buffer's first 8 rows.
     */
    private static byte[] transfer() {
        for (int i = 0; i < 64 * 8; i++) {
            NativeCallbacks.memory.putInt((SOURCE & 0x3FFFFFFF) + 4 * i, 0x5A000000 + i * 0x010203);
            NativeCallbacks.memory.putInt((DESTINATION & 0x3FFFFFFF) + 4 * i, 0);
        }
        int[] words = {
            0xB2 << 24 | (SOURCE & 0xFFFFFF), 0xB3 << 24 | (SOURCE >>> 8 & 0x3F0000) | 64, 0xEB << 24 | 2 << 10 | 3,
            0xB4 << 24 | (DESTINATION & 0xFFFFFF), 0xB5 << 24 | (DESTINATION >>> 8 & 0x3F0000) | 64,
            0xEC << 24 | 1 << 10 | 5, 0xEE << 24 | 4 << 10 | 23, 0xEA << 24 | 1, 0x0C << 24};
        for (int i = 0; i < words.length; i++) {
            NativeCallbacks.memory.putInt((TRANSFER_LIST & 0x3FFFFFFF) + 4 * i, words[i]);
        }
        NativeUtils.setCoreMadr(TRANSFER_LIST);
        NativeUtils.setCoreSadr(0);
        NativeUtils.setCoreCtrlActive();
        while (NativeUtils.coreInterpret()) {
        }
        byte[] bytes = new byte[64 * 8 * 4];
        NativeCallbacks.memory.get(DESTINATION & 0x3FFFFFFF, bytes);
        return bytes;
    }

    /** The lit scene at scale 1 and 2 (enlarged screen included), the textured scene, a block transfer. */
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
        byte[] textured = frame();
        return new byte[][] {lit, enlarged, textured, transfer()};
    }

    public static void main(String[] args) {
        NativeUtils.loadLibrary();
        byte[][] throughCallbacks = scenes(0);
        byte[][] onRawMemory = scenes(NativeCallbacks.memoryAddress());
        String[] names = {"lit scene", "lit scene at scale 2", "textured scene", "block transfer"};
        int failed = 0;
        for (int i = 0; i < names.length; i++) {
            int first = Arrays.mismatch(throughCallbacks[i], onRawMemory[i]);
            if (first >= 0) {
                System.out.println("FAIL " + names[i] + ": first differing byte " + first);
                failed++;
            }
        }
        // Pixel (5, 1) of the destination is pixel (3, 2) of the source: the transfer took place.
        int moved = ByteBuffer.wrap(throughCallbacks[3]).order(ByteOrder.LITTLE_ENDIAN).getInt(4 * (64 + 5));
        if (moved != 0x5A000000 + (2 * 64 + 3) * 0x010203) {
            System.out.println(String.format("FAIL block transfer: pixel (5, 1) is 0x%08X", moved));
            failed++;
        }
        System.out.println((names.length + 1 - failed) + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
