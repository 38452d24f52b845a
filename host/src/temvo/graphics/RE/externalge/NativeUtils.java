package temvo.graphics.RE.externalge;

import java.nio.ByteBuffer;

/** The native renderer's entry points, as the emulator declares them. */
public final class NativeUtils {
    private NativeUtils() {}

    public static void loadLibrary() {
        System.loadLibrary("quorrel");
    }

    public static native int initNative();
    public static native void setMemoryUnsafeAddr(long address);
    public static native boolean coreInterpret();
    public static native int getCoreCtrl();
    public static native void setCoreCtrl(int value);
    public static native void setCoreCtrlActive();
    public static native int getCoreStat();
    public static native void setCoreStat(int value);
    public static native int getCoreMadr();
    public static native void setCoreMadr(int address);
    public static native int getCoreSadr();
    public static native void setCoreSadr(int address);
    public static native int getCoreIntrStat();
    public static native void setCoreIntrStat(int value);
    public static native int getCoreCmdArray(int command);
    public static native void setCoreCmdArray(int command, int value);
    public static native float getCoreMtxArray(int index);
    public static native void setCoreMtxArray(int index, float value);
    public static native void setLogLevel(int level);
    public static native void startEvent(int slot);
    public static native void stopEvent(int slot);
    public static native void notifyEvent(int slot);
    public static native void setRendererAsyncRendering(boolean on);
    public static native int getRendererIndexCount();
    public static native void rendererRender(int lineMask);
    public static native void rendererTerminate();
    public static native void setDumpFrames(boolean on);
    public static native void setDumpTextures(boolean on);
    public static native void saveCoreContext(int address);
    public static native void restoreCoreContext(int address);
    public static native void setScreenScale(int scale);
    public static native ByteBuffer getScaledScreen(int address, int bufferWidth, int height, int pixelFormat);
    public static native void addVideoTexture(int destination, int source, int length);
    public static native void setMaxTextureSizeLog2(int log2);
    public static native void setDoubleTexture2DCoords(boolean on);
    public static native void doTests();
}
