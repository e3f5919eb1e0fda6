package pl.kestrovane.kolvo.report;

/** Raw printing of ready-made printer data. */
public class Printers {
    public native boolean dprint(byte[] data, byte[] printer, byte[] documentName);
}
