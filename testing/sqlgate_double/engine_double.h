// A test double of the driver's engine half, behind sqlgate/engine/engine_link.h and
// sqlgate/engine/query.h (creating, preparing with markers, executing, fetching, describing,
// closing and sizing results): engine
// contexts with reference counts, shared by user, password and login; scripted answers for
// opening, pinging and evaluating; and a record of every call with its arguments.
//
// The double reads its scenario when the driver's library entry calls EngineLinkDllMain at
// process attach, from the file that the environment variable SQLGATE_DOUBLE_SCENARIO names
// (no variable or no file: an empty scenario).  A scenario is plain text, one directive a
// line; blank lines and lines starting with "#" are ignored:
//
//   record PATH                 append the record of every call to PATH, one line per call
//   open STATUS                 the next opening of a new context answers STATUS (0 opens it);
//                               several lines queue answers, then every opening succeeds
//   ping STATUS                 the next ping answers STATUS, queued likewise (then 0)
//   ping timeout                the next ping answers 731, and a timed one says its wait
//                               for the engine's turn timed out (a plain "ping 731" is the
//                               engine's own 731, a lost server)
//   eval SCRIPT => RESULT       evaluating exactly SCRIPT answers RESULT with status 0
//   evalstatus SCRIPT => STATUS evaluating exactly SCRIPT fails with STATUS
//   pinghold N                  the Nth EnginePing waits, after EngineDoubleAwaitPing returns,
//                               until EngineDoubleReleasePing
//   login on                    each opening also records what it was given, before its own line:
//                               "EngineLogin pwd=P otp=0 card=0 ldap=0 window=0 size=8 group=G
//                               address=A port=N cert=C dir=D" ("-" for none); a failed opening
//                               posts one HY000 record whose native number is its status
//   dbname NAME                 the database short name of every context (default "DOUBLE")
//   prepare TEXT => NAME TYPE LENGTH; NAME TYPE LENGTH; ...
//                               QueryPrepare of exactly TEXT succeeds with these result
//                               columns (the row identifier, column 0, comes first by itself;
//                               trailing columns named F000000... are not counted); any other
//                               text fails with state 22
//   markers TEXT => TYPE DIR NAME OWN; TYPE DIR NAME OWN; ...
//                               the parameter markers of a prepared TEXT: engine type, "in",
//                               "out" (an output marker) or "hidden" (not bound, its value is
//                               OWN), the name and the own text (a visible marker's default),
//                               "-" for none
//   row TEXT => V1|V2|...       one result row of a prepared TEXT, its values in column order
//                               ("\N" for NULL); rows are served in the order given
//   rowrepeat TEXT => N         the rows given so far for TEXT, N times over
//   outvalue N => TEXT          the engine's value of the output marker with visible ordinal N
//                               after a run (none given: NULL)
//   resultsize N | none | status S
//                               QueryResultSize of every query: N rows; or no result set (-1,
//                               with the post flag state 19 posted); or a failed evaluation
//                               (-1, with the post flag PostEngineError with S)
//   probe heap                  take a block of the driver's private heap, record its address
//                               ("HeapProbe block=0x..."), give it back
//
// A script without a line of its own evaluates to the empty text.  The record's lines are the
// call's name and its arguments separated by blanks, with the result after " -> ":
//
//   EngineLinkDllMain 1 -> 1
//   EnginePoolInit
//   EngineContextOpen user=U share=1 prompt=0 utf8=0 mode=1 name=APP -> 1
//   EngineEvalText ctx=1 script=time;'' -> 0 result=
//   EngineContextClose ctx=1 user=U
//
// QueryExecute asks each visible marker's value from the caller's functions, measuring and then
// writing it, and records "Param ORDINAL type=T word=0x... text=TEXT" (quoted as the word says;
// a long value "path=PATH bytes=N fnv=HASH", its file read at once, with "content=..." when
// short); a word asking for data at execution stops the run ("-> 1 at=ORDINAL") until it is
// resumed; output values go back as "Output ORDINAL VALUE -> 0x...".
//
// Contexts are numbered from 1 in the order they were made; a context still open at process
// detach is closed there and recorded as EngineContextClose before the detach line.
#pragma once

// The path of the record file of the scenario now loaded, "" when none (for tests that drive
// the double in their own process).
const char* EngineDoubleRecordPath() noexcept;

// Waits until a held ping ("pinghold") is waiting; then lets it go on.
void EngineDoubleAwaitPing() noexcept;
void EngineDoubleReleasePing() noexcept;
