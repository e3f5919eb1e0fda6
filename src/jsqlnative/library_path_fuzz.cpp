// The driver path link builds from any text: 0 only with the whole result inside the 388
// bytes, ending in the driver's file name and its NUL right after the text's last separator
// (every separator of the directory part a "/"); 120 exactly when the text has no NUL in its
// first 388 bytes; 128 otherwise.
#include "jsqlnative/library_path.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string given(reinterpret_cast<const char*>(data), size);
    const char* file = "libsqlgate.so";
    char out[jsqlnative::kPathSize + 16];
    memset(out, 0x5a, sizeof out);
    const int r = jsqlnative::BuildLibraryPath(given.c_str(), file, out);
    const size_t text = strnlen(given.c_str(), jsqlnative::kPathSize);
    if ((r == jsqlnative::kPathUnterminated) != (text == jsqlnative::kPathSize))
        std::abort();
    for (size_t i = jsqlnative::kPathSize; i < sizeof out; ++i)
        if (out[i] != 0x5a)
            std::abort(); // written past the buffer
    if (r != 0)
        return 0;
    size_t cut = 0;
    for (size_t i = 0; i < text; ++i)
        if (given[i] == '/' || given[i] == '\\')
            cut = i + 1;
    if (strcmp(out + cut, file) != 0 || cut + strlen(file) + 1 > jsqlnative::kPathSize)
        std::abort();
    for (size_t i = 0; i < cut; ++i)
        if (out[i] != (given[i] == '\\' ? '/' : given[i]))
            std::abort();
    return 0;
}
