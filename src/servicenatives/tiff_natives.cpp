// The TIFF page natives of TiffUtil: page count, page size (and resolution) and the RGBA raster
// of a page, read by libtiff through client procedures over a Java file object (its reads and
// seeks called back) or over a Java byte array holding the whole document.
#include "servicenatives/natives_internal.h"

#include "servicenatives/jni_text.h"

#include "jbridge/exceptions.h"
#include "tiffcodec/tiff_silence.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace svcjni;

namespace {

// Place numbers of "internal error %d".
constexpr int kPlaceFileRead = 4860;
constexpr int kPlaceSizeArray = 5200;
constexpr int kPlacePicArray = 5256;
constexpr int kPlacePages2Document = 5483;
constexpr int kPlaceSize2Document = 5574;
constexpr int kPlaceSize2Size = 5665;
constexpr int kPlaceSize2Resolution = 5700;
constexpr int kPlacePic2Document = 5772;
constexpr int kPlacePic2Pixels = 5782;
constexpr int kDefaultResolution = 100;

void internal_error(JNIEnv* env, int place) {
    ThrowZorvaException(env, kNativeError, "internal error %d", place);
}

struct TiffFileSource {
    std::int32_t length;
    JNIEnv* env;
    jobject file;
    jmethodID position;
    jmethodID read;
    jmethodID seek;
};

struct TiffArraySource {
    std::int32_t length;
    std::int32_t position;
    const jbyte* bytes;
};

// The file object's position; -1 after an exception.
std::int64_t file_position(TiffFileSource* s) {
    const jint p = s->env->CallIntMethod(s->file, s->position);
    return pending(s->env) ? -1 : p;
}

tmsize_t file_read(thandle_t h, void* buffer, tmsize_t size) {
    auto* s = static_cast<TiffFileSource*>(h);
    if (s == nullptr || pending(s->env))
        return -1;
    const std::int64_t at = file_position(s);
    if (at < 0)
        return -1;
    // What is left after the position; nothing at or beyond the end.
    const std::int64_t left = static_cast<std::int64_t>(s->length) - at;
    if (left <= 0 || size <= 0)
        return 0;
    const jsize count = static_cast<jsize>(std::min<std::int64_t>(size, left));
    JNIEnv* env = s->env;
    LocalRef<jbyteArray> array(env, env->NewByteArray(count));
    if (array.get() == nullptr)
        return -1;
    const jint got = env->CallIntMethod(s->file, s->read, array.get());
    if (pending(env) || got != count)
        return -1;
    jbyte* elements = env->GetByteArrayElements(array.get(), nullptr);
    if (elements == nullptr) {
        internal_error(env, kPlaceFileRead);
        return -1;
    }
    std::memcpy(buffer, elements, static_cast<std::size_t>(count));
    env->ReleaseByteArrayElements(array.get(), elements, JNI_ABORT);
    return count;
}

toff_t file_seek(thandle_t h, toff_t offset, int origin) {
    auto* s = static_cast<TiffFileSource*>(h);
    if (s == nullptr || pending(s->env))
        return static_cast<toff_t>(-1);
    const std::int64_t delta = static_cast<std::int64_t>(offset);
    std::int64_t target;
    switch (origin) {
    case SEEK_SET:
        target = delta;
        break;
    case SEEK_CUR: {
        const std::int64_t at = file_position(s);
        if (at < 0)
            return static_cast<toff_t>(-1);
        target = at + delta;
        break;
    }
    case SEEK_END:
        target = s->length + delta;
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    if (target < 0 || target > INT32_MAX)
        return static_cast<toff_t>(-1);
    s->env->CallVoidMethod(s->file, s->seek, static_cast<jint>(target));
    if (pending(s->env))
        return static_cast<toff_t>(-1);
    const std::int64_t at = file_position(s);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

toff_t file_size(thandle_t h) {
    auto* s = static_cast<TiffFileSource*>(h);
    return s == nullptr ? static_cast<toff_t>(-1) : static_cast<toff_t>(s->length);
}

tmsize_t array_read(thandle_t h, void* buffer, tmsize_t size) {
    auto* s = static_cast<TiffArraySource*>(h);
    if (s == nullptr)
        return -1;
    const std::int64_t left = static_cast<std::int64_t>(s->length) - s->position;
    if (left <= 0 || size <= 0)
        return 0;
    const std::int64_t count = std::min<std::int64_t>(size, left);
    std::memcpy(buffer, s->bytes + s->position, static_cast<std::size_t>(count));
    s->position += static_cast<std::int32_t>(count);
    return static_cast<tmsize_t>(count);
}

toff_t array_seek(thandle_t h, toff_t offset, int origin) {
    auto* s = static_cast<TiffArraySource*>(h);
    if (s == nullptr)
        return static_cast<toff_t>(-1);
    const std::int64_t delta = static_cast<std::int64_t>(offset);
    std::int64_t target;
    switch (origin) {
    case SEEK_SET:
        target = delta;
        break;
    case SEEK_CUR:
        target = s->position + delta;
        break;
    case SEEK_END:
        target = s->length + delta;
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    s->position = static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 0, s->length));
    return static_cast<toff_t>(s->position);
}

toff_t array_size(thandle_t h) {
    auto* s = static_cast<TiffArraySource*>(h);
    return s == nullptr ? static_cast<toff_t>(-1) : static_cast<toff_t>(s->length);
}

tmsize_t no_write(thandle_t, void*, tmsize_t) { return -1; }
int keep_open(thandle_t h) { return h == nullptr ? -1 : 1; }

// The reader over one source, closed on every way out.
class Reader {
  public:
    explicit Reader(TIFF* t) : t_(t) {}
    ~Reader() { close(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    TIFF* get() const { return t_; }
    void close() {
        if (t_ != nullptr)
            TIFFClose(t_);
        t_ = nullptr;
    }

  private:
    TIFF* t_;
};

TIFF* open_file_source(TiffFileSource& s) {
    TiffCodecSilence();
    return TIFFClientOpen("", "r", &s, file_read, no_write, file_seek, keep_open, file_size,
                          nullptr, nullptr);
}
TIFF* open_array_source(TiffArraySource& s) {
    TiffCodecSilence();
    return TIFFClientOpen("", "r", &s, array_read, no_write, array_seek, keep_open, array_size,
                          nullptr, nullptr);
}

// Prepares a file source: the methods, the length, the position 0.  False with 729 for a null
// object, or with the JVM's exception.
bool file_source(JNIEnv* env, jobject file, TiffFileSource& s) {
    if (!required(env, file, "pRaf"))
        return false;
    s.env = env;
    s.file = file;
    jmethodID length = object_method(env, file, "length2", "()I");
    s.position = length ? object_method(env, file, "getFilePointer2", "()I") : nullptr;
    s.read = s.position ? object_method(env, file, "read", "([B)I") : nullptr;
    s.seek = s.read ? object_method(env, file, "seek2", "(I)V") : nullptr;
    if (s.seek == nullptr || pending(env))
        return false;
    s.length = env->CallIntMethod(file, length);
    if (pending(env))
        return false;
    env->CallVoidMethod(file, s.seek, 0);
    return !pending(env);
}

// Every directory up to `page` must be readable as RGBA.
bool find_page(TIFF* t, int page) {
    char message[1024];
    for (int directory = 0;; ++directory) {
        if (!TIFFRGBAImageOK(t, message))
            return false;
        if (directory == page)
            return true;
        if (!TIFFReadDirectory(t))
            return false;
    }
}

int count_pages(TIFF* t) {
    char message[1024];
    for (int count = 1;; ++count) {
        if (!TIFFRGBAImageOK(t, message))
            return -1;
        if (!TIFFReadDirectory(t))
            return count;
    }
}

struct PageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int resolution = kDefaultResolution;
};

bool page_size(TIFF* t, int page, PageSize& out) {
    if (t == nullptr || !find_page(t, page))
        return false;
    if (!TIFFGetField(t, TIFFTAG_IMAGELENGTH, &out.height) ||
        !TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &out.width))
        return false;
    float x = 0, y = 0;
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) &&
        x != 0)
        out.resolution = static_cast<int>(x);
    return true;
}

