// The report description: the suite's own small text form of a report.
//
// A description is UTF-8 text, one item a line, so that a person can write one by hand; the
// README documents the form.  This module reads it into a tree (the main report and its
// subreports, each with its parameters, tables and sections) and writes the tree back, the
// saved rows included, for the saved-with-data export.  The reader takes outside input: it
// bounds every size and names the line of the first bad item.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reportrt {

inline constexpr std::string_view kSignature = "zorva-report 1";
inline constexpr std::string_view kEndMark = "end-report";
// Bounds of the reader.
inline constexpr std::size_t kMaxLine = 65536;
inline constexpr std::size_t kMaxItems = 10000; // of one kind in one report
inline constexpr std::size_t kMaxSavedRows = 10000000;

enum class ParameterKind { Number = 7, Date = 10, Time = 11, Text = 12 };

struct Parameter {
    std::string name;
    ParameterKind kind = ParameterKind::Text;
    bool multi = false;
    bool ranges = false;
    bool operator==(const Parameter&) const = default;
};

struct Table {
    std::string name;
    std::vector<std::pair<std::string, std::string>> properties; // connection properties
    std::string query;
    std::vector<std::string> columns;             // saved with data
    std::vector<std::vector<std::string>> rows;   // saved with data
    bool operator==(const Table&) const = default;
};

enum class ItemKind { Field = 1, Text = 2, Rows = 3, Subreport = 5, Linked = 6 };

struct Item {
    ItemKind kind = ItemKind::Text;
    std::string text;                 // the text; the file of a linked object; the table
    std::vector<std::string> columns; // Rows: the columns shown (none: all); Field: one
    std::size_t subreport = 0;        // Subreport: index into Report::subreports
    std::size_t line = 0;             // where it was read
    // The same object wherever it was read from.
    bool operator==(const Item& o) const {
        return kind == o.kind && text == o.text && columns == o.columns &&
               subreport == o.subreport;
    }
};

struct Section {
    std::string name;
    std::vector<Item> items;
    bool operator==(const Section&) const = default;
};

struct Report {
    std::string name; // of a subreport
    std::string printer;
    bool saved_with_data = false;
    std::vector<Parameter> parameters;
    std::vector<Table> tables;
    std::vector<Section> sections;
    std::vector<Report> subreports;
    bool operator==(const Report&) const = default;
};

struct ReadError {
    std::size_t line = 0;
    std::string message;
};

// Reads a description.  On failure returns false and names the line and the fault.
bool read_description(std::string_view text, Report& out, ReadError& error);

// Writes `report` in the description form (the saved rows as "column" and "row" lines); what
// it writes reads back equal to `report`.
std::string write_description(const Report& report);

} // namespace reportrt
