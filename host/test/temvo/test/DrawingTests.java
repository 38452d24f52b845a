package temvo.test;

import static temvo.graphics.RE.externalge.NativeUtils.*;

import java.util.ArrayList;
import java.util.List;
import temvo.graphics.RE.externalge.NativeCallbacks.Call;

/** Drawing commands as the emulator sends them: the buffers they load, the vertex bytes they read and consume. */
public final class DrawingTests {
    private DrawingTests() {}

    private static final int LIST = 0x08800000;
    private static final int VERTICES = 0x08900000;
    private static final int INDICES = 0x08980000;
    private static final int CONTEXT = 0x08F00000;
    private static final int FRAME = 0x04000000;
    private static final int DEPTH = 0x04100000;

    private static final int VADR = 0x01, IADR = 0x02, PRIM = 0x04, BASE = 0x10, VTYPE = 0x12, REGION2 = 0x16,
            FBP = 0x9C, FBW = 0x9D, ZBP = 0x9E, ZBW = 0x9F, FPF = 0xD2, SCISSOR2 = 0xD5;

    /** A vertex type, its vertex size, the index bytes of one primitive and the vertex window it reads. */
    private record Case(String name, int vtype, int vertexSize, int[] indices, int indexSize, int firstVertex,
            int vertexCount) {}

    private static final Case[] CASES = {
        new Case("through-mode sprite, 16-bit uv and position, 8888 colour", 0x80011E, 16, null, 0, 0, 4),
        new Case("float position, normal and uv", 0x0001E3, 32, null, 0, 0, 3),
        new Case("8-bit indices, float position", 0x000980, 12, new int[] {7, 3, 7, 9}, 1, 3, 7),
        new Case("16-bit indices, 8-bit position", 0x001080, 3, new int[] {300, 301, 302}, 2, 300, 3),
    };

    /** A 16 x 16 frame buffer in 8-8-8-8 and its depth buffer, then a triangle list of the case's vertices. */
    private static DisplayList drawing(Case c) {
        int count = c.indices == null ? c.vertexCount : c.indices.length;
        DisplayList list = new DisplayList(LIST).cmd(REGION2, 15 << 10 | 15).cmd(SCISSOR2, 15 << 10 | 15)
                .cmd(FBP, 0).cmd(FBW, 16).cmd(FPF, 3).cmd(ZBP, 0x100000).cmd(ZBW, 16).cmd(VTYPE, c.vtype)
                .cmd(BASE, 0x080000).cmd(VADR, VERTICES & 0xFFFFFF).cmd(IADR, INDICES & 0xFFFFFF)
                .cmd(PRIM, 3 << 16 | count);
        if (c.indices != null) {
            for (int i = 0; i < c.indices.length; i++) {
                if (c.indexSize == 1) {
                    Host.write8(INDICES + i, c.indices[i]);
                } else {
                    Host.write16(INDICES + 2 * i, c.indices[i]);
                }
            }
        }
        return list;
    }

    private static List<Call> readsOutsideTheList() {
        List<Call> reads = new ArrayList<>();
        for (Call call : Host.calls("readByteBuffer")) {
            if (call.address() < LIST || call.address() >= LIST + 0x1000) {
                reads.add(call);
            }
        }
        return reads;
    }

    public static void testPrimLoadsBuffersReadsItsVerticesAndMovesTheAddresses() {
        for (Case c : CASES) {
            Host.begin(Host.callbacks() ? Host.Mode.CALLBACKS : Host.Mode.RAW);
            DisplayList list = drawing(c);
            Check.equal(1, Host.run(list, list.end(), 1), c.name + ": PRIM yields");

            List<Call> expected = new ArrayList<>();
            if (Host.callbacks()) {
                expected.add(new Call("readByteBuffer", FRAME, 16 * 16 * 4, 16 * 16 * 4));
                expected.add(new Call("readByteBuffer", DEPTH, 16 * 16 * 2, 16 * 16 * 2));
                int count = c.indices == null ? c.vertexCount : c.indices.length;
                if (c.indices != null) {
                    expected.add(new Call("readByteBuffer", INDICES, count * c.indexSize, count * c.indexSize));
                }
                int window = c.vertexCount * c.vertexSize;
                expected.add(new Call("readByteBuffer", VERTICES + c.firstVertex * c.vertexSize, window,
                        window + ((VERTICES + c.firstVertex * c.vertexSize) & 3)));
            }
            Check.equal(expected, readsOutsideTheList(), c.name + ": host reads (none with raw memory at scale 1)");

            saveCoreContext(CONTEXT);
            int vertexAddress = Host.read32(CONTEXT + 20);
            int indexAddress = Host.read32(CONTEXT + 24);
            if (c.indices == null) {
                Check.hex(VERTICES + c.vertexCount * c.vertexSize, vertexAddress, c.name + ": vertex address");
                Check.hex(INDICES, indexAddress, c.name + ": index address");
            } else {
                Check.hex(VERTICES, vertexAddress, c.name + ": vertex address");
                Check.hex(INDICES + c.indices.length * c.indexSize, indexAddress, c.name + ": index address");
            }
        }
    }

    public static void testShortPrimitiveOnlyMovesTheVertexAddress() {
        DisplayList list = new DisplayList(LIST).cmd(VTYPE, 0x000180).cmd(BASE, 0x080000)
                .cmd(VADR, VERTICES & 0xFFFFFF).cmd(PRIM, 3 << 16 | 2);
        Host.run(list, list.end(), 1);
        Check.equal(List.of(), readsOutsideTheList(), "nothing is loaded or read for a primitive too short to draw");
        saveCoreContext(CONTEXT);
        Check.hex(VERTICES + 2 * 12, Host.read32(CONTEXT + 20), "vertex address past two float vertices");
    }
}
