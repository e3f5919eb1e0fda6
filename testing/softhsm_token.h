// The SoftHSM2 token fixture of the card tests: a token directory and SOFTHSM2_CONF in the
// test's own directory, tokens with a label and PINs made by softhsm2-util, keys imported with
// it and certificates written with OpenSC's pkcs11-tool; keys, certificates, revocations and
// CRLs made by the openssl command.  ZORVA_PKCS11_MODULE names SoftHSM2's module, so that the
// card layer reads no token of the machine's own.
#pragma once

#include "testing/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace zt {

inline constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";

// Keys and certificates in a folder: `openssl ca` for every certificate, so that any validity
// can be given (YYYYMMDDHHMMSSZ).
class CardPki {
  public:
    explicit CardPki(std::string dir) : dir_(std::move(dir)) { sh("mkdir -p pki"); }
    std::string path(const std::string& name) const { return dir_ + "/pki/" + name; }
    int sh(const std::string& cmd, std::string* out = nullptr) const {
        int rc = shell(dir_, cmd, out);
        if (rc != 0)
            ADD_FAILURE() << "failed (" << rc << "): " << cmd << "\n"
                          << read_whole(dir_ + "/stderr.txt");
        return rc;
    }

    // An RSA key "<name>.key" (PKCS #8 PEM).
    std::string key(const std::string& name) {
        if (!made_.insert(name + ".key").second)
            return path(name + ".key");
        sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out pki/" + name +
           ".key");
        return path(name + ".key");
    }
    // A self-signed certificate "<name>.crt" of key "<name>.key"; with `ca` it can issue.
    std::string self_signed(const std::string& name, const std::string& subject,
                            const std::string& start, const std::string& end, bool ca = true) {
        key(name);
        authority(name);
        sh("openssl req -new -key pki/" + name + ".key -subj '" + subject + "' -out pki/" + name +
           ".csr && openssl ca -batch -selfsign -config pki/" + name + ".cnf -keyfile pki/" + name +
           ".key -notext -extensions " + (ca ? "v3ca" : "leaf") + " -startdate " + start +
           " -enddate " + end + " -in pki/" + name + ".csr -out pki/" + name + ".crt");
        return path(name + ".crt");
    }
    // A certificate "<name>.crt" of key "<name>.key" issued by `issuer`.
    std::string issued(const std::string& name, const std::string& issuer,
                       const std::string& subject, const std::string& start, const std::string& end,
                       bool ca = false) {
        key(name);
        if (ca)
            authority(name);
        sh("openssl req -new -key pki/" + name + ".key -subj '" + subject + "' -out pki/" + name +
           ".csr && openssl ca -batch -config pki/" + issuer + ".cnf -cert pki/" + issuer +
           ".crt -keyfile pki/" + issuer + ".key -notext -extensions " + (ca ? "v3ca" : "leaf") +
           " -startdate " + start + " -enddate " + end + " -in pki/" + name + ".csr -out pki/" +
           name + ".crt");
        return path(name + ".crt");
    }
    void revoke(const std::string& name, const std::string& issuer) {
        sh("openssl ca -config pki/" + issuer + ".cnf -cert pki/" + issuer + ".crt -keyfile pki/" +
           issuer + ".key -revoke pki/" + name + ".crt");
    }
    // The CRL "<issuer>.crl" (PEM) of everything the issuer revoked.
    std::string crl(const std::string& issuer) {
        sh("openssl ca -config pki/" + issuer + ".cnf -cert pki/" + issuer + ".crt -keyfile pki/" +
           issuer + ".key -gencrl -crldays 30 -out pki/" + issuer + ".crl");
        return path(issuer + ".crl");
    }
    std::string der(const std::string& crt) {
        std::string out = crt + ".der";
        sh("openssl x509 -in '" + crt + "' -outform DER -out '" + out + "'");
        return out;
    }

  private:
    void authority(const std::string& name) {
        if (!made_.insert(name + ".cnf").second)
            return;
        std::string d = "pki/" + name + ".db";
        sh("mkdir -p " + d + "/new && : > " + d + "/index.txt && openssl rand -hex 8 > " + d +
           "/serial && echo 1000 > " + d +
           "/crlnumber && printf '%s\\n' '[ca]' 'default_ca=d' "
           "'[d]' 'dir=" +
           d + "' 'database=" + d + "/index.txt' 'new_certs_dir=" + d + "/new' 'serial=" + d +
           "/serial' 'crlnumber=" + d +
           "/crlnumber' 'default_md=sha256' 'default_crl_days=30' 'policy=p' "
           "'unique_subject=no' 'email_in_dn=no' 'copy_extensions=none' '[p]' "
           "'countryName=optional' 'organizationName=optional' 'commonName=supplied' "
           "'[v3ca]' 'basicConstraints=critical,CA:true' 'keyUsage=keyCertSign,cRLSign' "
           "'subjectKeyIdentifier=hash' '[leaf]' 'basicConstraints=CA:false' "
           "'keyUsage=digitalSignature,nonRepudiation' > pki/" +
           name + ".cnf");
    }
    std::string dir_;
    std::set<std::string> made_;
};

// SoftHSM2 with its tokens in dir/tokens.  Sets SOFTHSM2_CONF and ZORVA_PKCS11_MODULE.
class SoftHsm {
  public:
    explicit SoftHsm(std::string dir) : dir_(std::move(dir)) {
        shell(dir_, "mkdir -p tokens");
        std::ofstream(dir_ + "/softhsm2.conf")
            << "directories.tokendir = " << dir_ << "/tokens\nobjectstore.backend = file\n"
            << "log.level = ERROR\nslots.removable = false\n";
        setenv("SOFTHSM2_CONF", (dir_ + "/softhsm2.conf").c_str(), 1);
        setenv("ZORVA_PKCS11_MODULE", kSoftHsmModule, 1);
    }
    ~SoftHsm() {
        unsetenv("SOFTHSM2_CONF");
        unsetenv("ZORVA_PKCS11_MODULE");
    }
    int sh(const std::string& cmd) const {
        int rc = shell(dir_, cmd);
        if (rc != 0)
            ADD_FAILURE() << "failed (" << rc << "): " << cmd << "\n"
                          << read_whole(dir_ + "/stderr.txt");
        return rc;
    }
    void token(const std::string& label, const std::string& pin = "1234") {
        sh("softhsm2-util --init-token --free --label '" + label + "' --pin '" + pin +
           "' --so-pin 87654321 >/dev/null");
    }
    // The key pair (from a PKCS #8 PEM) and its certificate (PEM) under CKA_ID `id` (hex).
    void put(const std::string& label, const std::string& key, const std::string& crt,
             const std::string& id, const std::string& pin = "1234") {
        sh("softhsm2-util --import '" + key + "' --token '" + label + "' --label k" + id +
           " --id " + id + " --pin '" + pin + "' >/dev/null && openssl x509 -in '" + crt +
           "' -outform DER -out cert" + id + ".der && pkcs11-tool --module " + kSoftHsmModule +
           " --token-label '" + label + "' --login --pin '" + pin + "' --write-object cert" + id +
           ".der --type cert --id " + id + " --label c" + id + " >/dev/null");
    }

  private:
    std::string dir_;
};

} // namespace zt
