package pl.kestrovane.zorvalib;

/** The identity value of the operating system's user name. */
public class OsUserCrc {
    public static native int GetOsUserCrc();
}
