package temvo.host;

import temvo.graphics.RE.externalge.NativeCallbacks;

/**
 * Writes a display list, and the through-mode vertices its primitives draw, into emulated memory. A vertex is 16
 * bytes: 16-bit u, v, then an 8-8-8-8 colour, then 16-bit x, y, z.
 */
public final class ListWriter {
    private final int list;
    private final int vertices;
    private int at;
    private int vertexCount;
    private int drawn;

    /** A list at one address, its vertices at another (both in the 0x08000000 block that BASE selects). */
    public ListWriter(int list, int vertices) {
        this.list = list;
        this.vertices = vertices;
        at = list;
    }

    public int address() {
        return list;
    }

    /** The address of the next word: the stall address for what is written so far. */
    public int end() {
        return at;
    }

    public void command(int command, int parameter) {
        NativeCallbacks.memory.putInt(at & 0x3FFFFFFF, (command << 24) | (parameter & 0xFFFFFF));
        at += 4;
    }

    public void vertex(int u, int v, int color, int x, int y) {
        int address = (vertices & 0x3FFFFFFF) + 16 * vertexCount++;
        NativeCallbacks.memory.putShort(address, (short) u);
        NativeCallbacks.memory.putShort(address + 2, (short) v);
        NativeCallbacks.memory.putInt(address + 4, color);
        NativeCallbacks.memory.putShort(address + 8, (short) x);
        NativeCallbacks.memory.putShort(address + 10, (short) y);
        NativeCallbacks.memory.putShort(address + 12, (short) 0);
    }

    /** Draws the vertices written since the last draw as primitives of a type. */
    public void prim(int type) {
        command(0x01, (vertices + 16 * drawn) & 0xFFFFFF);  // VADR
        command(0x04, type << 16 | (vertexCount - drawn));  // PRIM
        drawn = vertexCount;
    }

    /** Clears colour, stencil and depth from (0, 0) to (width, height), the colour and alpha to color. */
    public void clear(int color, int width, int height) {
        command(0xD3, 0x701);                             // CMODE: clear colour, stencil and depth
        vertex(0, 0, color, 0, 0);
        vertex(0, 0, color, width, height);
        prim(6);
        command(0xD3, 0);
    }

    /**
     * A screen of width x height pixels for through-mode drawing: region and scissor, an 8-8-8-8 frame buffer and a
     * depth buffer of bufferWidth pixels a row, the vertex type above, texture coordinates from the vertices, and
     * whatever an earlier list left on (lighting, culling, fog, dithering, blending, the tests, logical operation,
     * pixel masks) off.
     */
    public void throughScreen(int frame, int depth, int width, int height, int bufferWidth) {
        command(0x10, 0x080000);                          // BASE
        command(0x15, 0);                                 // REGION1
        command(0x16, (height - 1) << 10 | (width - 1));  // REGION2
        command(0xD4, 0);                                 // SCISSOR1
        command(0xD5, (height - 1) << 10 | (width - 1));  // SCISSOR2
        command(0x9C, frame & 0xFFFFFF);                  // FBP
        command(0x9D, bufferWidth);                       // FBW
        command(0xD2, 3);                                 // FPF 8-8-8-8
        command(0x9E, depth & 0xFFFFFF);                  // ZBP
        command(0x9F, bufferWidth);                       // ZBW
        command(0x12, 0x80011E);                          // VTYPE: through, 16-bit uv and position, 8-8-8-8 colour
        for (int enable : new int[] {0x17, 0x1D, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x27, 0x28}) {
            command(enable, 0);
        }
        command(0xC0, 0);                                 // TMAP: texture coordinates from the vertices
        command(0xE8, 0);                                 // PMSK1
        command(0xE9, 0);                                 // PMSK2
    }
}
