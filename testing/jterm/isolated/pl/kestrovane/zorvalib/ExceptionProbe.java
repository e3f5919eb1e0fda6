package pl.kestrovane.zorvalib;

/** Loaded apart with the ZorvaException beside it; its native is registered by the test. */
public class ExceptionProbe {
    public static native void raise(int code);

    /** Runs the native and gives what it threw ("" for nothing). */
    public static String run(int code) {
        try {
            raise(code);
            return "";
        } catch (Throwable t) {
            return t.getClass().getName() + ": " + t.getMessage();
        }
    }
}
