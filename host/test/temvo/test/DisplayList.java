package temvo.test;

/** Writes GE command words into emulated memory. */
public final class DisplayList {
    private final int start;
    private int cursor;

    public DisplayList(int address) {
        start = address;
        cursor = address;
    }

    public int address() {
        return start;
    }

    /** The address of the next word to be written. */
    public int end() {
        return cursor;
    }

    public DisplayList cmd(int command, int parameter) {
        Host.write32(cursor, (command << 24) | (parameter & 0xFFFFFF));
        cursor += 4;
        return this;
    }

    /** A command whose parameter is a float: its top 24 bits. */
    public DisplayList floatCmd(int command, float value) {
        return cmd(command, Float.floatToRawIntBits(value) >>> 8);
    }

    /**
     * Whole-screen region and scissor starts, and every per-pixel test, blend, mask and clear off: the engine keeps
     * such state from the lists of earlier tests.
     */
    public DisplayList plainDrawing() {
        // REGION1, SCISSOR1; LTE, TME, FGE, DTE, ABE, ATE, ZTE, STE, CTE, LOE; CLEAR, PMSK1, PMSK2.
        for (int command : new int[] {0x15, 0xD4, 0x17, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x27, 0x28, 0xD3,
                0xE8, 0xE9}) {
            cmd(command, 0);
        }
        return this;
    }

    public DisplayList at(int address) {
        cursor = address;
        return this;
    }
}
