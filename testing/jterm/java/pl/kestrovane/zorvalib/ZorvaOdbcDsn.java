package pl.kestrovane.zorvalib;

/** The search for the installed suite driver: findC answers through set. */
public class ZorvaOdbcDsn {
    /** What set received. */
    public static class ZorvaDriver {
        public int status = -100;
        public String name = "unset";
        public int calls = 0;
    }

    public native void findC(int selector, ZorvaDriver driver);

    public void set(ZorvaDriver driver, int status, String name) {
        driver.status = status;
        driver.name = name;
        driver.calls++;
    }

    /** findC for selector into a new driver record. */
    public ZorvaDriver find(int selector) {
        ZorvaDriver d = new ZorvaDriver();
        findC(selector, d);
        return d;
    }
}
