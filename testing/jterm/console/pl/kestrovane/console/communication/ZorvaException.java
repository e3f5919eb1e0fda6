package pl.kestrovane.console.communication;

/** The console's exception of the natives: its message and the code of the failure. */
public class ZorvaException extends Exception {
    private static final long serialVersionUID = 1L;

    public int zorvaCode;

    public ZorvaException(String message) {
        super(message);
    }
}
