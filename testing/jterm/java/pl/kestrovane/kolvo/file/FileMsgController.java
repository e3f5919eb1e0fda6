package pl.kestrovane.kolvo.file;

import java.util.ArrayList;
import java.util.List;

/** The file controller: the archive natives and the Java methods their callbacks call. */
public class FileMsgController {
    public native int javaArchkit32(String archive, String source, Object unused, String password);

    public native int javaZun7z(String archive, String directory);

    public native void receiveResourceID(String path, Object target);

    /** What archkit32Progress answers, from the given call (1-based) on; before it 0. */
    public int progressAnswer = 0;
    public int progressAnswerFrom = 1;
    /** The times (ms) of the archkit32Progress calls. */
    public final List<Long> progressTimes = new ArrayList<>();
    /** What zun7zProgress answers. */
    public int zun7zAnswer = 1;
    /** The calls of zun7zProgress and archkit32Error, one a line. */
    public final List<String> log = new ArrayList<>();

    public int archkit32Progress() {
        progressTimes.add(System.currentTimeMillis());
        return progressTimes.size() >= progressAnswerFrom ? progressAnswer : 0;
    }

    public int zun7zProgress(int percent, String path) {
        log.add("progress|" + percent + "|" + path);
        return zun7zAnswer;
    }

    public int archkit32Error(String acronym, String label, String path) {
        log.add("error|" + acronym + "|" + label + "|" + path);
        return 0;
    }

    /** The receiver of receiveResourceID. */
    public static class Target {
        public int calls = 0;
        public int volume;
        public int high;
        public int low;
        public int fourth = -1;

        public void setAllInC(int volume, int high, int low, int fourth) {
            ++calls;
            this.volume = volume;
            this.high = high;
            this.low = low;
            this.fourth = fourth;
        }
    }
}
