// The layout walk and the text renderers.
#include "reportrt/report_layout.h"

#include <map>

namespace reportrt {
namespace {

class Walk {
  public:
    Walk(const LayoutHooks& hooks, Layout& out, std::string& error)
        : hooks_(hooks), out_(out), error_(error) {}

    bool report(const Report& r, bool main) {
        for (std::size_t i = 0; i < r.sections.size(); ++i) {
            if (hooks_.format)
                hooks_.format(r, i);
            for (const Item& it : r.sections[i].items)
                if (!item(r, it, main))
                    return false;
        }
        return true;
    }

  private:
    const TableRows* rows_of(const Report& r, const std::string& name) {
        const Table* table = nullptr;
        for (const Table& t : r.tables)
            if (t.name == name)
                table = &t;
        if (!table) {
            error_ = "No table \"" + name + "\" in the report.";
            return nullptr;
        }
        auto found = cache_.find(table);
        if (found != cache_.end())
            return &found->second;
        TableRows rows;
        if (!hooks_.rows || !hooks_.rows(r, *table, rows, error_))
            return nullptr;
        return &cache_.emplace(table, std::move(rows)).first->second;
    }

    std::string expand(const Report& r, const std::string& text) {
        std::string out;
        std::size_t pos = 0;
        while (true) {
            std::size_t open = text.find("{?", pos);
            std::size_t close = open == std::string::npos ? open : text.find('}', open);
            if (close == std::string::npos) {
                out.append(text, pos);
                return out;
            }
            out.append(text, pos, open - pos);
            std::string name = text.substr(open + 2, close - open - 2);
            const Parameter* param = nullptr;
            for (const Parameter& p : r.parameters)
                if (p.name == name)
                    param = &p;
            if (param && hooks_.parameter_text)
                out += hooks_.parameter_text(r, *param);
            else if (!param)
                out.append(text, open, close + 1 - open);
            pos = close + 1;
        }
    }

    static long column_index(const TableRows& rows, const std::string& name) {
        for (std::size_t i = 0; i < rows.columns.size(); ++i)
            if (rows.columns[i] == name)
                return static_cast<long>(i);
        return -1;
    }

    bool item(const Report& r, const Item& it, bool main) {
        switch (it.kind) {
        case ItemKind::Text: out_.lines.push_back({Line::Text, {expand(r, it.text)}}); return true;
        case ItemKind::Linked: out_.lines.push_back({Line::Text, {"[" + it.text + "]"}}); return true;
        case ItemKind::Subreport: return report(r.subreports.at(it.subreport), false);
        case ItemKind::Field: {
            const TableRows* rows = rows_of(r, it.text);
            if (!rows)
                return false;
            long col = column_index(*rows, it.columns.at(0));
            if (col < 0) {
                error_ = "No column \"" + it.columns[0] + "\" in table \"" + it.text + "\".";
                return false;
            }
            out_.lines.push_back(
                {Line::Text, {rows->rows.empty() ? std::string() : rows->rows[0][col]}});
            return true;
        }
        case ItemKind::Rows: {
            const TableRows* rows = rows_of(r, it.text);
            if (!rows)
                return false;
            std::vector<std::size_t> cols;
            if (it.columns.empty()) {
                for (std::size_t i = 0; i < rows->columns.size(); ++i)
                    cols.push_back(i);
            } else {
                for (const std::string& c : it.columns) {
                    long col = column_index(*rows, c);
                    if (col < 0) {
                        error_ = "No column \"" + c + "\" in table \"" + it.text + "\".";
                        return false;
                    }
                    cols.push_back(static_cast<std::size_t>(col));
                }
            }
            Line heading{Line::Heading, {}};
            for (std::size_t c : cols)
                heading.cells.push_back(rows->columns[c]);
            out_.lines.push_back(std::move(heading));
            for (const auto& row : rows->rows) {
                Line line{Line::Row, {}};
                line.cells.reserve(cols.size());
                for (std::size_t c : cols)
                    line.cells.push_back(row[c]);
                out_.lines.push_back(std::move(line));
            }
            if (main) {
                shows_rows_ = true;
                any_row_ = any_row_ || !rows->rows.empty();
            }
            return true;
        }
        }
        return true;
    }

  public:
    bool shows_rows_ = false;
    bool any_row_ = false;

  private:
    const LayoutHooks& hooks_;
    Layout& out_;
    std::string& error_;
    std::map<const Table*, TableRows> cache_;
};

} // namespace

bool lay_out(const Report& report, const LayoutHooks& hooks, Layout& out, std::string& error) {
    out = Layout{};
    Walk walk(hooks, out, error);
    if (!walk.report(report, true))
        return false;
    out.no_data = walk.shows_rows_ && !walk.any_row_;
    return true;
}

void render_text(const std::vector<Line>& lines, std::string& out) {
    for (const Line& l : lines) {
        for (std::size_t i = 0; i < l.cells.size(); ++i) {
            if (i)
                out += '\t';
            // A value's own line breaks (CR LF counts as one) and tabs become a space, so that
            // the line and tab of the form keep their meaning.
            const std::string& c = l.cells[i];
            for (std::size_t k = 0; k < c.size(); ++k) {
                const char ch = c[k];
                if (ch == '\r' && k + 1 < c.size() && c[k + 1] == '\n')
                    continue;
                out += ch == '\r' || ch == '\n' || ch == '\t' ? ' ' : ch;
            }
        }
        out += '\n';
    }
}

void append_csv_record(const std::vector<std::string>& cells, std::string& out) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i)
            out += ',';
        const std::string& c = cells[i];
        if (c.find_first_of(",\"\r\n") == std::string::npos) {
            out += c;
            continue;
        }
        out += '"';
        for (char ch : c) {
            if (ch == '"')
                out += '"';
            out += ch;
        }
        out += '"';
    }
    out += "\r\n";
}

void render_csv(const std::vector<Line>& lines, std::string& out) {
    for (const Line& l : lines)
        append_csv_record(l.cells, out);
}

} // namespace reportrt
