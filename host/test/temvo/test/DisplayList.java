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

    public DisplayList at(int address) {
        cursor = address;
        return this;
    }
}
