package pl.kestrovane.kolvo.utils.tiff;

/** The TIFF page natives, over a file object or a byte array. */
public class TiffUtil {
    public native int getNumberOfPages(Object file);

    public native boolean getSize(Object file, int page, int[] size);

    public native boolean getPic(Object file, int page, int width, int height, byte[] pixels);

    public native int getNumberOfPages2(byte[] document);

    public native boolean getSize2(byte[] document, int page, int[] size, int[] resolution);

    public native boolean getPic2(byte[] document, int page, int width, int height,
            byte[] pixels);
}
