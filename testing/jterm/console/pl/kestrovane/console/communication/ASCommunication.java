package pl.kestrovane.console.communication;

/** The console's link to the launchers: the natives of libconsolelink.so and retValue. */
public class ASCommunication {
    public int retValue;

    /** Loads the library by its path (System.load: the natives bind by name). */
    public static void load(String path) {
        System.load(path);
    }

    /** The loader stub's native: loads the real library from the stub's directory. */
    public static native void link();

    public native int init(String address, String certificate, boolean check, byte[] stamp);
    public native boolean close();
    public native void closeCntx(int launcher);
    public native boolean isTerminateError();
    public native String decodeTime(int seconds);
    public native boolean testUserPassword(String password);
    public native boolean getActualLogics(Object sink, int launcher);
    public native boolean getAppDesc(Object sink, int value, int launcher);
    public native void getAppDescEnd();
    public native boolean getGroupDesc(Object sink, int value, int launcher);
    public native void getGroupDescEnd();
    public native boolean getLauncherConfig(Object sink, int launcher);
    public native boolean getLauncherInfo(Object sink, int index);
    public native boolean killLogic(int value1, int value2, int launcher);
    public native boolean sendUserMessage(String text, int value1, int value2, int launcher,
                                          int value3);
    public native boolean saveCfg(int launcher);
    public native boolean setNewPassword(String first, String second);
    public native boolean getZorvaImPort();
    public native void pendigErrorHandle(Object target);
}
