// The file-transfer service of the client set, as the application server offers it to the
// downloader: a scripted server of the socket peer (tag "ZC", format version 0xFFFF) whose
// list request (the empty name) is answered with the set's list and whose other names are
// files of a directory.  Written from the wire formats only.
//
// List body (little-endian): u32 0xA9A9A9A9, u32 count, 20-byte stamp, then per entry u32
// size, the flag bytes (high, low), the 20-byte SHA-1 of the content and the NUL-terminated
// name.  Statuses: 0 data, 1 (list request) updates switched off, 3 no such file.
#pragma once

#include "testing/netpeer/server.h"

#include <memory>
#include <string>
#include <vector>

namespace simserver {

struct ClientSetEntry {
    std::string name; // as listed; the file is <dir>/<name with "/" separators>
    uint16_t flags = 0x0001;
    // Overrides of what the file gives (a list that does not match the file).
    std::optional<uint32_t> size;
    std::optional<netpeer::Bytes> digest;
};

struct ClientSetOptions {
    std::string dir;
    std::vector<ClientSetEntry> entries;
    bool off = false;             // answer the list request with status 1
    netpeer::PKey private_key;    // enciphered sessions only
};

// Manifest lines: "FLAGS NAME [size=N] [digest=HEX40]" (FLAGS in hexadecimal); "off" alone
// switches updates off.  False for a line that cannot be read.
bool read_manifest(const std::string& path, ClientSetOptions& options);

// The list body of the set as served now.
netpeer::Bytes build_client_list(const ClientSetOptions& options);

std::unique_ptr<netpeer::ScriptedServer> start_client_set(const ClientSetOptions& options);

// simserver --clientset DIR --manifest PATH --port-file PATH [--record PATH]
//           [--credentials DIR]
// With --credentials the program makes a key and "server.cert.der" in DIR (before the port
// file appears) and takes enciphered sessions only.  The record lists "connections N" and
// one "file NAME" line per file request.
int client_set_main(int argc, char** argv);

} // namespace simserver