// An int array of at least `need` elements: false with 729 raised otherwise.
bool long_enough(JNIEnv* env, jarray a, std::int64_t need) {
    if (env->GetArrayLength(a) < need) {
        ThrowZorvaException(env, kNativeError, "%s", "unexpected size");
        return false;
    }
    return true;
}

bool store_ints(JNIEnv* env, jintArray a, const jint* values, jsize count, int place) {
    jint* e = env->GetIntArrayElements(a, nullptr);
    if (e == nullptr) {
        internal_error(env, place);
        return false;
    }
    std::copy(values, values + count, e);
    env->ReleaseIntArrayElements(a, e, 0);
    return !pending(env);
}

// The raster of a page; the pixel array is checked by the caller.
bool read_pixels(TIFF* t, int page, jint width, jint height, jbyte* pixels) {
    if (t == nullptr || !find_page(t, page))
        return false;
    return TIFFReadRGBAImageOriented(t, static_cast<std::uint32_t>(width),
                                     static_cast<std::uint32_t>(height),
                                     reinterpret_cast<std::uint32_t*>(pixels), ORIENTATION_TOPLEFT,
                                     1) != 0;
}

bool pixel_size_ok(JNIEnv* env, jbyteArray pixels, jint width, jint height) {
    if (width < 1 || height < 1) {
        ThrowZorvaException(env, kNativeError, "%s", "unexpected size");
        return false;
    }
    return long_enough(env, pixels, static_cast<std::int64_t>(width) * height * 4);
}

