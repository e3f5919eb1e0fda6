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

    // The run loop and its natives.

    /** The run loop's wake event while _run runs, 0 otherwise (read by wake_up). */
    public int h_wake_up_event_cntx = 0;

    private native void _run(String address, int port, String certificate, String group,
            String application, boolean cardAuth, boolean fileAuth, boolean ldapAuth,
            boolean debug, int loginType, String loginValue, boolean useEc, int ec, boolean don,
            int word0, int word2, String asParams, boolean askUser, boolean loginMode,
            byte[] loginBlock, String menuAcronym, String menuPath, String appInitParam,
            String terminalId, String noticeRef, String serverId, boolean dnl, String language);

    public native void send(boolean stop);

    // The shell and command natives (run-loop thread only).
    public native boolean isShellExecute();

    public native boolean isCommandExec();

    public native int shellExecute(String file, int type, Object thread, Object choice,
            int seconds, boolean ask, int verb);

    public native int commandExec(String cmd, boolean wait, Object thread, String pathAdd);

    /** The choice object of shellExecute: answers as scripted, recording each question. */
    public static class Choice {
        /** How many questions (of any kind) are answered true before the answers turn false. */
        public int trueAnswers = 0;
        public final java.util.List<String> asked = new java.util.ArrayList<>();

        public boolean getUserSysExecRunChoice(boolean edit, boolean running) {
            asked.add(edit + "|" + running + "|" + System.currentTimeMillis());
            return asked.size() <= trueAnswers;
        }
    }

    /** A thread object whose isInterrupted answers as set. */
    public static class Interruptible {
        public volatile boolean interrupted = false;

        public boolean isInterrupted() {
            return interrupted;
        }
    }


    public native void wake_up();

    public native boolean have_token();

    /** Test natives, registered by the C++ test binary: queue or call a message given as bytes. */
    static native void putTestMessage(byte[] message);

    static native void callTestMessage(byte[] message, Object context);

    /** A test native: the run loop's count of calls waiting for their reply. */
    static native int pendingReplies();

    /** The inner call MSG_LOG_NEED_ACK_TYPE_get makes when set (a nested call). */
    public static volatile byte[] nestedCallMessage = null;

    @Override
    public void MSG_LOG_NEED_ACK_TYPE_get() {
        super.MSG_LOG_NEED_ACK_TYPE_get();
        byte[] inner = nestedCallMessage;
        if (inner != null) {
            nestedCallMessage = null;
            TestLog.add("pending", pendingReplies());
            callTestMessage(inner, "inner");
            TestLog.add("pending", pendingReplies());
        }
        Object[][] natives = nestedNativeCalls;
        if (natives != null) {
            nestedNativeCalls = null;
            callNatives(natives);
        }
    }

    /** What the handlers of the call's reply and of MSG_EMPTY put when set (put while a call
     *  serves its last batch). */
    public static volatile byte[] replyPutMessage = null;
    public static volatile byte[] requestPutMessage = null;

    @Override
    public void MSG_ZORVA_EXCEPTION_RET_TYPE_ret(Object ctx) {
        super.MSG_ZORVA_EXCEPTION_RET_TYPE_ret(ctx);
        if (replyPutMessage != null) {
            putTestMessage(replyPutMessage);
        }
    }

    @Override
    public void MSG_EMPTY_TYPE_get() {
        super.MSG_EMPTY_TYPE_get();
        if (requestPutMessage != null) {
            putTestMessage(requestPutMessage);
        }
    }

    /** The natives MSG_LOG_NEED_ACK_TYPE_get calls when set (calls inside a call). */
    public static volatile Object[][] nestedNativeCalls = null;

    /** The terminal file the file handlers serve (null: they only record their calls). */
    public static volatile byte[] terminalFile = null;

    @Override
    public void MSG_WIRELINK_FOPEN_TYPE_get(String name, String mode, boolean realName) {
        super.MSG_WIRELINK_FOPEN_TYPE_get(name, mode, realName);
        if (terminalFile != null) {
            MSG_WIRELINK_FOPEN_RET_TYPE_put(0, 7, "", "", name);
        }
    }

    /** Answers a read with the file's bytes in pieces, each as many as the message takes. */
    @Override
    public void MSG_WIRELINK_FREAD_TYPE_get(int handle, int count, boolean binary) {
        super.MSG_WIRELINK_FREAD_TYPE_get(handle, count, binary);
        byte[] file = terminalFile;
        if (file == null) {
            return;
        }
        byte[] part = java.util.Arrays.copyOf(file, Math.min(count, file.length));
        int at = 0;
        int[] taken = {0};
        while (at < part.length) {
            taken[0] = -1;
            MSG_WIRELINK_FREAD_DATA_TYPE_put(0, handle, taken, at, part);
            TestLog.add("piece", at, taken[0]);
            at += taken[0];
        }
        MSG_WIRELINK_FREAD_RET_TYPE_put(0, at, "");
    }

    /** Whether MSG_CTRL_EXE is answered with MSG_CTRL_EXE_RET (the method name and "()"). */
    public static volatile boolean answerCtrlExe = false;

    @Override
    public void MSG_CTRL_EXE_TYPE_get(String winId, String ctrlAcr, String method, boolean isCall) {
        super.MSG_CTRL_EXE_TYPE_get(winId, ctrlAcr, method, isCall);
        if (answerCtrlExe) {
            MSG_CTRL_EXE_RET_TYPE_put(0, 2.5, 1, 0, 3, new int[] {-1, 0}, method + "()", false);
        }
    }

    /** The variable tree path a refresh sends (null: the handler only records its call). */
    public static volatile int[] varTreeTab = null;

    /**
     * Answers a refresh of the variable tree by sending all of varTreeTab, a window a call,
     * each call starting where the count written back by the one before ends.
     */
    @Override
    public void MSG_TRACE_VAR_TREE_REFRESH_TYPE_get() {
        super.MSG_TRACE_VAR_TREE_REFRESH_TYPE_get();
        int[] tab = varTreeTab;
        if (tab == null) {
            return;
        }
        int at = 0;
        int[] sent = {0};
        while (at < tab.length) {
            sent[0] = -1;
            MSG_TRACE_VAR_TREE_GET_SUBITEMS_TYPE_call("window", 0, 1, 2, 3, sent, at, tab);
            TestLog.add("window", at, sent[0]);
            at += sent[0];
        }
    }

    /** The body an HTTP GET answers with (null: the handler only records its call). */
    public static volatile byte[] inetData = null;

    /** Answers a GET with the body in data messages, each as long as fits, then the reply. */
    @Override
    public void MSG_INET_HTTP_GET_TYPE_get(int a0, int a1, int a2, int a3, int a4, int a5,
            int a6, int a7, int a8, boolean auth, boolean noProgress, boolean toFile,
            boolean isTimeout, boolean isConnectTimeout, boolean isSSLVerifyPeer,
            boolean isFtpOptsUtf8, boolean isSSLCert, boolean isSSLKey, boolean isSSLPasswd) {
        super.MSG_INET_HTTP_GET_TYPE_get(a0, a1, a2, a3, a4, a5, a6, a7, a8, auth, noProgress,
                toFile, isTimeout, isConnectTimeout, isSSLVerifyPeer, isFtpOptsUtf8, isSSLCert,
                isSSLKey, isSSLPasswd);
        byte[] data = inetData;
        if (data == null) {
            return;
        }
        int at = 0;
        int[] taken = {0};
        while (at < data.length) {
            taken[0] = -1;
            MSG_INET_DATA_DATA_TYPE_put(0, data.length, taken, at, data);
            TestLog.add("piece", at, taken[0]);
            at += taken[0];
        }
        MSG_INET_HTTP_GET_RET_TYPE_put(0, data.length, 200);
    }

    /** The file that before_wait_messages action 11 sends to the logic in copy pieces. */
    public static volatile byte[] copyToLogic = null;

    /** Sends a file in MSG_FILE_COPY_DATA2 pieces, each as long as fits, from where the last ended. */
    void sendFileInPieces(byte[] file) {
        int at = 0;
        int[] taken = {0};
        while (at < file.length) {
            taken[0] = -1;
            MSG_FILE_COPY_DATA2_TYPE_put(0, 3, taken, at, file);
            TestLog.add("piece", at, taken[0]);
            at += taken[0];
        }
    }

    /** The text that before_wait_messages action 12 reports with MSG_INET_ERROR calls. */
    public static volatile String inetErrorLocation = null;

    /** Reports a location in as many calls as it needs, each going on at the position reached. */
    void reportInetErrorInPieces(String location) {
        int[] counts = {-1, 0};
        int chars = 0;
        while (chars < location.length()) {
            counts[0] = -1;
            MSG_INET_ERROR_TYPE_call("piece " + counts[1], 0, 404, 7, counts, location);
            TestLog.add("piece", counts[0], counts[1]);
            chars += counts[0];
        }
    }

    @Override
    public void MSG_CLOSE_SYSTEM_RET_TYPE_ret(Object ctx) {
        super.MSG_CLOSE_SYSTEM_RET_TYPE_ret(ctx);
        if (current == this) {
            TestLog.add("pending", pendingReplies());
        }
    }

    /**
     * What before_wait_messages does, one entry a call (the last one repeats): 0 send(false),
     * 1 put the test message and send(true), 2 throw ZorvaException 765, 3 throw a
     * RuntimeException, 4 put the test message and send(false), 5 put the test message
     * (FLAG_MULTI_PROC) and send(false), 6 call the call message, 7 put the test message twice and
     * call the call message, then send(false); 9 the native calls and send(false); 10 the native
     * calls on another thread; 11 copyToLogic in pieces and send(false); 12 inetErrorLocation in
     * calls and send(false).
     */
    public static volatile int[] beforeWaitScript = {0};
    /** The object in _run, for the test natives. */
    public static volatile ConstZorvaQueue current = null;
    private static int beforeWaitCalls = 0;
    public static volatile byte[] testMessage = null;
    public static volatile byte[] callMessage = null;
    /** What on_wake_up does on its first call: 0 nothing, 1 call the call message. */
    public static volatile int wakeUpAction = 0;
    /** The code of a ZorvaException that MSG_ACK_TYPE_get throws; 0: none. */
    public static volatile int ackZorvaCode = 0;

    public static void resetScript() {
        nestedCallMessage = null;
        nestedNativeCalls = null;
        replyPutMessage = null;
        requestPutMessage = null;
        beforeWaitScript = new int[] {0};
        beforeWaitCalls = 0;
        wakeUpAction = 0;
        ackZorvaCode = 0;
        ackThrows = null;
        terminalFile = null;
        inetData = null;
        copyToLogic = null;
        inetErrorLocation = null;
        answerCtrlExe = false;
    }

    public void on_wake_up(int number) {
        TestLog.add("on_wake_up", number);
        if (wakeUpAction == 1) {
            wakeUpAction = 0;
            callTestMessage(callMessage, "wake");
        }
    }

    public void before_wait_messages() {
        TestLog.add("before_wait_messages", have_token());
        int[] script = beforeWaitScript;
        int action = script[Math.min(beforeWaitCalls++, script.length - 1)];
        switch (action) {
        case 1:
            putTestMessage(testMessage);
            send(true);
            break;
        case 2:
            sneaky(new ZorvaException("close", 765));
            break;
        case 3:
            throw new RuntimeException("boom");
        case 4:
            putTestMessage(testMessage);
            send(false);
            break;
        case 5:
            putTestMessage(testMessage);
            send(false);
            break;
        case 6:
            callTestMessage(callMessage, "ctx");
            TestLog.add("call returned");
            break;
        case 8:
            TestLog.add("pending", pendingReplies());
            callTestMessage(callMessage, "outer");
            TestLog.add("pending", pendingReplies());
            send(false);
            break;
        case 9:
            callNatives(nativeCalls);
            send(false);
            break;
        case 10: {
            Thread other = new Thread(() -> callNatives(nativeCalls), "other");
            other.start();
            try {
                other.join();
            } catch (InterruptedException e) {
                throw new RuntimeException(e);
            }
            send(false);
            break;
        }
        case 11:
            sendFileInPieces(copyToLogic);
            send(false);
            break;
        case 12:
            reportInetErrorInPieces(inetErrorLocation);
            send(false);
            break;
        case 7:
            putTestMessage(testMessage);
            putTestMessage(testMessage);
            callTestMessage(callMessage, "ctx");
            TestLog.add("call returned");
            send(false);
            break;
        default:
            send(false);
            break;
        }
    }

    /**
     * The natives that before_wait_messages calls in actions 9 and 10, one entry a call: the
     * native's name (of the queue or of the launcher communication class), then its arguments
     * (boxed); what each throws is logged as "threw", an int
     * array argument after a call that returned as "counts".
     */
    public static volatile Object[][] nativeCalls = {};

    void callNatives(Object[][] calls) {
        for (Object[] call : calls) {
            java.lang.reflect.Method target = null;
            for (Class<?> k : new Class<?>[] {AbstractZorvaQueue.class,
                     pl.kestrovane.kolvo.comunication.LauncherCommunication.class}) {
                for (java.lang.reflect.Method m : k.getDeclaredMethods()) {
                    if (m.getName().equals(call[0])) {
                        target = m;
                    }
                }
            }
            try {
                target.invoke(this, java.util.Arrays.copyOfRange(call, 1, call.length));
                for (int i = 1; i < call.length; i++) {
                    if (call[i] instanceof int[]) {
                        TestLog.add("counts", TestLog.array(call[i]));
                    }
                }
                TestLog.add("called", call[0]);
            } catch (java.lang.reflect.InvocationTargetException e) {
                Throwable t = e.getCause();
                int code = t instanceof ZorvaException ? ((ZorvaException) t).getZorvaCode() : 0;
                TestLog.add("threw", call[0], code, String.valueOf(t.getMessage()).replace("\n", "\\n"));
            } catch (IllegalAccessException e) {
                throw new RuntimeException(e);
            }
        }
    }

    @SuppressWarnings("unchecked")
    static <E extends Throwable> void sneaky(Throwable t) throws E {
        throw (E) t;
    }

    /** A test native, registered by the C++ test binary: work on the library's locks. */
    static native int reenterLibrary();

    /** The loader stub's native: loads the real library from the stub's directory. */
    public static native void link();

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

    // The login's dialog methods, with scripted answers, and its result setters.

    public static volatile String groupAnswer = null;
    public static volatile int applChoice = 0;
    public static volatile int groupAndApplChoice = 0;
    public static volatile String selectedGroup = null;
    public static volatile String selectedApp = null;

    public String get_group() {
        TestLog.add("get_group");
        return groupAnswer;
    }

    public int choice_appl(String group, String title, String[] names, String[] texts186,
            boolean[] hidden, String[] texts31, String[] texts62, String[] texts93,
            String[] texts124, String[] texts155) {
        TestLog.add("choice_appl", group, title, TestLog.array(names), TestLog.array(texts186),
                TestLog.array(hidden), TestLog.array(texts31), TestLog.array(texts62),
                TestLog.array(texts93), TestLog.array(texts124), TestLog.array(texts155));
        return applChoice;
    }

    public int choice_group_and_appl() {
        TestLog.add("choice_group_and_appl");
        return groupAndApplChoice;
    }

    public void add_group_to_dial(String name, String text, boolean hidden) {
        TestLog.add("add_group_to_dial", name, text, hidden);
    }

    public void add_app_to_dial(String name, String text186, boolean hidden, String text31,
            String text62, String text93, String text124, String text155) {
        TestLog.add("add_app_to_dial", name, text186, hidden, text31, text62, text93, text124,
                text155);
    }

    public void init_group_to_dial() {
        TestLog.add("init_group_to_dial");
    }

    public String get_selected_group() {
        TestLog.add("get_selected_group");
        return selectedGroup;
    }

    public String get_selected_app() {
        TestLog.add("get_selected_app");
        return selectedApp;
    }

    public void setLoginGroupName(String v) {
        TestLog.add("setLoginGroupName", v);
    }

    public void setLoginAppName(String v) {
        TestLog.add("setLoginAppName", v);
    }

    public void setClusterAppName(String v) {
        TestLog.add("setClusterAppName", v);
    }

    public void setLauncherAddress(String v) {
        TestLog.add("setLauncherAddress", v);
    }

    public void setLauncherPort(String v) {
        TestLog.add("setLauncherPort", v);
    }

    public void setLauncherId(int v) {
        TestLog.add("setLauncherId", v);
    }

    public void setLogicId(int v) {
        TestLog.add("setLogicId", v);
    }

    public void setLogicNum(int v) {
        TestLog.add("setLogicNum", v);
    }

    public void setLoginIMServerPort(int v) {
        TestLog.add("setLoginIMServerPort", v);
    }

    public void setCertificateSize(int v) {
        TestLog.add("setCertificateSize", v);
    }

    public void setCertificateDER(byte[] v) {
        TestLog.add("setCertificateDER", TestLog.array(v));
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
        if (ackZorvaCode != 0) {
            sneaky(new ZorvaException("from the handler", ackZorvaCode));
        }
    }

    // Handlers of the dispatcher's own test cases (a table of the test's), beside the generated
    // ones.


    public void MSG_TEST_RET_TYPE_ret(Object ctx, int value, String[] texts, int[] kinds,
            boolean[] flags) {
        TestLog.add("MSG_TEST_RET_TYPE_ret", ctx, value, TestLog.array(texts), TestLog.array(kinds),
                TestLog.array(flags));
    }
}
