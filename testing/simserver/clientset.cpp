#include "testing/simserver/clientset.h"

#include "testing/netpeer/crypto.h"
#include "testing/netpeer/packet.h"

#include <openssl/evp.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace simserver {

namespace {

std::string file_path(const std::string& dir, const std::string& name) {
    std::string p = name;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return dir + "/" + p;
}

bool read_file(const std::string& path, netpeer::Bytes& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    out.resize(size > 0 ? size_t(size) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    return bool(in) || out.empty();
}

// One chunk of a file: `capacity` bytes at most from `offset`, and how many bytes follow it.
// Only the chunk is read, so a download costs one pass over the file, not one per chunk.
bool read_range(const std::string& path, uint32_t offset, uint32_t capacity, netpeer::Bytes& out,
                uint32_t& more) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff end = in.tellg();
    const uint64_t size = end > 0 ? uint64_t(end) : 0;
    const uint64_t at = std::min<uint64_t>(offset, size);
    const uint64_t n = std::min<uint64_t>(size - at, capacity);
    out.resize(size_t(n));
    in.seekg(std::streamoff(at));
    if (n && !in.read(reinterpret_cast<char*>(out.data()), std::streamsize(n)))
        return false;
    more = uint32_t(size - at - n);
    return true;
}

netpeer::Bytes sha1(const netpeer::Bytes& data) {
    netpeer::Bytes d(20);
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), d.data(), &n, EVP_sha1(), nullptr);
    return d;
}

bool unhex(const std::string& s, netpeer::Bytes& out) {
    if (s.size() != 40)
        return false;
    out.clear();
    for (size_t i = 0; i < 40; i += 2)
        out.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return true;
}

std::atomic<bool> g_term{false};
void on_term(int) { g_term = true; }

} // namespace

bool read_manifest(const std::string& path, ClientSetOptions& options) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line == "off") {
            options.off = true;
            continue;
        }
        std::istringstream ls(line);
        std::string flags, word;
        ClientSetEntry e;
        if (!(ls >> flags >> e.name))
            return false;
        e.flags = uint16_t(std::stoul(flags, nullptr, 16));
        while (ls >> word) {
            if (word.rfind("size=", 0) == 0) {
                e.size = uint32_t(std::stoul(word.substr(5)));
            } else if (word.rfind("digest=", 0) == 0) {
                netpeer::Bytes d;
                if (!unhex(word.substr(7), d))
                    return false;
                e.digest = d;
            } else if (word.rfind("delay=", 0) == 0) {
                e.delay_ms = std::stoi(word.substr(6));
            } else {
                return false;
            }
        }
        options.entries.push_back(e);
    }
    return true;
}

netpeer::Bytes build_client_list(const ClientSetOptions& options) {
    netpeer::Bytes b;
    netpeer::append32(b, 0xA9A9A9A9u);
    netpeer::append32(b, uint32_t(options.entries.size()));
    netpeer::Bytes names;
    for (const ClientSetEntry& e : options.entries)
        names.insert(names.end(), e.name.begin(), e.name.end());
    netpeer::Bytes stamp = sha1(names);
    b.insert(b.end(), stamp.begin(), stamp.end());
    for (const ClientSetEntry& e : options.entries) {
        netpeer::Bytes content;
        bool have = read_file(file_path(options.dir, e.name), content);
        uint32_t size = e.size ? *e.size : uint32_t(content.size());
        netpeer::Bytes digest = e.digest ? *e.digest : have ? sha1(content) : netpeer::Bytes(20, 0);
        netpeer::append32(b, size);
        b.push_back(uint8_t(e.flags >> 8));
        b.push_back(uint8_t(e.flags & 0xFF));
        b.insert(b.end(), digest.begin(), digest.end());
        b.insert(b.end(), e.name.begin(), e.name.end());
        b.push_back(0);
    }
    return b;
}

std::unique_ptr<netpeer::ScriptedServer> start_client_set(const ClientSetOptions& options) {
    netpeer::ServerOptions so;
    so.ident = netpeer::kIdentFileTransfer;
    so.private_key = options.private_key;
    ClientSetOptions copy = options;
    struct ListCache {
        std::mutex m;
        bool built = false;
        netpeer::Bytes bytes;
    };
    auto list = std::make_shared<ListCache>();
    so.file_reader = [copy, list](const std::string& name, uint32_t offset, netpeer::Bytes& data,
                            uint32_t capacity, uint32_t& more) -> int32_t {
        netpeer::Bytes whole;
        if (name.empty()) {
            if (copy.off)
                return 1;
            // The list is built (every file read and digested) when its first chunk is asked
            // for and kept for the chunks after it.
            std::lock_guard<std::mutex> g(list->m);
            if (offset == 0 || !list->built) {
                list->bytes = build_client_list(copy);
                list->built = true;
            }
            whole = list->bytes;
        } else if (name.find("..") != std::string::npos || name[0] == '/' || name[0] == '\\' ||
                   !read_range(file_path(copy.dir, name), offset, capacity, data, more)) {
            return 3;
        } else {
            return 0;
        }
        size_t at = std::min<size_t>(offset, whole.size());
        size_t n = std::min<size_t>(whole.size() - at, capacity);
        data.assign(whole.begin() + long(at), whole.begin() + long(at + n));
        more = uint32_t(whole.size() - at - n);
        return 0;
    };
    so.file_handler = [copy](const netpeer::Request& r, const netpeer::Bytes& answer) {
        netpeer::Reply rep;
        rep.data = answer;
        if (r.data.size() > 8) {
            std::string name(r.data.begin() + 8, r.data.end());
            name = name.c_str();
            for (const ClientSetEntry& e : copy.entries)
                if (e.name == name && e.delay_ms > 0)
                    rep.delay = netpeer::ms(e.delay_ms);
        }
        return rep;
    };
    return std::make_unique<netpeer::ScriptedServer>(so);
}

int client_set_main(int argc, char** argv) {
    ClientSetOptions o;
    std::string manifest, port_file, record, credentials;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--clientset")
            o.dir = v;
        else if (a == "--manifest")
            manifest = v;
        else if (a == "--port-file")
            port_file = v;
        else if (a == "--record")
            record = v;
        else if (a == "--credentials")
            credentials = v;
        else
            return 2;
    }
    if (o.dir.empty() || port_file.empty() || (!manifest.empty() && !read_manifest(manifest, o)))
        return 2;
    if (!credentials.empty())
        o.private_key = netpeer::make_credentials(credentials, "server").key;
    std::signal(SIGTERM, on_term);
    std::unique_ptr<netpeer::ScriptedServer> server = start_client_set(o);
    if (server->port() == 0)
        return 1;
    {
        std::string tmp = port_file + ".tmp";
        std::ofstream(tmp) << server->port() << "\n";
        std::rename(tmp.c_str(), port_file.c_str());
    }
    while (!g_term)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!record.empty()) {
        std::ofstream out(record);
        out << "connections " << server->connections() << "\n";
        for (const netpeer::Request& r : server->requests()) {
            if (r.data.size() >= 8 && netpeer::get32(r.data.data()) == netpeer::kFtRequestMagic) {
                std::string name(r.data.begin() + 8, r.data.end());
                name = name.c_str();
                if (netpeer::get32(r.data.data() + 4) == 0)
                    out << "file " << name << "\n";
            }
        }
    }
    return 0;
}

} // namespace simserver
