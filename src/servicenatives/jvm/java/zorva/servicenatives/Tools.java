package zorva.servicenatives;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/** Helpers of the Java cases: the test's directory and the independent tools they run. */
final class Tools {
    private Tools() {
    }

    /** A new directory below the test's temporary directory (system property svc.tmp). */
    static Path fresh(String name) throws IOException {
        Path base = Paths.get(System.getProperty("svc.tmp"));
        return Files.createTempDirectory(base, name);
    }

    /** Exit code and output (standard output and error) of a command. */
    static final class Result {
        final int code;
        final String output;

        Result(int code, String output) {
            this.code = code;
            this.output = output;
        }
    }

    static Result run(Path dir, String... command) throws IOException, InterruptedException {
        ProcessBuilder b = new ProcessBuilder(command).directory(dir.toFile())
                .redirectErrorStream(true);
        b.environment().put("LANG", "C.UTF-8");
        b.environment().put("LC_ALL", "C.UTF-8");
        Process p = b.start();
        p.getOutputStream().close();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        try (InputStream in = p.getInputStream()) {
            in.transferTo(out);
        }
        return new Result(p.waitFor(), out.toString("UTF-8"));
    }

    static String read(Path p) throws IOException {
        return new String(Files.readAllBytes(p), "UTF-8");
    }
}
