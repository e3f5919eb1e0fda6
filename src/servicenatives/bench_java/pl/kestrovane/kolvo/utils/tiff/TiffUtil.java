package pl.kestrovane.kolvo.utils.tiff;

/** The byte-array page native of the benchmark. */
public class TiffUtil {
    public native boolean getPic2(byte[] document, int page, int width, int height,
            byte[] pixels);
}
