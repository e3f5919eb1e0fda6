package pl.kestrovane.zorvalib;

/**
 * The Java terminal's queue class as the tests need it: the natives of libwirelink.so, and the
 * callbacks the network thread reaches, each recording its call in TestLog.  Scripted answers
 * are static fields the C++ test sets.
 */
public class ConstZorvaQueue extends AbstractZorvaQueue {
    /** What on_wait_func returns. */
    public static volatile int waitResult = 0;
    /** Whether on_change_net_error calls back into the library (reenterLibrary). */
    public static volatile boolean reenterOnNetError = false;

    public static native void init(Class<?> admClass);

    /** A test native, registered by the C++ test binary: work on the library's locks. */
    static native int reenterLibrary();

    public static void loadLibrary(String path) {
        System.load(path);
    }

    public static void on_adm_message(String text, boolean setError) {
        TestLog.add("on_adm_message", text, setError);
    }

    public void on_change_net_state(boolean closed, boolean ssl) {
        TestLog.add("on_change_net_state", closed, ssl);
    }

    public void on_change_net_error(int code) {
        TestLog.add("on_change_net_error", code);
        if (reenterOnNetError) {
            TestLog.add("reentered", reenterLibrary());
        }
    }

    public int on_wait_func(int kind) {
        TestLog.add("on_wait_func", kind);
        return waitResult;
    }

    /** What MSG_ACK_TYPE_get throws after recording its call; null: nothing. */
    public static volatile RuntimeException ackThrows = null;

    @Override
    public void MSG_ACK_TYPE_get() {
        super.MSG_ACK_TYPE_get();
        RuntimeException e = ackThrows;
        if (e != null) {
            throw e;
        }
    }

    // Handlers of the dispatcher's own test cases (a table of the test's), beside the generated
    // ones.

    public void MSG_GRP_WND_TAB_ICON_TYPE_get(int a0, int a1, int type, int a3, int a4, int a5,
            byte[] buf) {
        TestLog.add("MSG_GRP_WND_TAB_ICON_TYPE_get", a0, a1, type, a3, a4, a5, TestLog.array(buf));
    }

    public void MSG_TEST_RET_TYPE_ret(Object ctx, int value, String[] texts, int[] kinds,
            boolean[] flags) {
        TestLog.add("MSG_TEST_RET_TYPE_ret", ctx, value, TestLog.array(texts), TestLog.array(kinds),
                TestLog.array(flags));
    }
}
