package zorva.testing;

/** The harness's own test class: two cases pass, one fails. */
public class SampleCase extends JavaTestCase {
    public void testEqualTexts() {
        checkEquals("a" + "b", "ab", "joined");
    }

    public void testThrows() {
        IllegalStateException e = checkThrows(IllegalStateException.class, () -> {
            throw new IllegalStateException("x");
        }, "the block");
        checkEquals("x", e.getMessage(), "its message");
    }

    public void testFails() {
        checkEquals(1, 2, "one and two");
    }
}