// The elements of a document array for one call.
class Pinned {
  public:
    Pinned(JNIEnv* env, jbyteArray a) : env_(env), a_(a), e_(env->GetByteArrayElements(a, nullptr)) {}
    ~Pinned() { release(JNI_ABORT); }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
    jbyte* get() const { return e_; }
    void release(jint mode) {
        if (e_ != nullptr)
            env_->ReleaseByteArrayElements(a_, e_, mode);
        e_ = nullptr;
    }

  private:
    JNIEnv* env_;
    jbyteArray a_;
    jbyte* e_;
};

// The elements of an array read or written in place by the byte-array forms, pinned without a
// copy (a page's raster is tens of megabytes).  Between taking and releasing them no JNI call
// is made: the array procedures only copy bytes.
class Critical {
  public:
    Critical(JNIEnv* env, jbyteArray a)
        : env_(env), a_(a), e_(static_cast<jbyte*>(env->GetPrimitiveArrayCritical(a, nullptr))) {}
    ~Critical() { release(JNI_ABORT); }
    Critical(const Critical&) = delete;
    Critical& operator=(const Critical&) = delete;
    jbyte* get() const { return e_; }
    void release(jint mode) {
        if (e_ != nullptr)
            env_->ReleasePrimitiveArrayCritical(a_, e_, mode);
        e_ = nullptr;
    }

  private:
    JNIEnv* env_;
    jbyteArray a_;
    jbyte* e_;
};

} // namespace

