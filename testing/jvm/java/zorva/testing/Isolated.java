package zorva.testing;

import java.io.File;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;

/**
 * Loads a class from a jar of its own, by a loader whose parent is the boot loader, so that the
 * class and the classes it names (a second class of a name the class path also holds) come from
 * that jar alone.
 */
public final class Isolated {
    private Isolated() {
    }

    public static Class<?> load(String jar, String className)
            throws MalformedURLException, ClassNotFoundException {
        @SuppressWarnings("resource") // kept for the life of the classes it loaded
        URLClassLoader loader = new URLClassLoader(new URL[] {new File(jar).toURI().toURL()}, null);
        return Class.forName(className, true, loader);
    }
}
