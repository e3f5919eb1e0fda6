// Test support of certkit: the binary's own temporary directory and log, keys and
// certificates made by the openssl command in it, and a callback that records reports.
#pragma once

#include "certkit/context.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace cktest {

// One directory for the whole test binary, made before the first test: TMPDIR, HOME and
// APPDATA point into it and the diagnostic log is written there.
class BinaryDir : public ::testing::Environment {
  public:
    static zt::TempDir& get() {
        if (!slot()) {
            slot() = new zt::TempDir;
            SetErrorLogName(slot()->file("certkit.log").c_str());
        }
        return *slot();
    }
    void SetUp() override { get(); }
    void TearDown() override {
        delete slot();
        slot() = nullptr;
    }

  private:
    static zt::TempDir*& slot() {
        static zt::TempDir* dir = nullptr;
        return dir;
    }
};
inline ::testing::Environment* const kBinaryDir =
    ::testing::AddGlobalTestEnvironment(new BinaryDir);

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
inline void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// Runs a shell command in `dir`; its exit status, standard output in *out when given.
inline int run(const std::string& dir, const std::string& cmd, std::string* out = nullptr) {
    return zt::shell(dir, cmd, out);
}

// Keys and certificates made once per binary by the openssl command, by name, in a folder of
// the binary's directory.  Each accessor gives the file's path.
class Pki {
  public:
    static Pki& get() {
        static Pki pki;
        return pki;
    }
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string text(const std::string& name) const { return read_file(path(name)); }

    // An RSA key of `bits` ("rsa<bits>.pem"); keys over 4096 bits are made with five primes,
    // which takes seconds rather than minutes and gives a key of the same size.
    std::string rsa(int bits) {
        std::string name = "rsa" + std::to_string(bits) + ".pem";
        std::string primes = bits > 4096 ? " -pkeyopt rsa_keygen_primes:5" : "";
        once(name, "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" +
                       std::to_string(bits) + primes + " -out " + name);
        return path(name);
    }
    std::string ec() {
        once("ec.pem", "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
                       "-out ec.pem");
        return path("ec.pem");
    }
    std::string dsa() {
        once("dsa.pem",
             "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 "
             "-out dsaparam.pem && openssl genpkey -paramfile dsaparam.pem -out dsa.pem");
        return path("dsa.pem");
    }
    // A self-signed certificate of a key ("<name>.crt").
    std::string self_signed(const std::string& name, const std::string& key,
                            const std::string& subject = "/CN=certkit test/O=Test") {
        once(name + ".crt", "openssl req -new -x509 -key '" + key + "' -subj '" + subject +
                                "' -days 30 -out " + name + ".crt");
        return path(name + ".crt");
    }
    // The test CA: key "ca.key", certificate "ca.crt" and the files of `openssl ca`.
    void ca() {
        once("ca.crt", "mkdir -p ca/new && : > ca/index.txt && echo 1000 > ca/serial && "
                       "printf '%s\\n' '[ca]' 'default_ca=d' '[d]' 'dir=ca' "
                       "'database=ca/index.txt' 'new_certs_dir=ca/new' 'serial=ca/serial' "
                       "'default_md=sha256' 'policy=p' 'unique_subject=no' 'email_in_dn=no' "
                       "'[p]' 'commonName=supplied' 'organizationName=optional' > ca.cnf && "
                       "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 "
                       "-out ca.key && openssl req -new -x509 -key ca.key "
                       "-subj '/CN=certkit test CA/O=Test CA' -days 3650 -out ca.crt");
    }
    // A certificate of `key` issued by the test CA with the given validity, in the
    // YYYYMMDDHHMMSSZ form of `openssl ca` ("<name>.crt").
    std::string issued(const std::string& name, const std::string& key, const std::string& start,
                       const std::string& end) {
        ca();
        once(name + ".crt",
             "openssl req -new -key '" + key + "' -subj '/CN=" + name + "/O=Test' -out " + name +
                 ".csr && openssl ca -batch -config "
                 "ca.cnf -cert ca.crt -keyfile ca.key -notext -startdate " +
                 start + " -enddate " + end + " -in " + name + ".csr -out " + name + ".crt");
        return path(name + ".crt");
    }
    // The DER form of a PEM certificate ("<pem>.der").
    std::string der(const std::string& pem_path) {
        std::string name = pem_path.substr(dir_.size() + 1) + ".der";
        once(name, "openssl x509 -in '" + pem_path + "' -outform DER -out " + name);
        return path(name);
    }

    // Runs a command in the folder; its exit status and standard output.
    int sh(const std::string& cmd, std::string* out = nullptr) const { return run(dir_, cmd, out); }

  private:
    Pki() : dir_(BinaryDir::get().file("pki")) { run(BinaryDir::get().path(), "mkdir -p pki"); }
    void once(const std::string& file, const std::string& cmd) {
        if (made_.count(file))
            return;
        int rc = sh(cmd);
        if (rc != 0)
            ADD_FAILURE() << "openssl failed (" << rc << "): " << cmd << "\n"
                          << read_file(dir_ + "/stderr.txt");
        made_[file] = true;
    }
    std::string dir_;
    std::map<std::string, bool> made_;
};

// One report received through the callback.
struct Report {
    std::string module;
    int line;
    std::string text;
    int code;
};
// A callback that records every report; its user value is the Reports object.
struct Reports {
    std::vector<Report> list;
    static void callback(void* user, const char* module, int line, const char* text, int code) {
        static_cast<Reports*>(user)->list.push_back({module, line, text, code});
    }
    std::vector<int> codes() const {
        std::vector<int> c;
        for (const auto& r : list)
            c.push_back(r.code);
        return c;
    }
    void clear() { list.clear(); }
};

// A context with a recording callback, freed with the object.
struct Context {
    Reports reports;
    CLCntx* ctx = nullptr;
    Context() { EXPECT_EQ(CLAllocCntx(&reports, &Reports::callback, &ctx), 0); }
    ~Context() { CLFreeCntx(ctx); }
    operator CLCntx*() const { return ctx; }
};

// A suite-heap block freed with the object.
template <class T> struct HeapPtr {
    T* p = nullptr;
    HeapPtr() = default;
    HeapPtr(const HeapPtr&) = delete;
    HeapPtr& operator=(const HeapPtr&) = delete;
    ~HeapPtr() { Afree(p); }
    T** out() {
        Afree(p);
        p = nullptr;
        return &p;
    }
    T* get() const { return p; }
};

// n bytes from a seeded generator.
inline std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = char(rng());
    return s;
}

inline std::string hex(const void* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<const unsigned char*>(data)[i];
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

} // namespace cktest
