package zorva.consolelink;

/**
 * The simulated launcher of the C++ test, seen from Java: its natives are registered by the
 * test program, which runs the launcher on 127.0.0.1 for the duration of a case table.
 */
public final class Launcher {
    private Launcher() {}

    /** "127.0.0.1:port" of the launcher. */
    public static native String address();

    /** "127.0.0.1:port" of a port where nothing listens. */
    public static native String unreachable();

    /** Requests of `code` are answered with `replyCode` and the payload from now on. */
    public static native void answer(int code, int replyCode, byte[] payload);

    /** Request 5 is answered with `count` logic records whose values 6 and 7 are 0xFFFF. */
    public static native void answerLogics(int count);

    /** Request 15 is answered with the status and no description. */
    public static native void answerAppDescStatus(int status);

    /** How many requests the launcher has received. */
    public static native int requests();

    /** The payload of request `index`. */
    public static native byte[] payload(int index);

    /** An int as the four little-endian bytes of a reply field. */
    public static byte[] le(int... values) {
        byte[] b = new byte[values.length * 4];
        for (int i = 0; i < values.length; ++i) {
            for (int k = 0; k < 4; ++k) {
                b[4 * i + k] = (byte) (values[i] >>> (8 * k));
            }
        }
        return b;
    }
}
