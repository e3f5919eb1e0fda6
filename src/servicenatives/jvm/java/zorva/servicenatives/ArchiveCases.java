package zorva.servicenatives;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import pl.kestrovane.kolvo.file.FileMsgController;
import pl.kestrovane.zorvalib.ZorvaException;
import zorva.testing.JavaTestCase;

/** The archive natives against zip, unzip and 7zz, with the system clock. */
public class ArchiveCases extends JavaTestCase {
    private static final String POLISH = "za\u017c\u00f3\u0142\u0107.txt";

    private static Path tree(Path root) throws Exception {
        Path src = root.resolve("src");
        Files.createDirectories(src.resolve("sub/deeper"));
        Files.write(src.resolve("a.txt"), "alpha\n".getBytes("UTF-8"));
        Files.write(src.resolve(".hidden"), "hidden\n".getBytes("UTF-8"));
        Files.write(src.resolve("sub").resolve(POLISH), "g\u0119\u015b\n".getBytes("UTF-8"));
        Files.write(src.resolve("sub/deeper/b.bin"), new byte[70000]);
        Files.createDirectories(src.resolve("empty"));
        return src;
    }

    private static List<String> files(Path root) throws Exception {
        try (Stream<Path> s = Files.walk(root)) {
            return s.filter(Files::isRegularFile).map(p -> root.relativize(p).toString())
                    .sorted().collect(Collectors.toList());
        }
    }

    private static void checkSameTree(Path want, Path got) throws Exception {
        checkEquals(files(want), files(got), "files");
        for (String f : files(want)) {
            check(Arrays.equals(Files.readAllBytes(want.resolve(f)),
                    Files.readAllBytes(got.resolve(f))), "content of " + f);
        }
    }

    public void testPackedTreeIsWhatUnzipExtracts() throws Exception {
        Path root = Tools.fresh("pack");
        Path src = tree(root);
        FileMsgController c = new FileMsgController();
        String zip = root.resolve("out.zip").toString();
        checkEquals(0L, c.javaArchkit32(zip, src.toString(), null, null), "result");
        checkEquals(List.of(), c.log, "callbacks");
        Tools.Result list = Tools.run(root, "unzip", "-l", zip);
        checkEquals(0L, list.code, "unzip -l: " + list.output);
        check(list.output.contains(".hidden") && list.output.contains("sub/deeper/b.bin"),
                list.output);
        check(!list.output.contains("empty"), "no entry for an empty directory: " + list.output);
        // Info-ZIP's unzip reads the names of an archive made on FAT through the OEM code
        // page, which mangles the Polish name: Python's zipfile extracts it for the compare.
        Tools.Result x = Tools.run(root, "python3", "-c",
                "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", zip,
                "x");
        checkEquals(0L, x.code, "extract: " + x.output);
        checkSameTree(src, root.resolve("x"));
        // A second call adds to the archive that is there.
        Files.write(root.resolve("more.txt"), "more".getBytes("UTF-8"));
        checkEquals(0L, c.javaArchkit32(zip, root.resolve("more.txt").toString(), null, null),
                "added");
        check(Tools.run(root, "unzip", "-l", zip).output.contains("more.txt"), "added entry");
    }

    public void testPasswordAndEmptyPassword() throws Exception {
        Path root = Tools.fresh("pw");
        Files.write(root.resolve("f.txt"), "secret text".getBytes("UTF-8"));
        FileMsgController c = new FileMsgController();
        String zip = root.resolve("pw.zip").toString();
        checkEquals(0L, c.javaArchkit32(zip, root.resolve("f.txt").toString(), null, "pw"),
                "result");
        checkEquals(0L, Tools.run(root, "unzip", "-P", "pw", "-t", zip).code, "right password");
        check(Tools.run(root, "unzip", "-P", "xx", "-t", zip).code != 0, "wrong password");
        String plain = root.resolve("plain.zip").toString();
        checkEquals(0L, c.javaArchkit32(plain, root.resolve("f.txt").toString(), null, ""),
                "empty password");
        Tools.Result flags = Tools.run(root, "python3", "-c",
                "import sys, zipfile; print([i.flag_bits & 1 for i in "
                        + "zipfile.ZipFile(sys.argv[1]).infolist()])", plain);
        checkEquals("[0]", flags.output.trim(), "not enciphered");
    }

