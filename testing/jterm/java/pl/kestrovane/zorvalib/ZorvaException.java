package pl.kestrovane.zorvalib;

/** The exception of the natives: its message and the code of the failure. */
public class ZorvaException extends Exception {
    private static final long serialVersionUID = 1L;

    public int zorvaCode;

    public ZorvaException(String message) {
        super(message);
    }

    public ZorvaException(String message, int code) {
        super(message);
        zorvaCode = code;
    }

    public int getZorvaCode() {
        return zorvaCode;
    }
}
