package pl.kestrovane.zorvalib;

/** The client update natives: the tools' names, the wait argument, bitness, client.sta. */
public class ClientUpdateJni {
    /** Set by loadClientStaFile: the listed set has no console launcher. */
    public static boolean downGradeBeforeO10 = false;

    public native String getZorvaCliDownName();

    public native String getZorvaCliSyncName();

    public native String getZorvaCliSyncNameW();

    public native String getZorvaJavaRunName();

    public native String getZorvaJavaRunNameW();

    public native String getZorvaCliSyncWaitPid();

    public native int getExeBits(String path);

    public static native byte[] loadClientStaFile(String directory) throws ZorvaException;
}