    public void testRefusedArgumentsAndEmptyDirectory() throws Exception {
        Path root = Tools.fresh("refused");
        FileMsgController c = new FileMsgController();
        String zip = root.resolve("n.zip").toString();
        ZorvaException e = checkThrows(ZorvaException.class,
                () -> c.javaArchkit32(null, root.toString(), null, null), "no archive");
        checkEquals("FileName required", e.getMessage(), "text");
        checkEquals(729L, e.zorvaCode, "code");
        e = checkThrows(ZorvaException.class, () -> c.javaArchkit32(zip, null, null, null),
                "no source");
        checkEquals("DirName required", e.getMessage(), "text");
        e = checkThrows(ZorvaException.class, () -> c.javaZun7z(null, root.toString()), "7z");
        checkEquals("FileName required", e.getMessage(), "text");
        e = checkThrows(ZorvaException.class, () -> c.javaZun7z(zip, null), "7z dir");
        checkEquals("DirName required", e.getMessage(), "text");
        e = checkThrows(ZorvaException.class,
                () -> c.receiveResourceID(null, new FileMsgController.Target()), "id");
        checkEquals("Path required", e.getMessage(), "text");
        check(!Files.exists(root.resolve("n.zip")), "no archive made");

        Path empty = root.resolve("nothing");
        Files.createDirectories(empty.resolve("inner"));
        checkEquals(-1L, c.javaArchkit32(zip, empty.toString(), null, null), "empty tree");
        checkEquals(List.of("error|DIAL_15_1151|fpack_add()|" + empty), c.log, "report");
        check(!Files.exists(root.resolve("n.zip")), "the new archive is deleted");

        c.log.clear();
        checkEquals(1L, c.javaArchkit32(zip, root.resolve("missing").toString(), null, null),
                "missing source");
        checkEquals(List.of("error|DIAL_12_1151|fpack_add()|" + root.resolve("missing")), c.log,
                "report");
    }

    // A source too large to pack in five seconds (a sparse file of 64 GiB, which takes no
    // disk): quiet for five seconds, then asked after every block; the answer 1 stops the run.
    // The back end needs a file it can seek in, so a pipe cannot stand in for a slow one.
    public void testLongRunIsAskedFromTheSixthSecond() throws Exception {
        Path root = Tools.fresh("slow");
        Path big = root.resolve("big.bin");
        try (java.io.RandomAccessFile f = new java.io.RandomAccessFile(big.toFile(), "rw")) {
            f.setLength(64L << 30);
        }
        FileMsgController c = new FileMsgController();
        c.progressAnswer = 1;
        c.progressAnswerFrom = 3;
        long start = System.currentTimeMillis();
        int r = c.javaArchkit32(root.resolve("slow.zip").toString(), big.toString(), null,
                null);
        Files.delete(big);
        checkEquals(-1L, r, "stopped");
        checkEquals(3L, c.progressTimes.size(), "asked until the answer stopped it");
        check(c.progressTimes.get(0) - start >= 5000, "quiet start: first call after "
                + (c.progressTimes.get(0) - start) + " ms");
        check(!Files.exists(root.resolve("slow.zip")), "the new archive is deleted");
        checkEquals(List.of(), c.log, "a stop is no error");
    }

    public void test7zUnpackedAsMade() throws Exception {
        Path root = Tools.fresh("seven");
        Path src = tree(root);
        String archive = root.resolve("t.7z").toString();
        Tools.Result made = Tools.run(src, "7zz", "a", "-bd", archive, ".");
        checkEquals(0L, made.code, "7zz: " + made.output);
        FileMsgController c = new FileMsgController();
        checkEquals(0L, c.javaZun7z(archive, root.resolve("out").toString()), "result");
        checkSameTree(src, root.resolve("out"));
        checkEquals(List.of(), c.log, "no progress in the quiet start, no error");

        // A destination whose parent is a file: code 2 passes the destination given.
        Path blocked = root.resolve("a-file");
        Files.write(blocked, new byte[1]);
        String dest = blocked.resolve("out").toString();
        checkEquals(1L, c.javaZun7z(archive, dest), "blocked");
        check(!c.log.isEmpty() && c.log.get(0).equals("error|DIAL_5_1151|funpack()|" + dest),
                "report: " + c.log);

        c.log.clear();
        checkEquals(1L, c.javaZun7z(root.resolve("src/a.txt").toString(),
                root.resolve("out2").toString()), "not an archive");
        checkEquals(List.of("error|DIAL_21_1151|funpack()|" + root.resolve("src/a.txt")), c.log,
                "report");
    }

    public void testResourceIdentity() throws Exception {
        Path root = Tools.fresh("id");
        Path f = Files.write(root.resolve("f"), new byte[3]);
        FileMsgController c = new FileMsgController();
        FileMsgController.Target t = new FileMsgController.Target();
        c.receiveResourceID(root.resolve("missing").toString(), t);
        checkEquals(0L, t.calls, "missing path");
        c.receiveResourceID(f.toString(), t);
        checkEquals(1L, t.calls, "one call");
        long dev = ((Number) Files.getAttribute(f, "unix:dev")).longValue();
        long ino = ((Number) Files.getAttribute(f, "unix:ino")).longValue();
        checkEquals((int) dev, t.volume, "device");
        checkEquals((int) (ino >>> 32), t.high, "index high");
        checkEquals((int) ino, t.low, "index low");
        checkEquals(0L, t.fourth, "fourth");
    }
}
