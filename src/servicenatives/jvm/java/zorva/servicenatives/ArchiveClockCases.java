package zorva.servicenatives;

import java.nio.file.Files;
import java.nio.file.Path;
import pl.kestrovane.kolvo.file.FileMsgController;
import zorva.testing.JavaTestCase;

/** The 7z progress reports, run with a clock the C++ side makes pass ten seconds a look. */
public class ArchiveClockCases extends JavaTestCase {
    private static String archive(Path root) throws Exception {
        Path src = root.resolve("src");
        Files.createDirectories(src);
        for (String n : new String[] {"1.txt", "2.txt", "3.txt", "4.txt"}) {
            Files.write(src.resolve(n), n.getBytes("UTF-8"));
        }
        String archive = root.resolve("p.7z").toString();
        checkEquals(0L, Tools.run(src, "7zz", "a", "-bd", archive, ".").code, "7zz");
        return archive;
    }

    public void testEveryEntryButTheFirstReports() throws Exception {
        Path root = Tools.fresh("clock");
        String archive = archive(root);
        FileMsgController c = new FileMsgController();
        checkEquals(0L, c.javaZun7z(archive, root.resolve("out").toString()), "result");
        checkEquals(3L, c.log.size(), "reports: " + c.log);
        for (String l : c.log) {
            check(l.startsWith("progress|") && !l.startsWith("progress|0|"), l);
            check(l.contains(root.resolve("out").toString()), "full path: " + l);
        }
    }

    public void testZeroAnswerStopsTheUnpacking() throws Exception {
        Path root = Tools.fresh("stop");
        String archive = archive(root);
        FileMsgController c = new FileMsgController();
        c.zun7zAnswer = 0;
        checkEquals(1L, c.javaZun7z(archive, root.resolve("out").toString()), "result");
        checkEquals(2L, c.log.size(), "one report, then the error: " + c.log);
        check(c.log.get(0).startsWith("progress|"), c.log.get(0));
        checkEquals("error|DIAL_20_1151|funpack()|" + archive, c.log.get(1), "error");
    }
}
