package pl.kestrovane.kolvo.report;

/** The report view's printer natives. */
public class ReportViewCntx {
    public native int getPrinterStatus(String printer);

    public native boolean clearPrinterStatus(String printer);

    public native String printAsLpcmd(byte[] control, int copies, String printer, String file);
}
