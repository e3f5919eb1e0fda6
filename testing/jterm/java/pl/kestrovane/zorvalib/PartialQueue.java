package pl.kestrovane.zorvalib;

/** A queue class that has only the first few handlers: the lookup of the rest fails. */
public class PartialQueue {
    public int h_wake_up_event_cntx = 0;

    /** Bound by the test to the library's run loop. */
    private native void _run(String address, int port, String certificate, String group,
            String application, boolean cardAuth, boolean fileAuth, boolean ldapAuth,
            boolean debug, int loginType, String loginValue, boolean useEc, int ec, boolean don,
            int word0, int word2, String asParams, boolean askUser, boolean loginMode,
            byte[] loginBlock, String menuAcronym, String menuPath, String appInitParam,
            String terminalId, String noticeRef, String serverId, boolean dnl, String language);

    public void MSG_CONSTS_TYPE_get(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7,
            int a8, int a9, int a10, int a11) {
        TestLog.add("MSG_CONSTS_TYPE_get");
    }

    public void MSG_GET_COMPUTER_NAME_TYPE_get() {
        TestLog.add("MSG_GET_COMPUTER_NAME_TYPE_get");
    }

    public void MSG_PUMP_MESSAGES_TYPE_get() {
        TestLog.add("MSG_PUMP_MESSAGES_TYPE_get");
    }

    public void MSG_APP_INFO_TYPE_get() {
        TestLog.add("MSG_APP_INFO_TYPE_get");
    }
}