extern "C" {

#define TIFF_NATIVE(ret, name) JNIEXPORT ret JNICALL Java_pl_kestrovane_kolvo_utils_tiff_TiffUtil_##name

TIFF_NATIVE(jint, getNumberOfPages)(JNIEnv* env, jobject, jobject file) noexcept {
    TiffFileSource s{};
    if (!file_source(env, file, s))
        return -1;
    Reader r(open_file_source(s));
    const int n = r.get() ? count_pages(r.get()) : -1;
    r.close();
    return pending(env) ? -1 : n;
}

TIFF_NATIVE(jboolean, getSize)(JNIEnv* env, jobject, jobject file, jint page,
                               jintArray size) noexcept {
    TiffFileSource s{};
    if (!file_source(env, file, s))
        return JNI_FALSE;
    PageSize ps;
    Reader r(open_file_source(s));
    const bool ok = page_size(r.get(), page, ps);
    r.close();
    if (!ok || pending(env))
        return JNI_FALSE;
    if (!required(env, size, "size") || !long_enough(env, size, 2))
        return JNI_FALSE;
    const jint values[2] = {static_cast<jint>(ps.width), static_cast<jint>(ps.height)};
    return store_ints(env, size, values, 2, kPlaceSizeArray) ? JNI_TRUE : JNI_FALSE;
}

TIFF_NATIVE(jboolean, getPic)(JNIEnv* env, jobject, jobject file, jint page, jint width,
                              jint height, jbyteArray pixels) noexcept {
    if (!required(env, pixels, "buf") || !pixel_size_ok(env, pixels, width, height))
        return JNI_FALSE;
    Pinned out(env, pixels);
    if (out.get() == nullptr) {
        internal_error(env, kPlacePicArray);
        return JNI_FALSE;
    }
    TiffFileSource s{};
    if (!file_source(env, file, s))
        return JNI_FALSE;
    Reader r(open_file_source(s));
    const bool ok = read_pixels(r.get(), page, width, height, out.get());
    r.close();
    out.release(0);
    return ok && !pending(env) ? JNI_TRUE : JNI_FALSE;
}

TIFF_NATIVE(jint, getNumberOfPages2)(JNIEnv* env, jobject, jbyteArray document) noexcept {
    if (!required(env, document, "buf"))
        return -1;
    const jsize length = env->GetArrayLength(document);
    Critical doc(env, document);
    if (doc.get() == nullptr) {
        internal_error(env, kPlacePages2Document);
        return -1;
    }
    TiffArraySource s{length, 0, doc.get()};
    Reader r(open_array_source(s));
    const int n = r.get() ? count_pages(r.get()) : -1;
    r.close();
    doc.release(JNI_ABORT);
    return pending(env) ? -1 : n;
}

TIFF_NATIVE(jboolean, getSize2)(JNIEnv* env, jobject, jbyteArray document, jint page,
                                jintArray size, jintArray resolution) noexcept {
    if (!required(env, document, "buf"))
        return JNI_FALSE;
    PageSize ps;
    {
        const jsize length = env->GetArrayLength(document);
        Critical doc(env, document);
        if (doc.get() == nullptr) {
            internal_error(env, kPlaceSize2Document);
            return JNI_FALSE;
        }
        TiffArraySource s{length, 0, doc.get()};
        Reader r(open_array_source(s));
        const bool ok = page_size(r.get(), page, ps);
        r.close();
        doc.release(JNI_ABORT);
        if (!ok || pending(env))
            return JNI_FALSE;
    }
    if (!required(env, size, "size") || !long_enough(env, size, 2))
        return JNI_FALSE;
    const jint values[2] = {static_cast<jint>(ps.width), static_cast<jint>(ps.height)};
    if (!store_ints(env, size, values, 2, kPlaceSize2Size))
        return JNI_FALSE;
    if (!required(env, resolution, "Resolution") || !long_enough(env, resolution, 1))
        return JNI_FALSE;
    const jint dpi = ps.resolution;
    return store_ints(env, resolution, &dpi, 1, kPlaceSize2Resolution) ? JNI_TRUE : JNI_FALSE;
}

TIFF_NATIVE(jboolean, getPic2)(JNIEnv* env, jobject, jbyteArray document, jint page, jint width,
                               jint height, jbyteArray pixels) noexcept {
    if (!required(env, document, "buf") || !required(env, pixels, "buf") ||
        !pixel_size_ok(env, pixels, width, height))
        return JNI_FALSE;
    const jsize length = env->GetArrayLength(document);
    Critical doc(env, document);
    if (doc.get() == nullptr) {
        internal_error(env, kPlacePic2Document);
        return JNI_FALSE;
    }
    Critical out(env, pixels);
    if (out.get() == nullptr) {
        doc.release(JNI_ABORT);
        internal_error(env, kPlacePic2Pixels);
        return JNI_FALSE;
    }
    TiffArraySource s{length, 0, doc.get()};
    Reader r(open_array_source(s));
    const bool ok = read_pixels(r.get(), page, width, height, out.get());
    r.close();
    out.release(0);
    doc.release(JNI_ABORT);
    return ok && !pending(env) ? JNI_TRUE : JNI_FALSE;
}

} // extern "C"
