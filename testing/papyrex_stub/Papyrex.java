// A stand-in for the export tool, for tests: writes into the output file the arguments it got,
// the output path decoded, the sizes and SHA-1 digests of the data and driver files and
// whether JDK_JAVA_OPTIONS reached it; ends with the exit code and error text that a marker in
// the data file asks for ("exit=N", "stderr=TEXT"), else with 6.
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.Base64;

public class Papyrex {
    static String sha1(byte[] b) throws Exception {
        StringBuilder s = new StringBuilder();
        for (byte x : MessageDigest.getInstance("SHA-1").digest(b))
            s.append(String.format("%02x", x));
        return s.toString();
    }

    public static void main(String[] a) throws Exception {
        String out = new String(Base64.getDecoder().decode(a[1]), StandardCharsets.UTF_8);
        byte[] data = Files.readAllBytes(Paths.get(a[0]));
        byte[] driver = Files.readAllBytes(Paths.get(a[2]));
        StringBuilder s = new StringBuilder();
        for (String x : a)
            s.append("arg ").append(x).append('\n');
        s.append("output ").append(out).append('\n');
        s.append("data ").append(data.length).append(' ').append(sha1(data)).append('\n');
        s.append("driver ").append(driver.length).append(' ').append(sha1(driver)).append('\n');
        s.append("jdk_java_options ")
            .append(System.getenv("JDK_JAVA_OPTIONS") != null ? "set" : "absent")
            .append('\n');
        Files.write(Paths.get(out), s.toString().getBytes(StandardCharsets.UTF_8));
        String d = new String(data, StandardCharsets.ISO_8859_1);
        int code = 6;
        int i = d.indexOf("exit=");
        if (i >= 0)
            code = Integer.parseInt(d.substring(i + 5).split("[^0-9]")[0]);
        i = d.indexOf("stderr=");
        if (i >= 0)
            System.err.print(d.substring(i + 7).split("\n")[0]);
        System.exit(code);
    }
}
