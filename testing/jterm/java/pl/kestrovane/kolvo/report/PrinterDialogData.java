package pl.kestrovane.kolvo.report;

/** The print dialog's data: whether the printer's own set-up is landscape, and the paper. */
public class PrinterDialogData {
    public int mPrintPaperSize = 0;

    public native boolean isHardLandscape(Object unused, long context, long mode, long names);

    public native void validatePaper(Object dialog, long context, long mode, long names,
            Object source, Object target);
}
