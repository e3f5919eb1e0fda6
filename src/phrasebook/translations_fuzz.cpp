// The translation-file reader over any text: loaded into a set of the caller's and into the
// process-wide set, each language of it selected and its acronyms looked up and rendered, then
// everything freed.
#include "phrasebook/messages.h"
#include "phrasebook/translations.h"
#include "phrasebook/zorva_param.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The text in a block of exactly its size with the NUL, as the reader cuts it in place.
std::unique_ptr<char[]> copy_of(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto text = copy_of(data, size);
    LangSys own{};
    const int loaded = LangSysLoadTranslations(text.get(), &own);
    ZF_CHECK(loaded >= -1 && loaded <= 1);
    if (loaded != 1)
        ZF_CHECK(own.count == 0 && own.languages == nullptr);
    LangSysFreeTranslations(&own);

    auto again = copy_of(data, size);
    if (LangSysLoadTranslations(again.get(), nullptr) == 1) {
        const LangSys* set = GetLangSysTranslations();
        for (int l = 0; l < set->count; ++l) {
            const LangSysLanguage& lang = set->languages[l];
            LangSysSetRuntimeLanguage(lang.code);
            LangSysGetLanguage();
            for (int i = 0; i < lang.count; ++i) {
                const char* acr = lang.items[i].acr;
                Err0Sense(acr);
                Err0Cntx(acr);
                char out[300];
                PutZorvaParamTextEx(out, static_cast<int>(sizeof out), acr, 1, "text one",
                                    "text two", "3", "4", "5", "6", "7", "8", "9", "10");
            }
        }
        LangSysSetRuntimeLanguage(nullptr);
    }
    LangSysFreeTranslations(GetLangSysTranslations());
    ZF_CHECK(LangSysGetLanguage()[0] == '\0');
    return 0;
}
