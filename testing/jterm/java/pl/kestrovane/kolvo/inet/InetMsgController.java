package pl.kestrovane.kolvo.inet;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.List;

/**
 * The transfer controller: the natives, the Java methods their callbacks call (recording what
 * they get), and the request arguments as fields, so that a test sets only what it needs.
 */
public class InetMsgController {
    public native int j_http_get(String base, String proxy, String user, String pass,
            String piece2, String piece3, String ca, String cert, String key, String keyPass,
            String[] headers, int trace, int auth, int timeout, int connectTimeout,
            int verifyPeer, int ftpUtf8, boolean useCredentials, boolean noProgress,
            boolean toFile, boolean applyTimeout, boolean applyConnectTimeout,
            boolean applyVerifyPeer, boolean applyFtpUtf8, boolean useCert, boolean useKey,
            boolean useKeyPass);

    public native int j_http_post(String base, String proxy, String user, String pass,
            String piece2, String piece3, String ca, String cert, String key, String keyPass,
            String[] headers, int trace, int auth, int timeout, int connectTimeout,
            int verifyPeer, int ftpUtf8, int bodySize, boolean useCredentials,
            boolean noProgress, boolean toFile, boolean applyTimeout,
            boolean applyConnectTimeout, boolean applyVerifyPeer, boolean applyFtpUtf8,
            boolean useCert, boolean useKey, boolean useKeyPass);

    public native int j_http_put(String base, String proxy, String user, String pass,
            String piece2, String piece3, String ca, String cert, String key, String keyPass,
            String[] headers, int trace, int auth, int timeout, int connectTimeout,
            int verifyPeer, int ftpUtf8, int bodySize, boolean useCredentials,
            boolean noProgress, boolean toFile, boolean applyTimeout,
            boolean applyConnectTimeout, boolean applyVerifyPeer, boolean applyFtpUtf8,
            boolean useCert, boolean useKey, boolean useKeyPass);

    public native int j_http_delete(String base, String proxy, String user, String pass,
            String piece2, String piece3, String ca, String cert, String key, String keyPass,
            String[] headers, int trace, int auth, int timeout, int connectTimeout,
            int verifyPeer, int ftpUtf8, int bodySize, boolean useCredentials,
            boolean noProgress, boolean toFile, boolean applyTimeout,
            boolean applyConnectTimeout, boolean applyVerifyPeer, boolean applyFtpUtf8,
            boolean useCert, boolean useKey, boolean useKeyPass);

    public native int j_http_options(String base, String proxy, String user, String pass,
            String piece2, String piece3, String ca, String cert, String key, String keyPass,
            String[] headers, int trace, int auth, int timeout, int connectTimeout,
            int verifyPeer, int ftpUtf8, int bodySize, boolean useCredentials,
            boolean noProgress, boolean toFile, boolean applyTimeout,
            boolean applyConnectTimeout, boolean applyVerifyPeer, boolean applyFtpUtf8,
            boolean useCert, boolean useKey, boolean useKeyPass);

    public native int j_ftp_get(String base, String proxy, String user, String pass,
            String piece2, String piece3, String ca, String cert, String key, String keyPass,
            String[] headers, int trace, int auth, int timeout, int connectTimeout,
            int verifyPeer, int ftpUtf8, int bodySize, boolean useCredentials,
            boolean noProgress, boolean toFile, boolean applyTimeout,
            boolean applyConnectTimeout, boolean applyVerifyPeer, boolean applyFtpUtf8,
            boolean useCert, boolean useKey, boolean useKeyPass);

    public native int j_ftp_put(String base, String proxy, String user, String pass,
            String piece2, String piece3, String ca, String cert, String key, String keyPass,
            String[] headers, int trace, int auth, int timeout, int connectTimeout,
            int verifyPeer, int ftpUtf8, int bodySize, boolean useCredentials,
            boolean noProgress, boolean toFile, boolean applyTimeout,
            boolean applyConnectTimeout, boolean applyVerifyPeer, boolean applyFtpUtf8,
            boolean useCert, boolean useKey, boolean useKeyPass);

    public native int j_ftp_dir(String base, String proxy, String user, String pass,
            String piece2, String piece3, String ca, String cert, String key, String keyPass,
            String[] headers, int trace, int auth, int timeout, int connectTimeout,
            int verifyPeer, int ftpUtf8, int bodySize, boolean useCredentials,
            boolean noProgress, boolean toFile, boolean applyTimeout,
            boolean applyConnectTimeout, boolean applyVerifyPeer, boolean applyFtpUtf8,
            boolean useCert, boolean useKey, boolean useKeyPass, boolean namesOnly);

    public native int j_init_curl();

    // The request's arguments.
    public String base, proxy, user, pass, piece2, piece3, ca, cert, key, keyPass;
    public String[] headers;
    public int trace = -1, auth = 0, timeout = 30, connectTimeout = 10, verifyPeer = 1;
    public int ftpUtf8 = 0, bodySize = 0;
    public boolean useCredentials, noProgress = true, toFile, applyTimeout = true;
    public boolean applyConnectTimeout = true, applyVerifyPeer, applyFtpUtf8, useCert, useKey;
    public boolean useKeyPass, namesOnly;

