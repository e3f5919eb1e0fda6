// Fuzz target of the writer's adding mode: the input is an existing archive behind a memory
// table.  It is opened to add to, cut back to a count taken from the input, given one deflated
// and one encrypted entry, closed, and the result is opened with the reader and walked.
#include "archkit/zip_memory_ops.h"
#include "archkit/zip_reader.h"
#include "archkit/zip_writer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    archkit::MemoryArchive m;
    m.bytes.assign(reinterpret_cast<const char*>(data), size);
    ArchiveFileOps ops = m.ops();
    const char* comment = nullptr;
    ZipWriteState* z = zipOpen2_64("fuzz.zip", APPEND_STATUS_ADDINZIP, &comment, &ops);
    if (!z)
        return 0;
    int64_t keep = size > 0 ? data[size - 1] % 8 : 0;
    zipTrunc64(z, keep);
    static const char text[] = "added entry, added entry, added entry";
    if (zipOpenNewFileInZip64(z, "new.txt", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 1) ==
        ZIP_OK) {
        zipWriteInFileInZip(z, text, sizeof text);
        zipCloseFileInZip(z);
    }
    if (zipOpenNewFileInZip3_64(z, "secret.txt", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 0,
                                -15, 8, 0, "pw", 0x12345678, 0) == ZIP_OK)
        zipWriteInFileInZip(z, text, sizeof text); // left open: zipClose closes it
    zipClose(z, nullptr);

    ZipReadState* r = unzOpen2_64("fuzz.zip", &ops);
    if (!r)
        return 0;
    char buf[256];
    for (int i = 0, err = unzGoToFirstFile(r); i < 64 && err == UNZ_OK;
         ++i, err = unzGoToNextFile(r)) {
        if (unzOpenCurrentFile(r) == UNZ_OK) {
            while (unzReadCurrentFile(r, buf, sizeof buf) > 0) {
            }
            unzCloseCurrentFile(r);
        }
    }
    unzClose(r);
    return 0;
}
