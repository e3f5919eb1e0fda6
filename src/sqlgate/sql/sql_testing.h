// A translation on a live statement handle for the translator's tests, and readers of what
// it posted there.
#pragma once

#include "sqlgate/diag_testing.h"
#include "sqlgate/sql/translation.h"

#include <string>
#include <vector>

namespace sql_test {

struct Posted {
    int32_t state;
    std::string message; // EX_MAZOVIA, empty for none
};

class Translator : public diag_test::Handles {
  protected:
    void TearDown() override {
        SqlTranslationFree(translation);
        translation = nullptr;
        diag_test::Handles::TearDown();
    }
    // A fresh translation of `sql` and a context of mode 0 bound to it.
    void bind(const std::string& sql, const char* prefix = nullptr, uint32_t flags = 0) {
        SqlTranslationFree(translation);
        translation = SqlTranslationCreate(sql.c_str(), nullptr, stmt, prefix);
        ASSERT_NE(translation, nullptr);
        TranslatorContextInit(&context, translation);
        context.flags = flags;
    }
    // The records posted on the statement since the last call, in posting order.
    std::vector<Posted> posted() {
        auto* s = static_cast<StmtRecord*>(lock(stmt));
        std::vector<Posted> out;
        for (DiagRecord* d = s->header.diags; d != nullptr; d = d->next)
            out.push_back({d->state, d->message != nullptr ? d->message : ""});
        ClearDiags(s);
        unlock(s);
        return out;
    }
    SqlTranslation* translation = nullptr;
    TranslatorContext context{};
};

} // namespace sql_test
