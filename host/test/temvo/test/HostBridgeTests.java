package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.util.List;
import temvo.graphics.RE.externalge.NativeCallbacks;
import temvo.graphics.RE.externalge.NativeCallbacks.LogLine;

/** The entry points of the host bridge: initialisation, registers, options and events. */
public final class HostBridgeTests {
    private HostBridgeTests() {}

    private static final LogLine BANNER = new LogLine(1, 4, "Quorrel 64-bit compiled with SSE=20, AVX=0");
    private static final LogLine CLEARING = new LogLine(1, 5, "Clearing the data cache");

    public static void testInitNativeLogsBannerAndSetsLevel4() {
        setLogLevel(7);
        Host.clearRecords();
        Check.equal(0, initNative(), "initNative status");
        // The reset runs before the level drops to 4, so its trace still passes.
        Check.equal(List.of(CLEARING, BANNER), Host.log(), "lines of initNative at level 7");

        setLogLevel(1);
        Host.clearRecords();
        Check.equal(0, initNative(), "second initNative status");
        Check.equal(List.of(BANNER), Host.log(), "the banner is logged whatever the level");

        setCoreMadr(0x08800000);
        Check.equal(List.of(BANNER), Host.log(), "level is 4 after initNative: no level-5 trace");
    }

    public static void testControlRegisters() {
        setCoreCtrl(0x300);
        setCoreCtrlActive();
        Check.hex(0x301, getCoreCtrl(), "control after setCoreCtrlActive");
        setCoreStat(0xCAFE);
        Check.hex(0xCAFE, getCoreStat(), "status");
        setCoreIntrStat(7);
        Check.hex(7, getCoreIntrStat(), "interrupt status");
        setCoreMadr(0x08900000);
        setCoreSadr(0x08900100);
        Check.hex(0x08900000, getCoreMadr(), "list address");
        Check.hex(0x08900100, getCoreSadr(), "stall address");
        initNative();
        Check.hex(0xCAFE, getCoreStat(), "the reset keeps the status register");
        Check.hex(0, getCoreCtrl(), "the reset clears control");
    }

    public static void testAddressSettersClearTheLineCacheOnlyOnChange() {
        setLogLevel(5);
        setCoreMadr(0x08800000);
        setCoreSadr(0x08800040);
        Check.equal(List.of(CLEARING, CLEARING), Host.log(), "changed addresses");
        Host.clearRecords();
        setCoreMadr(0x08800000);
        setCoreSadr(0x08800040);
        Check.equal(List.of(), Host.log(), "unchanged addresses");
    }

    public static void testCommandArrayIndexesAndWordForming() {
        setCoreMadr(0x08812340);
        setCoreCmdArray(0x04, 0xFF123456);
        Check.hex(0x04123456, getCoreCmdArray(0x04), "PRIM word: command number and the low 24 bits");
        Check.equal(List.of(new LogLine(1, 3, "GE[04]: 08812340 - PRIM    (0x04123456) unknown command")), Host.log(),
                "a command the list carries out itself is only stored");
        setCoreCmdArray(0xFF, 0x000001);
        Check.hex(0xFF000001, getCoreCmdArray(0xFF), "last command number");
        for (int outside : new int[] {256, -1, 0x10000}) {
            setCoreCmdArray(outside, 0x42);
            Check.hex(0, getCoreCmdArray(outside), "getCoreCmdArray(" + outside + ")");
        }
        Check.hex(0, getCoreCmdArray(0x00), "entry 0 untouched by out-of-range stores");
    }

    public static void testMatrixArrayIndexes() {
        setCoreMtxArray(0, 1.25f);
        setCoreMtxArray(147, -2.5f);
        Check.equal(1.25f, getCoreMtxArray(0), "float 0");
        Check.equal(-2.5f, getCoreMtxArray(147), "float 147");
        setCoreMtxArray(148, 9.0f);
        setCoreMtxArray(-1, 9.0f);
        Check.equal(0.0f, getCoreMtxArray(148), "float 148");
        Check.equal(0.0f, getCoreMtxArray(-1), "float -1");
        Check.equal(-2.5f, getCoreMtxArray(147), "float 147 after out-of-range stores");
    }

    public static void testEventSlotsIncludingOutOfRange() {
        for (int slot = -1; slot <= 20; slot++) {
            startEvent(slot);
            startEvent(slot);
            notifyEvent(slot);
            stopEvent(slot);
            stopEvent(slot);
        }
        Check.equal(List.of(), Host.log(), "events log nothing");
    }

    public static void testRendererAndOptionEntryPoints() {
        setRendererAsyncRendering(true);
        Check.equal(0, getRendererIndexCount(), "nothing pending");
        rendererRender(0xFFFFFFFF);
        rendererTerminate();
        setRendererAsyncRendering(false);
        setDumpFrames(false);
        setDumpTextures(false);
        setMaxTextureSizeLog2(10);
        setMaxTextureSizeLog2(9);
        setDoubleTexture2DCoords(false);
        Check.equal(List.of(), Host.log(), "no lines");
    }

    public static void testScreenScaleOutsideOneToFiveIsRefused() {
        for (int scale : new int[] {0, 6, -3}) {
            Host.clearRecords();
            setScreenScale(scale);
            Check.equal(List.of(new LogLine(1, 3, "setScreenScale " + scale + ": unsupported scale, keeping 1")),
                    Host.log(), "scale " + scale);
        }
        Host.clearRecords();
        setScreenScale(1);
        Check.equal(List.of(), Host.log(), "the current scale changes nothing");
        Check.equal(null, getScaledScreen(0x04000000, 512, 272, 3), "no scaled screen at scale 1");
    }

    public static void testFailingLogCallbackIsSurvived() {
        setLogLevel(5);
        NativeCallbacks.failing.add("log");
        setCoreMadr(0x08800000);  // its trace reaches a host that throws
        NativeCallbacks.failing.clear();
        setCoreMadr(0x08800100);
        Check.equal(List.of(CLEARING), Host.log(), "the engine goes on logging after the host failed");
    }

    public static void testThrowingReadCallbackYieldsZeros() {
        if (!Host.callbacks()) {
            return;
        }
        final int list = 0x08800000;
        new DisplayList(list).cmd(0x0E, 0).cmd(0x0C, 0);  // SIGNAL, END: never seen, the reads fail
        NativeCallbacks.failing.add("readByteBuffer");
        Host.run(new DisplayList(list), list + 8, 10);
        NativeCallbacks.failing.clear();
        Check.isTrue(Host.log().contains(
                new LogLine(1, 2, "NativeCallbacks::readByteBuffer: the host raised an exception")), "logged at level 2");
        Check.hex(0, getCoreIntrStat(), "the words read as zeros (NOP): no SIGNAL, no END");
        Check.hex(list + 8, getCoreMadr(), "ran up to the stall address");
    }
}
