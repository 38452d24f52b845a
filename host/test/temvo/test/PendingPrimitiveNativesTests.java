package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.util.List;
import java.util.function.IntConsumer;
import java.util.stream.Collectors;
import temvo.graphics.RE.externalge.NativeCallbacks;

/**
 * A host that calls another native between coreInterpret, which left a primitive to the render threads, and the
 * render passes. The natives that change what the primitive is drawn with or into, or that read or write what it
 * draws, draw it first and say so at level 3; the others leave it to the passes. Either way the frame and depth come
 * out as when the primitive is drawn at once and the same native called after it.
 */
public final class PendingPrimitiveNativesTests {
    private PendingPrimitiveNativesTests() {}

    private static final int W = 96, H = 64;
    private static final int BACKGROUND = 0x404040, GREY = 0xBFBFBF, BLUE = 0xE0A030;
    private static final int CONTEXT = 0x08B00000, SAVED_CONTEXT = 0x08B01000, VIDEO = 0x08B10000;
    private static final int NEVER = 0, GEQUAL = 7;
    private static final String LEFT_PENDING =
            "Renderer: TRIANGLES count=6 left pending by the host, rows 0xFFFFFFFF drawn now";

    /**
     * Over a dark background, one primitive of two large triangles, both replacing the colour through a fixed-factor
     * blend: a grey one in front of the whole background, and a blue one whose depth rises across the background's,
     * so that it is drawn only where it passes. Then the list sends its buffers again and ends.
     */
    private static Scene scene() {
        Scene scene = new Scene(3, W, H);
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                Host.write32(Scene.FRAME + 4 * (y * W + x), 0xFF000000 | BACKGROUND);
                Host.write16(Scene.DEPTH + 2 * (y * W + x), 0x5000 + 37 * x + 101 * y);
            }
        }
        // The context restoreCoreContext puts back: every register 0, then a list that turns the depth test to never.
        Host.write32(CONTEXT + 4 * 17, Scene.ZTEST << 24 | NEVER);
        Host.write32(CONTEXT + 4 * 18, Scene.END << 24);
        for (int i = 0; i < W * 8; i++) {
            Host.write32(VIDEO + 4 * i, 0xFF000000 | i * 0x010307);
        }
        scene.cmd(Scene.ABE, 1).cmd(Scene.BLEND, 0xA | 0xA << 4).cmd(Scene.FIXA, 0xFFFFFF).cmd(Scene.FIXB, 0)
                .cmd(Scene.ZTE, 1).cmd(Scene.ZTEST, GEQUAL).cmd(Scene.SHADE, 1);
        scene.vertex(1, 1, 0xF000, 0xFF000000 | GREY).vertex(1, 62, 0xF000, 0xFF000000 | GREY)
                .vertex(60, 1, 0xF000, 0xFF000000 | GREY);
        scene.vertex(30, 10, 0x4000, 0xFF000000 | BLUE).vertex(40, 63, 0x9000, 0xFF000000 | BLUE)
                .vertex(95, 20, 0x8000, 0xFF000000 | BLUE);
        scene.draw(Scene.TRIANGLES);
        return scene.cmd(Scene.FBP, 0).cmd(Scene.FBW, W).cmd(Scene.FPF, 3).cmd(Scene.ZBP, Scene.DEPTH & 0xFFFFFF)
                .cmd(Scene.ZBW, W);
    }

    /**
     * A native called between the primitive and the rest of the list, with the screen scale the list began at, and
     * what must hold right after it. A slow native runs at scale 1 with callback memory only.
     */
    private record Case(String what, boolean draws, IntConsumer call, IntConsumer check, boolean slow) {
        Case(String what, boolean draws, IntConsumer call) {
            this(what, draws, call, scale -> {}, false);
        }
    }

    private static final Case[] CASES = {
        new Case("setCoreCmdArray: depth test never", true, scale -> setCoreCmdArray(Scene.ZTEST, NEVER)),
        new Case("setCoreCmdArray: depth writes off", true, scale -> setCoreCmdArray(Scene.ZMSK, 1)),
        new Case("setCoreCmdArray: reverse subtraction", true,
                scale -> setCoreCmdArray(Scene.BLEND, 0xA | 0xA << 4 | 2 << 8)),
        new Case("restoreCoreContext", true, scale -> restoreCoreContext(CONTEXT)),
        new Case("restoreCoreContext refused: block past the end of memory", true,
                scale -> restoreCoreContext(0x09FFFC00)),
        new Case("initNative", true, scale -> initNative()),
        new Case("saveCoreContext", true, scale -> saveCoreContext(SAVED_CONTEXT)),
        new Case("getScaledScreen", true, scale -> getScaledScreen(Scene.FRAME, W, H, 3)),
        // At scale 1 with raw memory the image is the memory; otherwise the old scale's image is written back.
        new Case("setScreenScale", true, scale -> setScreenScale(3 - scale),
                scale -> Check.hex(GREY, Host.read32(Scene.FRAME + 4 * (5 * W + 5)) & 0xFFFFFF,
                        "setScreenScale from scale " + scale + ": the primitive in emulated memory at (5,5)"), false),
        new Case("setScreenScale: the same scale", true, scale -> setScreenScale(scale),
                drawnInMemory("setScreenScale: the same scale"), false),
        new Case("setMemoryUnsafeAddr", true,
                scale -> setMemoryUnsafeAddr(Host.callbacks() ? NativeCallbacks.memoryAddress() : 0)),
        new Case("setMemoryUnsafeAddr: the same memory", true,
                scale -> setMemoryUnsafeAddr(Host.callbacks() ? 0 : NativeCallbacks.memoryAddress()),
                drawnInMemory("setMemoryUnsafeAddr: the same memory"), false),
        new Case("addVideoTexture over the frame", true,
                scale -> addVideoTexture(Scene.FRAME + 4 * (40 * W), VIDEO, 4 * W * 8)),
        // The speed tests draw into images of their own, and take seconds.
        new Case("doTests", true, scale -> doTests(), scale -> {}, true),
        // The render passes and the list decide what is drawn; these neither change nor read what they use.
        new Case("getRendererIndexCount", false, scale -> getRendererIndexCount()),
        new Case("setRendererAsyncRendering off", false, scale -> setRendererAsyncRendering(false)),
        new Case("list registers read and written back", false, scale -> {
            setCoreCtrl(getCoreCtrl());
            setCoreCtrlActive();
            setCoreStat(getCoreStat());
            setCoreSadr(getCoreSadr() + 0x100);
            setCoreMadr(getCoreMadr() + 0x40);
            setCoreIntrStat(getCoreIntrStat());
        }),
        new Case("command words and matrices read", false, scale -> {
            getCoreCmdArray(Scene.ZTEST);
            getCoreMtxArray(96);
        }),
        new Case("setCoreMtxArray", false, scale -> setCoreMtxArray(96, 2.5f)),
        new Case("texture and projection options", false, scale -> {
            setMaxTextureSizeLog2(10);
            setDoubleTexture2DCoords(true);
        }),
        new Case("dump options", false, scale -> {
            setDumpFrames(false);
            setDumpTextures(false);
        }),
        new Case("setLogLevel", false, scale -> setLogLevel(4)),
        new Case("events", false, scale -> {
            startEvent(3);
            stopEvent(3);
            notifyEvent(4);
        }),
    };

    /** In raw memory at scale 1 the image is the memory: the primitive is there once drawn. */
    private static IntConsumer drawnInMemory(String what) {
        return scale -> {
            if (scale == 1 && !Host.callbacks()) {
                Check.hex(GREY, Host.read32(Scene.FRAME + 4 * (5 * W + 5)) & 0xFFFFFF,
                        what + ": the primitive in emulated memory at (5,5)");
            }
        };
    }

    private static List<String> leftPending() {
        return Host.log().stream().filter(l -> l.text().contains("left pending")).map(l -> l.level() + " " + l.text())
                .collect(Collectors.toList());
    }

    /**
     * Frame and depth after the list, with the case's native called right after its primitive; pending: the
     * primitive is left to render passes, which the host runs after the native.
     */
    private static int[] drawn(Case c, int scale, boolean pending) {
        String what = c.what() + " at scale " + scale + (pending ? ", left pending" : ", drawn at once");
        setScreenScale(scale);
        Scene scene = scene();
        setRendererAsyncRendering(pending);
        try {
            scene.runFirstDraw();
            int rest = getCoreMadr();
            Check.equal(pending ? 6 : 0, getRendererIndexCount(), what + ": pending before the native");
            Host.clearRecords();
            c.call().accept(scale);
            Check.equal(pending && !c.draws() ? 6 : 0, getRendererIndexCount(), what + ": pending after the native");
            Check.equal(pending && c.draws() ? List.of("3 " + LEFT_PENDING) : List.of(), leftPending(),
                    what + ": lines");
            c.check().accept(scale);
            rendererRender(0xAAAAAAAA);
            rendererRender(0x55555555);
            rendererTerminate();
            // The list goes on after its primitive, wherever the native left the registers.
            setCoreMadr(rest);
            setCoreSadr(0);
            setCoreCtrlActive();
            scene.finish();
            return scene.snapshot();
        } finally {
            setRendererAsyncRendering(false);
            setDoubleTexture2DCoords(false);
            setMaxTextureSizeLog2(9);
        }
    }

    public static void testNativesBetweenAPendingPrimitiveAndItsPassesLeaveTheFrameOfDrawingAtOnce() {
        for (int scale : new int[] {1, 2}) {
            final int s = scale;
            Host.atScale(scale, () -> {
                for (Case c : CASES) {
                    if (c.slow() && (s != 1 || !Host.callbacks())) {
                        continue;
                    }
                    int[] reference = drawn(c, s, false);
                    Check.hex(GREY, reference[5 * W + 5] & 0xFFFFFF, c.what() + " at scale " + s + ": grey at (5,5)");
                    int[] drawn = drawn(c, s, true);
                    for (int i = 0; i < reference.length; i++) {
                        int at = i % (W * H);
                        Check.hex(reference[i], drawn[i], c.what() + " at scale " + s + ": "
                                + (i < W * H ? "pixel " : "depth ") + at % W + "," + at / W);
                    }
                }
            });
        }
    }
}
