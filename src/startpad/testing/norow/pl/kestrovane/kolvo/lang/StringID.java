package pl.kestrovane.kolvo.lang;

/** The string table of the terminal, without its release row. */
public final class StringID {
    private StringID() {}

    public static final Object[][] StringTab = {
        {"TA_OTHER", "x"},
    };
}
