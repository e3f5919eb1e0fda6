// Packed parameters: any text parsed as a packed string, and every acronym of the table (chosen
// by the input) packed with parameter values from the input, rendered into destinations of
// exactly the measured size and parsed back.
#include "basekit/heap.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Slots {
    int64_t v[10];
};

int64_t from_slots(void* user, int index, int) {
    return index >= 0 && index < 10 ? static_cast<Slots*>(user)->v[index] : 0;
}

int count_out(ParamTextOut*, const char* text, int len) {
    ZF_CHECK(len >= 0 && text[len] == '\0');
    return 0;
}

// Packs the acronym with the slots, renders it every way and parses the packed string back.
void pack_and_render(const char* acr, const Slots& s) {
    const int need = PutZorvaParamEx(nullptr, 0, acr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4],
                                     s.v[5], s.v[6], s.v[7], s.v[8], s.v[9]);
    ZF_CHECK(need >= 1);
    std::unique_ptr<char[]> packed(new char[static_cast<std::size_t>(need)]);
    ZF_CHECK(PutZorvaParamEx(packed.get(), need, acr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4],
                             s.v[5], s.v[6], s.v[7], s.v[8], s.v[9]) == need);
    char* copy = AllocZorvaParamEx(acr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5], s.v[6],
                                   s.v[7], s.v[8], s.v[9]);
    ZF_CHECK(copy != nullptr && std::string(copy) == packed.get());
    Afree(copy);

    Slots mutable_slots = s;
    const int render = MakeParamText(nullptr, 0, acr, from_slots, &mutable_slots);
    ZF_CHECK(render >= 1);
    std::unique_ptr<char[]> text(new char[static_cast<std::size_t>(render)]);
    MakeParamText(text.get(), render, acr, from_slots, &mutable_slots);

    for (int with_text = 0; with_text < 2; ++with_text) {
        const int full =
            PutZorvaParamTextEx(nullptr, 0, acr, with_text, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4],
                                s.v[5], s.v[6], s.v[7], s.v[8], s.v[9]);
        std::unique_ptr<char[]> out(new char[static_cast<std::size_t>(full)]);
        PutZorvaParamTextEx(out.get(), full, acr, with_text, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4],
                            s.v[5], s.v[6], s.v[7], s.v[8], s.v[9]);
        char* whole = AllocZorvaParamTextEx(acr, with_text, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4],
                                            s.v[5], s.v[6], s.v[7], s.v[8], s.v[9]);
        ZF_CHECK(whole != nullptr && static_cast<int>(std::strlen(whole)) < full);
        Afree(whole);
        ParamTextOut sink{count_out};
        FuncZorvaParamTextEx(&sink, with_text, 1, acr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4],
                             s.v[5], s.v[6], s.v[7], s.v[8], s.v[9]);
    }
}

// The parsed string packed again: the same string, for one that the packer made.
int64_t repack(void* user, const char* acr, int64_t p0, int64_t p1, int64_t p2, int64_t p3,
               int64_t p4, int64_t p5, int64_t p6, int64_t p7, int64_t p8, int64_t p9) {
    Slots s{{p0, p1, p2, p3, p4, p5, p6, p7, p8, p9}};
    pack_and_render(acr, s);
    char* again = AllocZorvaParamEx(acr, p0, p1, p2, p3, p4, p5, p6, p7, p8, p9);
    if (again && user)
        *static_cast<std::string*>(user) = again;
    Afree(again);
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::Input in(data, size);
    const uint8_t mode = in.byte();
    if (mode & 1) {
        // Any text as a packed string.
        const std::string packed = in.rest();
        CallZorvaTextCall(repack, nullptr, packed.c_str());
        return 0;
    }
    // An acronym of the table with parameters from the input.
    const int count = getAcrErrSize();
    const int index = static_cast<int>(in.u32() % static_cast<uint32_t>(count));
    const char* acr = getAcrErr_acr(index);
    std::string texts[10];
    Slots s{};
    for (int i = 0; i < 10; ++i) {
        // Every slot holds a text: a number parameter takes the pointer's low 32 bits.
        texts[i] = in.piece();
        s.v[i] = reinterpret_cast<int64_t>(texts[i].c_str());
    }
    pack_and_render(acr, s);
    char* packed = AllocZorvaParamEx(acr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5], s.v[6],
                                     s.v[7], s.v[8], s.v[9]);
    ZF_CHECK(packed != nullptr);
    std::string again;
    ZF_CHECK(CallZorvaTextCall(repack, &again, packed) == 1);
    if (again != packed)
        std::fprintf(stderr, "[%s]\n[%s]\n", packed, again.c_str());
    ZF_CHECK(again == packed);
    Afree(packed);
    return 0;
}
