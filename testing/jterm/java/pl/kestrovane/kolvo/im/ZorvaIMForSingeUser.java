package pl.kestrovane.kolvo.im;

/** The instant-messaging window's shell natives. */
public class ZorvaIMForSingeUser {
    public native boolean isShellExecute();

    public native int shellExecute(String file);
}
