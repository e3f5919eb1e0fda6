// Reader and writer of the report description form (see report_description.h and README).
#include "reportrt/report_description.h"

#include <array>

namespace reportrt {
namespace {

struct KindName {
    ParameterKind kind;
    std::string_view name;
};
constexpr std::array<KindName, 4> kKinds{{{ParameterKind::Text, "text"},
                                          {ParameterKind::Number, "number"},
                                          {ParameterKind::Date, "date"},
                                          {ParameterKind::Time, "time"}}};

std::string_view kind_name(ParameterKind k) {
    for (const auto& e : kKinds)
        if (e.kind == k)
            return e.name;
    return "text";
}

// Splits off the first blank-separated word.
std::string_view take_word(std::string_view& rest) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    std::size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return word;
}

bool unescape(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == in.size())
            return false;
        switch (in[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

void escape(std::string_view in, std::string& out) {
    for (char c : in) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

class Reader {
  public:
    Reader(Report& out, ReadError& error) : root_(out), error_(error) {}

    bool run(std::string_view text) {
        root_ = Report{};
        std::size_t pos = 0;
        bool ended = false;
        while (pos < text.size()) {
            std::size_t nl = text.find('\n', pos);
            bool last = nl == std::string_view::npos;
            std::string_view line = text.substr(pos, last ? std::string_view::npos : nl - pos);
            pos = last ? text.size() : nl + 1;
            ++line_no_;
            if (line.size() > kMaxLine)
                return fail("line longer than " + std::to_string(kMaxLine) + " bytes");
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (ended) {
                if (line.find_first_not_of(' ') != std::string_view::npos)
                    return fail("text after \"end-report\"");
                continue;
            }
            if (line_no_ == 1) {
                if (line != kSignature)
                    return fail("not a report description (the first line is not \"" +
                                std::string(kSignature) + "\")");
                continue;
            }
            if (line == kEndMark) {
                if (nested_)
                    return fail("\"end-report\" inside subreport \"" + current().name + "\"");
                if (!close_report(root_, root_table_lines_))
                    return false;
                ended = true;
                continue;
            }
            if (!item(line))
                return false;
        }
        if (line_no_ == 0) {
            line_no_ = 1;
            return fail("empty file");
        }
        if (!ended) {
            ++line_no_;
            return fail("the file ends before \"end-report\" (cut short?)");
        }
        return true;
    }

  private:
    Report& current() { return nested_ ? root_.subreports.back() : root_; }

    bool fail(std::string message) {
        error_.line = line_no_;
        error_.message = std::move(message);
        return false;
    }

    bool fail_at(std::size_t line, std::string message) {
        line_no_ = line;
        return fail(std::move(message));
    }

    // The checks made once a report's items are all read.  Its "saved-with-data" may have
    // changed after a table was checked, so each table is checked again against the last.
    bool close_report(Report& r, const std::vector<std::size_t>& table_lines) {
        if (!check_table(r))
            return false;
        for (std::size_t i = 0; i < r.tables.size() && !r.saved_with_data; ++i)
            if (r.tables[i].query.empty())
                return fail_at(table_lines.at(i),
                               "table \"" + r.tables[i].name + "\" has no query");
        for (const Section& s : r.sections)
            for (const Item& it : s.items) {
                if (it.kind != ItemKind::Rows && it.kind != ItemKind::Field)
                    continue;
                bool found = false;
                for (const Table& t : r.tables)
                    found = found || t.name == it.text;
                if (!found)
                    return fail_at(it.line, "no table \"" + it.text + "\" in this report");
            }
        return true;
    }

    // A table needs a query unless its rows are saved in the description.
    bool check_table(Report& r) {
        if (r.tables.empty() || table_checked_)
            return true;
        table_checked_ = true;
        const Table& t = r.tables.back();
        if (t.query.empty() && !r.saved_with_data)
            return fail_at(table_line_, "table \"" + t.name + "\" has no query");
        return true;
    }

    bool need_table() {
        if (current().tables.empty())
            return fail("this item belongs to a table: no \"table\" line before it");
        return true;
    }

    bool need_section() {
        if (current().sections.empty())
            return fail("this item belongs to a section: no \"section\" line before it");
        return true;
    }

    bool add_item(Item it) {
        Section& s = current().sections.back();
        if (s.items.size() >= kMaxItems)
            return fail("too many objects in one section");
        it.line = line_no_;
        s.items.push_back(std::move(it));
        return true;
    }

    bool item(std::string_view line) {
        std::string_view rest = line;
        std::size_t lead = rest.find_first_not_of(' ');
        if (lead == std::string_view::npos || rest[lead] == '#')
            return true;
        std::string_view word = take_word(rest);
        Report& r = current();
        if (word == "printer") {
            r.printer = std::string(rest);
        } else if (word == "saved-with-data") {
            if (rest != "yes" && rest != "no")
                return fail("saved-with-data is \"yes\" or \"no\"");
            r.saved_with_data = rest == "yes";
        } else if (word == "parameter") {
            Parameter p;
            p.name = std::string(take_word(rest));
            std::string_view kind = take_word(rest);
            if (p.name.empty() || kind.empty())
                return fail("a parameter has a name and a kind");
            bool known = false;
            for (const auto& e : kKinds)
                if (e.name == kind) {
                    p.kind = e.kind;
                    known = true;
                }
            if (!known)
                return fail("unknown parameter kind \"" + std::string(kind) + "\"");
            for (std::string_view f = take_word(rest); !f.empty(); f = take_word(rest)) {
                if (f == "multi")
                    p.multi = true;
                else if (f == "range")
                    p.ranges = true;
                else
                    return fail("unknown parameter flag \"" + std::string(f) + "\"");
            }
            if (r.parameters.size() >= kMaxItems)
                return fail("too many parameters");
            r.parameters.push_back(std::move(p));
        } else if (word == "table") {
            if (!check_table(r))
                return false;
            std::string name(take_word(rest));
            if (name.empty() || !rest.empty())
                return fail("a table has one name without blanks");
            if (r.tables.size() >= kMaxItems)
                return fail("too many tables");
            r.tables.push_back(Table{std::move(name), {}, {}, {}, {}});
            table_checked_ = false;
            table_line_ = line_no_;
            (nested_ ? sub_table_lines_ : root_table_lines_).push_back(line_no_);
        } else if (word == "property") {
            if (!need_table())
                return false;
            std::size_t eq = rest.find('=');
            if (eq == std::string_view::npos || eq == 0)
                return fail("a property is NAME=VALUE");
            auto& props = r.tables.back().properties;
            if (props.size() >= kMaxItems)
                return fail("too many properties");
            props.emplace_back(std::string(rest.substr(0, eq)), std::string(rest.substr(eq + 1)));
        } else if (word == "query") {
            if (!need_table())
                return false;
            if (rest.empty())
                return fail("an empty query");
            r.tables.back().query = std::string(rest);
        } else if (word == "column" || word == "row") {
            if (!need_table())
                return false;
            Table& t = r.tables.back();
            std::vector<std::string> cells;
            std::string cell;
            std::size_t start = 0;
            while (true) {
                std::size_t tab = rest.find('\t', start);
                if (!unescape(rest.substr(start, tab == std::string_view::npos ? tab : tab - start),
                              cell))
                    return fail("a bad escape (\\\\, \\t, \\n, \\r are known)");
                cells.push_back(cell);
                if (tab == std::string_view::npos)
                    break;
                start = tab + 1;
            }
            if (word == "column") {
                if (!t.rows.empty())
                    return fail("a column after the rows");
                if (t.columns.size() >= kMaxItems)
                    return fail("too many columns");
                t.columns.push_back(cells.front());
                if (cells.size() != 1)
                    return fail("one column a line");
            } else {
                if (cells.size() != t.columns.size())
                    return fail("a row of " + std::to_string(cells.size()) + " values for " +
                                std::to_string(t.columns.size()) + " columns");
                if (++saved_rows_ > kMaxSavedRows)
                    return fail("too many saved rows");
                t.rows.push_back(std::move(cells));
            }
        } else if (word == "section") {
            if (rest.empty())
                return fail("a section has a name");
            if (r.sections.size() >= kMaxItems)
                return fail("too many sections");
            r.sections.push_back(Section{std::string(rest), {}});
        } else if (word == "text") {
            if (!need_section())
                return false;
            return add_item(Item{ItemKind::Text, std::string(rest), {}, 0, 0});
        } else if (word == "field") {
            if (!need_section())
                return false;
            std::size_t dot = rest.find('.');
            if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size())
                return fail("a field is TABLE.COLUMN");
            return add_item(Item{ItemKind::Field, std::string(rest.substr(0, dot)),
                                 {std::string(rest.substr(dot + 1))}, 0, 0});
        } else if (word == "rows") {
            if (!need_section())
                return false;
            Item it{ItemKind::Rows, std::string(take_word(rest)), {}, 0, 0};
            if (it.text.empty())
                return fail("rows name a table");
            for (std::string_view c = take_word(rest); !c.empty(); c = take_word(rest))
                it.columns.emplace_back(c);
            return add_item(std::move(it));
        } else if (word == "linked") {
            if (!need_section())
                return false;
            if (rest.empty())
                return fail("a linked object names its file");
            return add_item(Item{ItemKind::Linked, std::string(rest), {}, 0, 0});
        } else if (word == "subreport") {
            if (nested_)
                return fail("a subreport inside a subreport");
            if (!need_section())
                return false;
            if (rest.empty())
                return fail("a subreport has a name");
            if (root_.subreports.size() >= kMaxItems)
                return fail("too many subreports");
            if (!check_table(root_))
                return false;
            Report sub;
            sub.name = std::string(rest);
            sub.saved_with_data = root_.saved_with_data;
            root_.subreports.push_back(std::move(sub));
            if (!add_item(Item{ItemKind::Subreport, std::string(rest), {},
                               root_.subreports.size() - 1, 0}))
                return false;
            nested_ = true;
            table_checked_ = true;
            sub_table_lines_.clear();
        } else if (word == "end") {
            if (!nested_)
                return fail("\"end\" without a subreport");
            if (!close_report(root_.subreports.back(), sub_table_lines_))
                return false;
            nested_ = false;
            table_checked_ = true;
        } else {
            return fail("unknown item \"" + std::string(word.substr(0, 64)) + "\"");
        }
        return true;
    }

    Report& root_;
    ReadError& error_;
    std::size_t line_no_ = 0;
    bool nested_ = false;
    bool table_checked_ = true;
    std::size_t table_line_ = 0;
    std::vector<std::size_t> root_table_lines_; // where each table was read
    std::vector<std::size_t> sub_table_lines_;
    std::size_t saved_rows_ = 0;
};

// Ends a written line.  The reader takes one carriage return before the line feed as part of
// the line's end, so a value that itself ends in one gets a second: it reads back whole, and
// every description written before reads as it did.
void end_line(std::string& out) {
    if (!out.empty() && out.back() == '\r')
        out += '\r';
    out += '\n';
}

// Writes every item the reader takes, in the report it took it.  A subreport starts with its
// report's "saved-with-data" and states its own only where it differs.
void write_report(const Report& r, std::string& out, const Report* parent) {
    if (!r.printer.empty()) {
        out += "printer " + r.printer;
        end_line(out);
    }
    if (!parent || r.saved_with_data != parent->saved_with_data) {
        out += std::string("saved-with-data ") + (r.saved_with_data ? "yes" : "no");
        end_line(out);
    }
    for (const Parameter& p : r.parameters) {
        out += "parameter " + p.name + " " + std::string(kind_name(p.kind));
        if (p.multi)
            out += " multi";
        if (p.ranges)
            out += " range";
        end_line(out);
    }
    for (const Table& t : r.tables) {
        out += "table " + t.name;
        end_line(out);
        for (const auto& [k, v] : t.properties) {
            out += "property " + k + "=" + v;
            end_line(out);
        }
        if (!t.query.empty()) {
            out += "query " + t.query;
            end_line(out);
        }
        for (const std::string& c : t.columns) {
            out += "column ";
            escape(c, out);
            end_line(out);
        }
        for (const auto& row : t.rows) {
            out += "row ";
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i)
                    out += '\t';
                escape(row[i], out);
            }
            end_line(out);
        }
    }
    for (const Section& s : r.sections) {
        out += "section " + s.name;
        end_line(out);
        for (const Item& it : s.items) {
            switch (it.kind) {
            case ItemKind::Text: out += "text " + it.text; break;
            case ItemKind::Field: out += "field " + it.text + "." + it.columns.at(0); break;
            case ItemKind::Linked: out += "linked " + it.text; break;
            case ItemKind::Rows:
                out += "rows " + it.text;
                for (const std::string& c : it.columns)
                    out += " " + c;
                break;
            case ItemKind::Subreport:
                out += "subreport " + it.text;
                end_line(out);
                write_report(r.subreports.at(it.subreport), out, &r);
                out += "end";
                break;
            }
            end_line(out);
        }
    }
}

} // namespace

bool read_description(std::string_view text, Report& out, ReadError& error) {
    Reader reader(out, error);
    return reader.run(text);
}

std::string write_description(const Report& report) {
    std::string out(kSignature);
    out += "\n";
    write_report(report, out, nullptr);
    out += kEndMark;
    out += "\n";
    return out;
}

} // namespace reportrt