    // What the callbacks got, and how they answer.
    public final ByteArrayOutputStream headerBytes = new ByteArrayOutputStream();
    public final ByteArrayOutputStream body = new ByteArrayOutputStream();
    /** write_data_callback answers this many bytes fewer than it got. */
    public int writeShort = 0;
    public int progressCalls = 0;
    public int progressAnswer = 0;
    public final List<Integer> traceLevels = new ArrayList<>();
    /** What read_data_callback hands out, from readPos on. */
    public byte[] upload = new byte[0];
    public int uploadPos = 0;
    public final List<Integer> readSizes = new ArrayList<>();
    public final List<String> errors = new ArrayList<>();

    public int trace_callback(int kind, byte[] data, int level) {
        traceLevels.add(level);
        return 0;
    }

    public int write_header_callback(byte[] data) {
        headerBytes.write(data, 0, data.length);
        return data.length;
    }

    public int write_data_callback(byte[] data) {
        body.write(data, 0, data.length);
        return data.length - writeShort;
    }

    public int progress_callback(long dlTotal, long dlNow, long ulTotal, long ulNow) {
        ++progressCalls;
        return progressAnswer;
    }

    public int read_data_callback(byte[] data) {
        readSizes.add(data.length);
        int n = Math.min(data.length, upload.length - uploadPos);
        System.arraycopy(upload, uploadPos, data, 0, n);
        uploadPos += n;
        return n;
    }

    public int error_callback(int code, int check, String address) {
        errors.add(code + "|" + check + "|" + address);
        return 0;
    }

    public int get() {
        return j_http_get(base, proxy, user, pass, piece2, piece3, ca, cert, key, keyPass,
                headers, trace, auth, timeout, connectTimeout, verifyPeer, ftpUtf8,
                useCredentials, noProgress, toFile, applyTimeout, applyConnectTimeout,
                applyVerifyPeer, applyFtpUtf8, useCert, useKey, useKeyPass);
    }

    /** One of post, put, delete, options, ftpget, ftpput, ftpdir. */
    public int run(String what) {
        switch (what) {
        case "post":
            return j_http_post(base, proxy, user, pass, piece2, piece3, ca, cert, key, keyPass,
                    headers, trace, auth, timeout, connectTimeout, verifyPeer, ftpUtf8,
                    bodySize, useCredentials, noProgress, toFile, applyTimeout,
                    applyConnectTimeout, applyVerifyPeer, applyFtpUtf8, useCert, useKey,
                    useKeyPass);
        case "put":
            return j_http_put(base, proxy, user, pass, piece2, piece3, ca, cert, key, keyPass,
                    headers, trace, auth, timeout, connectTimeout, verifyPeer, ftpUtf8,
                    bodySize, useCredentials, noProgress, toFile, applyTimeout,
                    applyConnectTimeout, applyVerifyPeer, applyFtpUtf8, useCert, useKey,
                    useKeyPass);
        case "delete":
            return j_http_delete(base, proxy, user, pass, piece2, piece3, ca, cert, key,
                    keyPass, headers, trace, auth, timeout, connectTimeout, verifyPeer,
                    ftpUtf8, bodySize, useCredentials, noProgress, toFile, applyTimeout,
                    applyConnectTimeout, applyVerifyPeer, applyFtpUtf8, useCert, useKey,
                    useKeyPass);
        case "options":
            return j_http_options(base, proxy, user, pass, piece2, piece3, ca, cert, key,
                    keyPass, headers, trace, auth, timeout, connectTimeout, verifyPeer,
                    ftpUtf8, bodySize, useCredentials, noProgress, toFile, applyTimeout,
                    applyConnectTimeout, applyVerifyPeer, applyFtpUtf8, useCert, useKey,
                    useKeyPass);
        case "ftpget":
            return j_ftp_get(base, proxy, user, pass, piece2, piece3, ca, cert, key, keyPass,
                    headers, trace, auth, timeout, connectTimeout, verifyPeer, ftpUtf8,
                    bodySize, useCredentials, noProgress, toFile, applyTimeout,
                    applyConnectTimeout, applyVerifyPeer, applyFtpUtf8, useCert, useKey,
                    useKeyPass);
        case "ftpput":
            return j_ftp_put(base, proxy, user, pass, piece2, piece3, ca, cert, key, keyPass,
                    headers, trace, auth, timeout, connectTimeout, verifyPeer, ftpUtf8,
                    bodySize, useCredentials, noProgress, toFile, applyTimeout,
                    applyConnectTimeout, applyVerifyPeer, applyFtpUtf8, useCert, useKey,
                    useKeyPass);
        case "ftpdir":
            return j_ftp_dir(base, proxy, user, pass, piece2, piece3, ca, cert, key, keyPass,
                    headers, trace, auth, timeout, connectTimeout, verifyPeer, ftpUtf8,
                    bodySize, useCredentials, noProgress, toFile, applyTimeout,
                    applyConnectTimeout, applyVerifyPeer, applyFtpUtf8, useCert, useKey,
                    useKeyPass, namesOnly);
        default:
            throw new IllegalArgumentException(what);
        }
    }
}
