package pl.kestrovane.kolvo.utils.tiff;

import java.io.IOException;
import java.io.RandomAccessFile;

/** The Java terminal's random-access file as the TIFF natives call it. */
public class TiffFile {
    private final RandomAccessFile file;
    /** read throws from this call (1-based) on; 0 never. */
    public int throwOnRead = 0;
    private int reads = 0;

    public TiffFile(String path) throws IOException {
        file = new RandomAccessFile(path, "r");
    }

    public int length2() throws IOException {
        return (int) file.length();
    }

    public int getFilePointer2() throws IOException {
        return (int) file.getFilePointer();
    }

    public int read(byte[] b) throws IOException {
        if (throwOnRead != 0 && ++reads >= throwOnRead) {
            throw new IOException("read refused");
        }
        int n = file.read(b);
        return n < 0 ? 0 : n;
    }

    public void seek2(int position) throws IOException {
        file.seek(position);
    }

    public void close() throws IOException {
        file.close();
    }
}
