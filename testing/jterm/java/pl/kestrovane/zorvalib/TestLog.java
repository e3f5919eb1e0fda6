package pl.kestrovane.zorvalib;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeSet;

/**
 * What the test doubles were called with, in order: one entry a call, its fields joined with
 * '|' (the method's name, each argument with its line breaks written as backslash-n, the calling
 * thread's name last).  The C++ tests read it through JNI and wait on it for the entries they
 * need.
 */
public final class TestLog {
    private static final List<String> entries = new ArrayList<>();

    private TestLog() {
    }

    public static void add(String method, Object... arguments) {
        StringBuilder b = new StringBuilder(method);
        for (Object a : arguments) {
            b.append('|').append(String.valueOf(a).replace("\n", "\\n"));
        }
        b.append('|').append(Thread.currentThread().getName());
        synchronized (entries) {
            entries.add(b.toString());
            entries.notifyAll();
        }
    }

    /** An array argument element by element ("[1, 2]"; "null" for no array). */
    public static String array(Object a) {
        if (a instanceof int[]) {
            return Arrays.toString((int[]) a);
        } else if (a instanceof long[]) {
            return Arrays.toString((long[]) a);
        } else if (a instanceof double[]) {
            return Arrays.toString((double[]) a);
        } else if (a instanceof byte[]) {
            return Arrays.toString((byte[]) a);
        } else if (a instanceof boolean[]) {
            return Arrays.toString((boolean[]) a);
        } else if (a instanceof Object[]) {
            return Arrays.toString((Object[]) a);
        }
        return String.valueOf(a);
    }

    /** The entries so far, one a line; the log is emptied. */
    public static String take() {
        synchronized (entries) {
            String all = String.join("\n", entries);
            entries.clear();
            return all;
        }
    }

    /** Waits until `count` entries start with `prefix`, at most `millis`; whether they came. */
    public static boolean await(String prefix, int count, long millis) throws InterruptedException {
        long end = System.nanoTime() + millis * 1_000_000L;
        synchronized (entries) {
            while (countOf(prefix) < count) {
                long left = (end - System.nanoTime()) / 1_000_000L;
                if (left <= 0) {
                    return false;
                }
                entries.wait(left);
            }
            return true;
        }
    }

    private static int countOf(String prefix) {
        int n = 0;
        for (String e : entries) {
            if (e.startsWith(prefix)) {
                ++n;
            }
        }
        return n;
    }

    /** The names of every live thread the JVM knows, sorted, one a line. */
    public static String threadNames() {
        TreeSet<String> names = new TreeSet<>();
        for (Map.Entry<Thread, StackTraceElement[]> e : Thread.getAllStackTraces().entrySet()) {
            names.add(e.getKey().getName());
        }
        return String.join("\n", names);
    }
}
