// The runtime's test script: where the environment variable ZORVA_REPORT_RUNTIME_SCRIPT names
// a script file, the runtime records every operation with its arguments and follows the
// script's instructions.  Without the variable nothing here does anything.
//
// A script has one instruction a line ("#" starts a comment):
//   record PATH                      append a line per operation to PATH
//   fail OPERATION RESULT [TEXT]     the operation fails with RESULT (hexadecimal) and TEXT as
//                                    its description; OPERATION is "role.slot" ("report.54")
//   pause POINT FIFO                 at POINT ("export.write": after the first part of an
//                                    export is written) open FIFO for reading and wait for a
//                                    byte, so that a test can act at that moment
//   viewer-error CODE [TEXT]         "show the report" raises the viewer's error event
#pragma once

#include "rptviewer/report_runtime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reportrt {

struct ScriptedFailure {
    RrResult result;
    std::string description;
};

struct ScriptedViewerError {
    std::int32_t code;
    std::string text;
};

// Writes one record line (the operation and its formatted arguments).
void record_operation(std::string_view operation, std::string_view arguments);
// Whether the script fails `operation`, and how.
std::optional<ScriptedFailure> scripted_failure(std::string_view operation);
// Waits at a pause point when the script names one.
void pause_point(std::string_view point);
std::optional<ScriptedViewerError> scripted_viewer_error();
bool script_active();

// Argument formatting for the record.  A connection text is written key by key with "***"
// for the value of PWD; a property named "Password" has "***" for its value.
std::string format_variant(const RrVariant& v);
std::string format_text(std::string_view utf8);
std::string mask_connection_text(std::string_view text);

// Forgets the script read (tests that change the variable).
void reload_script();

} // namespace reportrt
