// Fuzz target of the zip reader: the input is an archive behind a memory table.  It is opened,
// walked with a bound, reported into small and large buffers, searched in both case modes,
// and each entry is read in pieces with and without a password.
#include "archkit/zip_memory_ops.h"
#include "archkit/zip_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    archkit::MemoryArchive m;
    m.bytes.assign(reinterpret_cast<const char*>(data), size);
    ArchiveFileOps ops = m.ops();
    ZipReadState* z = unzOpen2_64("fuzz.zip", &ops);
    if (!z)
        return 0;
    ArchiveSummary g;
    unzGetGlobalInfo(z, &g);
    unzLocateFile(z, "a.txt", UNZ_CASE_EXACT);
    unzLocateFile(z, "A.TXT", 0);
    unzGoToFirstFile(z);
    static char out[70000];
    for (int i = 0, err = UNZ_OK; i < 64 && err == UNZ_OK; ++i, err = unzGoToNextFile(z)) {
        EntryInfo64 info;
        EntryInfo32 info32;
        char small[4], name[300], extra[300], comment[300];
        unzGetCurrentFileInfo64(z, &info, small, sizeof small, small, sizeof small, small,
                                sizeof small);
        unzGetCurrentFileInfo(z, &info32, name, sizeof name, extra, sizeof extra, comment,
                              sizeof comment);
        for (const char* pwd : {static_cast<const char*>(nullptr), "pw"}) {
            if (unzOpenCurrentFilePassword(z, pwd) != UNZ_OK)
                continue;
            // Pieces of growing size, with a bound on the total a bomb could make us inflate.
            uint32_t total = 0;
            for (uint32_t piece = 1; total < (1u << 22); piece = piece * 2 + 1) {
                int n = unzReadCurrentFile(z, out, piece < sizeof out ? piece : sizeof out);
                if (n <= 0)
                    break;
                total += static_cast<uint32_t>(n);
            }
            unzCloseCurrentFile(z);
        }
    }
    unzOpenCurrentFile(z); // left open: unzClose must close it
    unzClose(z);
    return 0;
}
