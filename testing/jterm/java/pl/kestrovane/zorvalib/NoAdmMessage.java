package pl.kestrovane.zorvalib;

/** A class that init refuses: it has no on_adm_message. */
public class NoAdmMessage {
    public static void on_adm_message(String text) {
        TestLog.add("wrong on_adm_message", text);
    }
}
