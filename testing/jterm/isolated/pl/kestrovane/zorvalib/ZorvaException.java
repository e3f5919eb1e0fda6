package pl.kestrovane.zorvalib;

/** A ZorvaException of an older Java program: without the field zorvaCode. */
public class ZorvaException extends Exception {
    private static final long serialVersionUID = 1L;

    public ZorvaException(String message) {
        super(message);
    }
}
