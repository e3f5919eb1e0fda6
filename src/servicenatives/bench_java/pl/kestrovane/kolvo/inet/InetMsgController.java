package pl.kestrovane.kolvo.inet;

/**
 * The transfer controller of the benchmark: the download native and a sink that keeps only a
 * byte count, so that what is measured is the transfer and the per-chunk Java call.
 */
public class InetMsgController {
    public native int j_http_get(String base, String proxy, String user, String pass,
            String piece2, String piece3, String ca, String cert, String key, String keyPass,
            String[] headers, int trace, int auth, int timeout, int connectTimeout,
            int verifyPeer, int ftpUtf8, boolean useCredentials, boolean noProgress,
            boolean toFile, boolean applyTimeout, boolean applyConnectTimeout,
            boolean applyVerifyPeer, boolean applyFtpUtf8, boolean useCert, boolean useKey,
            boolean useKeyPass);

    public native int j_init_curl();

    /** Loads the natives' library for this class loader. */
    public static void load(String library) {
        System.load(library);
    }

    public long received = 0;

    public int trace_callback(int kind, byte[] data, int level) {
        return 0;
    }

    public int write_header_callback(byte[] data) {
        return data.length;
    }

    public int write_data_callback(byte[] data) {
        received += data.length;
        return data.length;
    }

    public int progress_callback(long dlTotal, long dlNow, long ulTotal, long ulNow) {
        return 0;
    }

    public int read_data_callback(byte[] data) {
        return 0;
    }

    public int error_callback(int code, int check, String address) {
        return 0;
    }

    /** One GET of the address; the HTTP status, 0 on failure. */
    public int get(String url) {
        received = 0;
        return j_http_get(url, null, null, null, null, null, null, null, null, null, null, -1,
                0, 60, 10, 1, 0, false, true, false, true, true, false, false, false, false,
                false);
    }
}
