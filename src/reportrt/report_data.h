// A table's rows through the ODBC driver manager.
//
// The table connects with its "Connection String" property, or, without one, with a text
// made of its "DSN" (or "FILEDSN"), "User ID" and "Password" properties; the driver is never
// allowed to prompt, so an incomplete text fails as it would in any unattended run.  No
// description of a failure holds the connection text.
#pragma once

#include "reportrt/report_layout.h"

#include <string>

namespace reportrt {

// The connection text of a table's properties (empty when they name no source).
std::string connection_text(const Table& table);

// Runs the table's query and reads every row, each value as text (NULL as empty).
bool fetch_rows(const Table& table, TableRows& out, std::string& error);

// `value` as a value of a connection text: braced, with "}" doubled, when it would otherwise
// end the value early or be trimmed.
std::string connection_value(const std::string& value);

} // namespace reportrt
