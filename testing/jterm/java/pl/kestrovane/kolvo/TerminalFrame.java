package pl.kestrovane.kolvo;

/** The terminal's frame: its native that brings a window to the front. */
public class TerminalFrame {
    public native void forceForegroundWindow(long window);
}
