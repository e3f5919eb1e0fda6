// Writing an export in the form of its format code.
#include "reportrt/report_export.h"

#include "reportrt/report_data.h"
#include "reportrt/staged_file.h"

#include <cctype>

namespace reportrt {
namespace {

bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A connection text without its PWD key (split at ";" outside braces).
std::string without_password(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = i;
        bool braced = false;
        while (j < text.size() && (braced || text[j] != ';')) {
            if (text[j] == '{' && !braced)
                braced = true;
            else if (text[j] == '}' && braced) {
                if (j + 1 < text.size() && text[j + 1] == '}')
                    ++j;
                else
                    braced = false;
            }
            ++j;
        }
        std::string_view pair = text.substr(i, j - i);
        std::string_view key = pair.substr(0, pair.find('='));
        while (!key.empty() && key.back() == ' ')
            key.remove_suffix(1);
        while (!key.empty() && key.front() == ' ')
            key.remove_prefix(1);
        if (!pair.empty() && !same_key(key, "PWD")) {
            if (!out.empty())
                out += ';';
            out.append(pair);
        }
        i = j + 1;
    }
    return out;
}

bool fill_saved(Report& copy, const Report& source, const LayoutHooks& hooks, std::string& error) {
    copy.saved_with_data = true;
    for (std::size_t t = 0; t < copy.tables.size(); ++t) {
        Table& table = copy.tables[t];
        TableRows rows;
        if (!hooks.rows || !hooks.rows(source, source.tables[t], rows, error))
            return false;
        table.columns = std::move(rows.columns);
        table.rows = std::move(rows.rows);
        std::vector<std::pair<std::string, std::string>> kept;
        for (auto& [k, v] : table.properties) {
            if (same_key(k, "Password"))
                continue;
            if (same_key(k, "Connection String"))
                kept.emplace_back(k, without_password(v));
            else
                kept.emplace_back(k, v);
        }
        table.properties = std::move(kept);
    }
    for (std::size_t s = 0; s < copy.subreports.size(); ++s)
        if (!fill_saved(copy.subreports[s], source.subreports[s], hooks, error))
            return false;
    return true;
}

} // namespace

const ExportFormat* find_export_format(int code) {
    for (const ExportFormat& f : kExportFormats)
        if (f.code == code)
            return &f;
    return nullptr;
}

bool saved_copy(const Report& report, const LayoutHooks& hooks, Report& out, std::string& error) {
    out = report;
    return fill_saved(out, report, hooks, error);
}

bool write_export(ExportForm form, const Layout& layout, const Report& saved,
                  const std::string& target, void (*after_first_write)(), std::string& error) {
    StagedFile file;
    if (!file.open(target, error))
        return false;
    if (form == ExportForm::Pdf) {
        if (!render_pdf(layout.lines, file, after_first_write, error))
            return false;
        return file.commit(error);
    }
    std::string text;
    if (form == ExportForm::Saved)
        text = write_description(saved);
    else if (form == ExportForm::Csv)
        render_csv(layout.lines, text);
    else
        render_text(layout.lines, text);
    // The first part goes out on its own, so that a failure after it can be shown to leave
    // nothing behind.
    std::size_t first = std::min<std::size_t>(text.size(), 4096);
    if (!file.write(std::string_view(text).substr(0, first), error))
        return false;
    if (after_first_write)
        after_first_write();
    if (!file.write(std::string_view(text).substr(first), error))
        return false;
    return file.commit(error);
}

} // namespace reportrt
