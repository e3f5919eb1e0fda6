package zorva.testing;

/** Loads a native library for the class loader of the test classes, so their natives bind. */
public final class NativeLoader {
    private NativeLoader() {}

    public static void load(String path) {
        System.load(path);
    }
}
