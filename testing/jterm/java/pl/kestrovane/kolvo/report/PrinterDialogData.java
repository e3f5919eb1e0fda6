package pl.kestrovane.kolvo.report;

/** The print dialog's data: whether the printer's own set-up is landscape. */
public class PrinterDialogData {
    public int mPrintPaperSize = 0;

    public native boolean isHardLandscape(Object unused, long context, long mode, long names);
}
