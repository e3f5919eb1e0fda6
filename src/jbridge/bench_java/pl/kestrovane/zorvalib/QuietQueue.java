package pl.kestrovane.zorvalib;

/** A queue whose handlers of the two benchmarked cases do nothing but keep a count. */
public class QuietQueue {
    public static int calls = 0;

    public void MSG_CONSTS_TYPE_get(int a, int b, int c, int d, int e, int f, int g, int h, int i,
            int j, int k, int l) {
        calls++;
    }

    public void MSG_WINDOW_TYPE_get(int flags, int a, int winPar, int b, String[] buttons,
            String[] texts, String title, int nrTime, boolean fixedFont) {
        calls++;
    }
}
