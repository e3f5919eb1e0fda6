// The report job file: the binary file another program writes before it starts the viewer.
//
// All numbers are u32 little-endian.  Signature (10 bytes 00 43 52 31 2E 30 30 00 00 01), the
// report file name and the connection text (byte texts of 1 to 260 bytes ending in a zero
// byte), then records, each a u32 type and its body, up to the end record 100.  A byte text is
// a u32 length and that many bytes, a wide text a u32 length and that many UTF-16LE units; the
// last byte or unit is 0 and the text ends at its first zero.  Inside records texts hold 1 to
// 2048 bytes or units.
#pragma once

#include "rptviewer/viewer_app.h"

#include <string>
#include <string_view>

namespace rptviewer {

inline constexpr unsigned char kJobSignature[10] = {0x00, 0x43, 0x52, 0x31, 0x2E,
                                                    0x30, 0x30, 0x00, 0x00, 0x01};

// Reads the job named by the command line (argv[0] is the program).  A complete file is deleted.
void ReadJobFile(ReportViewerApp& app, int argc, char** argv);

// Reads a job from `data` (the file's content) into `app`; true when complete.  (The reading
// step of ReadJobFile, for the fuzz target.)
bool read_job(ReportViewerApp& app, std::string_view data);

// The password from the named block `name` (byte 0 the state, the text from byte 1), then byte
// 0 set to 2; a block that cannot be opened leaves the password unchanged.
void TakePasswordFromMapping(ReportViewerApp& app, const std::string& name);

// `password` as a PWD value of a connection text (braced where it could change the text's keys).
std::string password_value(const std::string& password);

} // namespace rptviewer
