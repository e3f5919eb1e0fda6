package pl.kestrovane.kolvo.lang;

/** The string table of the terminal, with its release row. */
public final class StringID {
    private StringID() {}

    public static final Object[][] StringTab = {
        {"TA_SHORT"},
        {"TA_OTHER", "x"},
        {"TA_CLIENT_VERSION_TXT", "20.31"},
    };
}
