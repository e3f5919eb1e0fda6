package zorva.servicenatives;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import pl.kestrovane.kolvo.inet.InetMsgController;
import zorva.testing.JavaTestCase;

/**
 * The transfer natives against the suite's HTTP peer and pyftpdlib on 127.0.0.1, which the C++
 * side started; their ports and files come as system properties.
 */
public class InetCases extends JavaTestCase {
    private static String http(String path) {
        return "http://127.0.0.1:" + System.getProperty("svc.http") + path;
    }

    private static String ftp(String path) {
        return "ftp://127.0.0.1:" + System.getProperty("svc.ftp") + path;
    }

    private static InetMsgController controller(String base) {
        InetMsgController c = new InetMsgController();
        c.base = base;
        return c;
    }

    // The last request the HTTP peer recorded: method, body length and the body's MD5.
    private static String lastRequest() throws Exception {
        Tools.Result r = Tools.run(Paths.get(System.getProperty("svc.tmp")), "python3", "-c",
                "import json, sys, hashlib\n"
                        + "r = [json.loads(l) for l in open(sys.argv[1])][-1]\n"
                        + "b = r['body'].encode('latin-1')\n"
                        + "print(r['method'], len(b), hashlib.md5(b).hexdigest(), "
                        + "sorted(r['headers']))",
                System.getProperty("svc.http.record"));
        return r.output.trim();
    }

    private static String md5(byte[] b) throws Exception {
        StringBuilder s = new StringBuilder();
        for (byte x : java.security.MessageDigest.getInstance("MD5").digest(b)) {
            s.append(String.format("%02x", x));
        }
        return s.toString();
    }

    private static long ftpCommands() throws Exception {
        Path p = Paths.get(System.getProperty("svc.ftp.record"));
        return Files.exists(p) ? Files.readAllLines(p).size() : 0;
    }

    public void testNullBaseAddress() {
        InetMsgController c = controller(null);
        checkEquals(0L, c.get(), "result");
        checkEquals(List.of("3|0|null"), c.errors, "malformed address, no address text");
    }

    public void testErrorStatusIsACompletedTransfer() {
        InetMsgController c = controller(http("/status/404"));
        checkEquals(404L, c.get(), "result");
        check(c.headerBytes.toString().startsWith("HTTP/1.1 404"), c.headerBytes.toString());
        checkEquals("status", c.body.toString(), "page");
        checkEquals(List.of(), c.errors, "no error call");
    }

    public void testShortWriteStops() {
        InetMsgController c = controller(http("/size/1000"));
        c.writeShort = 1;
        checkEquals(0L, c.get(), "result");
        checkEquals(List.of("23|0|" + http("/size/1000")), c.errors, "write error");
    }

    public void testProgressCallsAndAbort() {
        InetMsgController quiet = controller(http("/size/200000"));
        checkEquals(200L, quiet.get(), "no progress");
        checkEquals(0L, quiet.progressCalls, "never called");
        InetMsgController told = controller(http("/size/200000"));
        told.noProgress = false;
        checkEquals(200L, told.get(), "progress");
        check(told.progressCalls > 0, "called");
        InetMsgController abort = controller(http("/size/200000"));
        abort.noProgress = false;
        abort.progressAnswer = 1;
        checkEquals(0L, abort.get(), "aborted");
        checkEquals(1L, abort.errors.size(), "one error");
        check(abort.errors.get(0).startsWith("42|0|"), abort.errors.get(0));
    }

    public void testDeleteBodies() throws Exception {
        InetMsgController none = controller(http("/thing"));
        checkEquals(200L, none.run("delete"), "delete");
        checkEquals(List.of(), none.readSizes, "no read");
        check(lastRequest().startsWith("DELETE 0 "), lastRequest());
        InetMsgController ten = controller(http("/thing"));
        ten.bodySize = 10;
        ten.upload = "0123456789".getBytes("UTF-8");
        checkEquals(200L, ten.run("delete"), "delete 10");
        checkEquals(List.of(10), ten.readSizes, "one read of 10");
        check(lastRequest().startsWith("DELETE 10 " + md5(ten.upload)), lastRequest());
        InetMsgController options = controller(http("/thing"));
        checkEquals(200L, options.run("options"), "options");
        check(lastRequest().startsWith("OPTIONS 0 "), lastRequest());
    }

    public void testPostOfOneMegabyteInManyReads() throws Exception {
        InetMsgController c = controller(http("/upload"));
        c.upload = new byte[1 << 20];
        for (int i = 0; i < c.upload.length; ++i) {
            c.upload[i] = (byte) (i * 7 + (i >> 9));
        }
        c.bodySize = c.upload.length;
        checkEquals(200L, c.run("post"), "post");
        check(c.readSizes.size() > 1, "reads: " + c.readSizes.size());
        check(lastRequest().startsWith("POST " + c.upload.length + " " + md5(c.upload)),
                lastRequest());
        checkEquals("ok POST /upload", c.body.toString(), "answer");
    }

