package pl.kestrovane.zorvalib;

/** The device-file natives, and an error object that records what setError got. */
public class ZorvaDevice {
    public native int DeviceFopen(String name, String mode, Object error);

    public native int DeviceFclose(int handle);

    public native int DeviceFread(int handle, byte[] buffer, int length, Object error);

    public native int DeviceFwrite(int handle, byte[] buffer, int length, Object error);

    /** What setError received, "name|detail" for an open and "name" otherwise. */
    public static class Error {
        public String last = "<none>";
        public int calls = 0;
        public boolean throwing = false;

        public void setError(String name, String detail) {
            ++calls;
            last = name + "|" + detail;
            if (throwing) {
                throw new IllegalStateException("refused");
            }
        }

        public void setError(String name) {
            ++calls;
            last = name;
        }
    }
}
