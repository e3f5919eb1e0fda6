package pl.kestrovane.console.communication;

/** The console's natives of the update road. */
public class ConsoleUpdateJni {
    public static boolean downGradeBeforeO10;

    public static native String getZorvaCliDownName();
    public static native String getZorvaCliSyncName();
    public static native String getZorvaCliSyncNameW();
    public static native String getZorvaJavaRunName();
    public static native String getZorvaJavaRunNameW();
    public static native String getZorvaCliSyncWaitPid();
    public static native byte[] loadClientStaFile(String directory) throws ZorvaException;
}
