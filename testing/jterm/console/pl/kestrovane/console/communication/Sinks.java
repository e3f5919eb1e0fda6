package pl.kestrovane.console.communication;

/** Result sinks of the natives with the methods of their signatures; each call is written as
 * one line into `calls`, which the tests read. */
public final class Sinks {
    private Sinks() {}

    public static final StringBuilder calls = new StringBuilder();

    static void note(String s) {
        calls.append(s).append('\n');
    }

    public static String take() {
        String s = calls.toString();
        calls.setLength(0);
        return s;
    }

    public static class Logics {
        public void add(int v1, int v2, int v3, int v4, int v5, int v6, int v7, int v8, int v9,
                        boolean flag, String t1, String t2, String t3, String t4) {
            note("add " + v1 + " " + v2 + " " + v3 + " " + v4 + " " + v5 + " " + v6 + " " + v7
                 + " " + v8 + " " + v9 + " " + flag + " " + t1 + "|" + t2 + "|" + t3 + "|" + t4);
        }
    }

    public static class AppDesc {
        public void set(int v1, int v2, int v3, int v4, int v5, int v6, int v7, int v8, int v9,
                        int v10, int v11, int v12, int v13, boolean flag, String t1, String t2) {
            note("app " + v1 + " " + v13 + " " + flag + " " + t1 + "|" + t2);
        }
    }

    public static class GroupDesc {
        public void set(int v1, int v2, int v3, int v4, int v5, int v6, int v7, int v8, int v9,
                        int v10, int v11, int v12, int v13, int v14, String t1, String t2,
                        boolean flag) {
            note("group " + v1 + " " + v14 + " " + t1 + "|" + t2 + " " + flag);
        }
    }

    public static class Config {
        public void set(boolean flag, int v1, int v2, int v3, int v4, int v5, String t1,
                        String t2, String t3, String t4) {
            note("config " + flag + " " + v1 + " " + v2 + " " + t1 + "|" + t2 + "|" + t3 + "|"
                 + t4);
        }
    }

    public static class Info {
        public void set(String host, int port, boolean connected, boolean f1, boolean f2) {
            note("info " + host + " " + port + " " + connected + " " + f1 + " " + f2);
        }
    }

    public static class Errors {
        public void WinErrorMessage(String text) {
            note("error " + text.replace('\n', ' '));
        }
    }

    /** A sink whose method throws. */
    public static class Throwing {
        public void add(int v1, int v2, int v3, int v4, int v5, int v6, int v7, int v8, int v9,
                        boolean flag, String t1, String t2, String t3, String t4) {
            note("throwing add");
            throw new IllegalStateException("sink failed");
        }
    }
}
