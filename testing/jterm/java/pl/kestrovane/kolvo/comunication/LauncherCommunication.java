package pl.kestrovane.kolvo.comunication;

/** The terminal's own requests to the launcher, bound to the natives of libwirelink.so. */
public final class LauncherCommunication {
    private LauncherCommunication() {}

    public static native void TRLN_TERM_BROKEN(boolean key, boolean longKind, String text,
            int launcherId, int logicId, int logicNum, String address, String port,
            byte[] certificate, int certificateSize);

    public static native void TRLN_ESC_PRESSED(int key, int kind, String text, int launcherId,
            int logicId, int logicNum, String address, String port, byte[] certificate,
            int certificateSize);

    public static native void TRLN_DUMP_GROUP_TO_FILE(String filePath, String format,
            String groupName);
}
