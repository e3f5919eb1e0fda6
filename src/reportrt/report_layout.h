// The layout walk: a report's sections in order, each one's objects, a table's rows where a
// section shows them and a subreport's sections in its place, as a list of lines.  Every
// output (the text and character-separated exports, the PDF, the viewer control) renders
// this one list, so that what a person sees and what a file holds cannot differ.
#pragma once

#include "reportrt/report_description.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace reportrt {

struct Line {
    enum Kind { Text, Heading, Row };
    Kind kind = Text;
    std::vector<std::string> cells; // Text: one cell
};

struct TableRows {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

struct LayoutHooks {
    // The rows of a table (through ODBC, or the saved ones); false with a description.
    std::function<bool(const Report&, const Table&, TableRows&, std::string&)> rows;
    // The text of a parameter's values, for "{?name}" in a text object.
    std::function<std::string(const Report&, const Parameter&)> parameter_text;
    // Called before a section is laid out: its report, its index (the "Format" event).
    std::function<void(const Report&, std::size_t)> format;
};

struct Layout {
    std::vector<Line> lines;
    bool no_data = false; // the main report shows rows and none of its tables gave one
};

bool lay_out(const Report& report, const LayoutHooks& hooks, Layout& out, std::string& error);

// The plain text form: a text a line, headings and rows with their cells separated by a tab; a
// value's line breaks and tabs are written as a space.
void render_text(const std::vector<Line>& lines, std::string& out);
// Character-separated values: one record a line, the headings as a header row; a cell that
// holds the separator, a quote or a line break is quoted, with its quotes doubled.
void render_csv(const std::vector<Line>& lines, std::string& out);
void append_csv_record(const std::vector<std::string>& cells, std::string& out);

} // namespace reportrt