    public void testHeaderArrays() throws Exception {
        InetMsgController nulls = controller(http("/h"));
        nulls.headers = new String[] {null, null};
        checkEquals(200L, nulls.get(), "all null");
        String plain = lastRequest();
        InetMsgController one = controller(http("/h"));
        one.headers = new String[] {null, "X-Zorva: 1"};
        checkEquals(200L, one.get(), "one header");
        check(lastRequest().contains("'x-zorva'"), lastRequest());
        check(!plain.contains("'x-zorva'"), plain);
    }

    public void testTraceLevels() {
        InetMsgController off = controller(http("/t"));
        checkEquals(200L, off.get(), "off");
        checkEquals(List.of(), off.traceLevels, "never called");
        InetMsgController two = controller(http("/t"));
        two.trace = 2;
        checkEquals(200L, two.get(), "level 2");
        check(!two.traceLevels.isEmpty(), "called");
        for (int l : two.traceLevels) {
            checkEquals(2L, l, "level handed back");
        }
    }

    public void testFtpAddressChecks() throws Exception {
        long before = ftpCommands();
        String host = "ftp://127.0.0.1:" + System.getProperty("svc.ftp");
        InetMsgController bare = controller(host);
        checkEquals(0L, bare.run("ftpget"), "no path");
        checkEquals(List.of("0|21374|" + host), bare.errors, "21374");
        InetMsgController dir = controller(ftp("/dir/"));
        checkEquals(0L, dir.run("ftpget"), "directory");
        checkEquals(List.of("0|11374|" + ftp("/dir/")), dir.errors, "11374");
        checkEquals(before, ftpCommands(), "no connection");
    }

    public void testFtpListUploadAndDownload() throws Exception {
        Path root = Paths.get(System.getProperty("svc.ftp.root"));
        Files.createDirectories(root.resolve("list"));
        Files.write(root.resolve("list/one.txt"), "1".getBytes("UTF-8"));
        Files.write(root.resolve("list/two.txt"), "22".getBytes("UTF-8"));
        InetMsgController list = controller(ftp("/list"));
        list.useCredentials = true;
        list.user = "user";
        list.pass = "secret";
        list.namesOnly = true;
        check(list.run("ftpdir") >= 200, "listing: " + list.errors);
        checkEquals("one.txt\ntwo.txt\n", list.body.toString().replace("\r", ""), "names");

        InetMsgController up = controller(ftp("/new/deeper/f.txt"));
        up.useCredentials = true;
        up.user = "user";
        up.pass = "secret";
        up.upload = "uploaded text".getBytes("UTF-8");
        check(up.run("ftpput") >= 200, "upload: " + up.errors);
        checkEquals("uploaded text", Tools.read(root.resolve("new/deeper/f.txt")), "on server");

        InetMsgController down = controller(ftp("/list/two.txt"));
        down.useCredentials = true;
        down.user = "user";
        down.pass = "secret";
        check(down.run("ftpget") >= 200, "download: " + down.errors);
        checkEquals("22", down.body.toString(), "content");
    }

    public void testHttpsWithTheCaFile() {
        InetMsgController c = controller("https://127.0.0.1:" + System.getProperty("svc.https")
                + "/secure");
        c.ca = System.getProperty("svc.https.ca");
        checkEquals(200L, c.get(), "with the CA file: " + c.errors);
        checkEquals("ok GET /secure", c.body.toString(), "answer");
        InetMsgController without = controller("https://127.0.0.1:"
                + System.getProperty("svc.https") + "/secure");
        checkEquals(0L, without.get(), "without it");
        check(without.errors.get(0).startsWith("60|"), without.errors.get(0));
    }

    // A peer that requires a client certificate: without one the key password makes no
    // difference.
    public void testKeyPasswordNeedsAClientCertificate() {
        String url = "https://127.0.0.1:" + System.getProperty("svc.tlsclient") + "/x";
        String[] seen = new String[2];
        for (int i = 0; i < 2; ++i) {
            InetMsgController c = controller(url);
            c.ca = System.getProperty("svc.https.ca");
            c.keyPass = "not applied";
            c.useKeyPass = i == 1;
            c.useCert = true;
            checkEquals(0L, c.get(), "refused");
            checkEquals(1L, c.errors.size(), "one error");
            seen[i] = c.errors.get(0).split("\\|")[0];
        }
        // The peer's refusal arrives as a handshake, send or receive failure, whichever the
        // timing gives; never as a certificate or key problem (58) of our own.
        for (String code : seen) {
            check(List.of("35", "55", "56").contains(code), "refused by the peer: " + code);
        }
    }
}
