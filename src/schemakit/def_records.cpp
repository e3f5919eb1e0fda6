// Text values of definition records and the release of what tDataBase records own.
#include "schemakit/def_records.h"

#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "schemakit/sk_alloc.h"

#include <cstring>

namespace {

constexpr std::size_t kHeader = 8;

bool is_text(DefOP v) { return v != 0 && (v & 1) == 0; }

char* block_of(DefOP v) { return reinterpret_cast<char*>(v) - kHeader; }

uint8_t set_text(DefOP* value, const char* text, std::size_t n) {
    auto* block = static_cast<char*>(schemakit::mem_alloc(n + kHeader + 1));
    if (!block)
        return 0;
    const DefOP header = (*value & 1) ? *value : 0;
    std::memcpy(block, &header, kHeader);
    std::memcpy(block + kHeader, text, n);
    block[kHeader + n] = '\0';
    *value = reinterpret_cast<DefOP>(block + kHeader);
    return 1;
}

void free_list(DefFormulaNode* node) {
    while (node) {
        DefFormulaNode* next = node->next;
        Afree(node->built);
        DefOPFree(&node->text);
        Afree(node);
        node = next;
    }
}

} // namespace

uint8_t DefOPSetString(DefOP* value, const char* text) ZORVA_NOEXCEPT {
    if (!value)
        return 0;
    if (!text)
        text = "";
    return set_text(value, text, std::strlen(text));
}

uint8_t DefOPSetStringMaxChars(DefOP* value, const char* text, int32_t n) ZORVA_NOEXCEPT {
    if (!value)
        return 0;
    if (!text)
        text = "";
    return set_text(value, text, static_cast<std::size_t>(ExMazStrLenMaxChars(text, n, nullptr)));
}

const char* DefOPGet(DefOP value, DefTextSource* table) ZORVA_NOEXCEPT {
    if (value == 0)
        return "";
    if (value & 1) {
        const char* t =
            table && table->get ? table->get(table, static_cast<int32_t>(value >> 1)) : nullptr;
        return t ? t : "";
    }
    return reinterpret_cast<const char*>(value);
}

const char* DefOPGetDynamic(DefOP value) ZORVA_NOEXCEPT {
    return is_text(value) ? reinterpret_cast<const char*>(value) : nullptr;
}

void DefOPFree(DefOP* value) ZORVA_NOEXCEPT {
    if (!value || *value == 0)
        return;
    if (is_text(*value))
        Afree(block_of(*value));
    *value = 0;
}

void DefReadDone_tDataBase(void* records, int32_t count) ZORVA_NOEXCEPT {
    auto* base = static_cast<uint8_t*>(records);
    for (int32_t i = 0; base && i < count; ++i) {
        uint8_t* rec = base + static_cast<std::size_t>(i) * TDATABASE_SIZE;
        DefTableExtension* ext;
        std::memcpy(&ext, rec + TDATABASE_EXTENSION, sizeof ext);
        if (!ext)
            continue;
        std::memset(rec + TDATABASE_EXTENSION, 0, sizeof ext);
        for (DefFormulaNode* list : ext->lists)
            free_list(list);
        Afree(ext);
    }
}

void DefReadDone_tFORMName(void* records, int32_t count) ZORVA_NOEXCEPT {
    auto* base = static_cast<uint8_t*>(records);
    for (int32_t i = 0; base && i < count; ++i) {
        uint8_t* rec = base + static_cast<std::size_t>(i) * TFORMNAME_SIZE;
        DefOP name;
        std::memcpy(&name, rec + 24, sizeof name);
        DefOPFree(&name);
        std::memcpy(rec + 24, &name, sizeof name);
        char* built;
        std::memcpy(&built, rec + 32, sizeof built);
        Afree(built);
        built = nullptr;
        std::memcpy(rec + 32, &built, sizeof built);
    }
}
