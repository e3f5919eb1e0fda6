// The logic's side of a Java terminal's session start, played over the simulated launcher: the
// terminal logs in (the application named, or picked from a list of one), the logic sends the
// start of the session (1 as a plain message, then 1005, 1008, 1011 and 1001 each as a
// synchronous call in a turn of its own) and records every message the terminal sends, by
// number and fields, read from the wire layouts of the four replies (other messages by number
// and bytes).  Then it closes the connection.
//
// The program form, for a terminal in another process:
//
//   simserver --scenario jterm --port-file P --record R
//
// The record holds, after the launcher's lines, one "terminal ..." line per message (see
// describe_terminal_message).
#pragma once

#include "testing/simserver/launcher.h"

#include <string>

namespace simserver {

// One line of the record for a message the terminal sent:
//   "terminal 1011 flags 0x0004 AppIdent=app ClusterIdent=... AppPar5=..."
// Fields without a name are "@OFFSET=VALUE"; texts keep printable ASCII, other bytes as \xNN;
// a text whose offset leads out of the message is "<bad>", a message shorter than its
// layout "short".
std::string describe_terminal_message(const Bytes& m);

LauncherScript jterm_scenario(const Params& p);

} // namespace simserver
