package zorva.testing;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.Comparator;
import java.util.Objects;

/**
 * The base of a Java test class: its public no-argument methods named test... are the cases,
 * run in name order on a fresh instance each; a case fails when it throws.  runAll gives the
 * closing line "N passed, N failed" that the C++ runner reads, and writes each failure to
 * standard error.
 */
public abstract class JavaTestCase {
    protected static void check(boolean condition, String what) {
        if (!condition) {
            throw new AssertionError(what);
        }
    }

    protected static void checkEquals(Object expected, Object actual, String what) {
        if (!Objects.equals(expected, actual)) {
            throw new AssertionError(what + ": expected <" + expected + "> but was <" + actual + ">");
        }
    }

    protected static void checkEquals(long expected, long actual, String what) {
        if (expected != actual) {
            throw new AssertionError(what + ": expected <" + expected + "> but was <" + actual + ">");
        }
    }

    /** A block of a case that must throw. */
    public interface Block {
        void run() throws Throwable;
    }

    protected static <T extends Throwable> T checkThrows(Class<T> type, Block block, String what) {
        try {
            block.run();
        } catch (Throwable t) {
            if (type.isInstance(t)) {
                return type.cast(t);
            }
            throw new AssertionError(what + ": threw " + t, t);
        }
        throw new AssertionError(what + ": threw nothing");
    }

    public static String runAll(String className) {
        int passed = 0;
        int failed = 0;
        Class<?> cls;
        try {
            cls = Class.forName(className);
        } catch (ClassNotFoundException e) {
            System.err.println(className + ": " + e);
            return "0 passed, 1 failed";
        }
        Method[] methods = cls.getMethods();
        Arrays.sort(methods, Comparator.comparing(Method::getName));
        for (Method m : methods) {
            if (!m.getName().startsWith("test") || m.getParameterCount() != 0
                    || Modifier.isStatic(m.getModifiers())) {
                continue;
            }
            try {
                m.invoke(cls.getDeclaredConstructor().newInstance());
                ++passed;
            } catch (InvocationTargetException e) {
                ++failed;
                System.err.println(className + "." + m.getName() + " failed:");
                e.getCause().printStackTrace();
            } catch (ReflectiveOperationException e) {
                ++failed;
                System.err.println(className + "." + m.getName() + " could not run: " + e);
            }
        }
        return passed + " passed, " + failed + " failed";
    }
}
