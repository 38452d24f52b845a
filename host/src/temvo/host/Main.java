package temvo.host;

import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeUtils;

/** Drives the renderer as the emulator does: one short display list, then what the engine logged and holds. */
public final class Main {
    private static final int LIST = 0x08800000;
    private static final int VERTICES = 0x08900000;

    private static void command(int address, int command, int parameter) {
        NativeCallbacks.memory.putInt(address & 0x3FFFFFFF, (command << 24) | (parameter & 0xFFFFFF));
    }

    public static void main(String[] args) throws java.io.IOException {
        NativeUtils.loadLibrary();
        NativeCallbacks.echoLog = true;
        System.out.println("initNative: " + NativeUtils.initNative());
        NativeUtils.setLogLevel(5);

        // Three through-mode vertices: 8-8-8-8 colour, then x, y, z as 16-bit values.
        int[][] triangle = {{0xFF0000FF, 10, 10}, {0xFF00FF00, 100, 20}, {0xFFFF0000, 50, 90}};
        for (int i = 0; i < triangle.length; i++) {
            int vertex = (VERTICES & 0x3FFFFFFF) + 12 * i;
            NativeCallbacks.memory.putInt(vertex, triangle[i][0]);
            NativeCallbacks.memory.putShort(vertex + 4, (short) triangle[i][1]);
            NativeCallbacks.memory.putShort(vertex + 6, (short) triangle[i][2]);
            NativeCallbacks.memory.putShort(vertex + 8, (short) 0);
        }

        int at = LIST;
        int[][] words = {
            {0x15, 0x000000},  // REGION1 (0, 0)
            {0x16, 0x043DDF},  // REGION2 (479, 271)
            {0xD4, 0x000000},  // SCISSOR1 (0, 0)
            {0xD5, 0x043DDF},  // SCISSOR2 (479, 271)
            {0x9C, 0x000000},  // FBP
            {0x9D, 0x000200},  // FBW 512
            {0xD2, 0x000003},  // FPF 8-8-8-8
            {0x9E, 0x088000},  // ZBP
            {0x9F, 0x000200},  // ZBW 512
            {0x3A, 0x000000},  // WORLDN
            {0x3B, 0x3F8000},  // WORLDD 1.0
            {0x12, 0x80011C},  // VTYPE: through mode, 8-8-8-8 colour, 16-bit position
            {0x10, 0x080000},  // BASE
            {0x01, VERTICES & 0xFFFFFF},  // VADR
            {0x04, 0x030003},  // PRIM triangles, 3 vertices
            {0x0E, 0x000000},  // SIGNAL
            {0x0C, 0x000000},  // END
        };
        for (int[] word : words) {
            command(at, word[0], word[1]);
            at += 4;
        }

        NativeUtils.setCoreMadr(LIST);
        NativeUtils.setCoreSadr(at);
        NativeUtils.setCoreCtrlActive();
        int calls = 1;
        while (NativeUtils.coreInterpret() && calls < 100) {
            calls++;
        }

        System.out.printf("coreInterpret calls: %d%n", calls);
        System.out.printf("control 0x%08X, list 0x%08X, stall 0x%08X, interrupts 0x%08X%n", NativeUtils.getCoreCtrl(),
                NativeUtils.getCoreMadr(), NativeUtils.getCoreSadr(), NativeUtils.getCoreIntrStat());
        for (int[] word : words) {
            System.out.printf("command 0x%02X: 0x%08X%n", word[0], NativeUtils.getCoreCmdArray(word[0]));
        }
        System.out.printf("world matrix float 0: %s%n", NativeUtils.getCoreMtxArray(96));

        NativeUtils.setLogLevel(4);
        TexturedScene.render(new java.io.File("textured.png"));
    }
}
