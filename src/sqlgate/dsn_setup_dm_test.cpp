// Data-source setup through the real installer library: SQLConfigDataSource of libodbcinst
// loads the test driver as its setup library and calls ConfigDSN; the section it writes is read
// back by odbcinst and by Python's configparser, and the stored password is opened by an
// independent Python script with the user's key file.
#include "platform/data_protect.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Every call through ctypes: "request attributes -> result error-code" per line.
constexpr const char* kScript = R"(
import base64, configparser, ctypes, os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
inst = ctypes.CDLL('libodbcinst.so.2')
def config(request, *attrs):
    listed = b''.join(a.encode('utf-8') + b'\0' for a in attrs) + b'\0'
    ok = inst.SQLConfigDataSource(None, request, b'Zorva test driver', listed)
    code = ctypes.c_ulong(0)
    msg = ctypes.create_string_buffer(512)
    n = ctypes.c_ushort(0)
    got = inst.SQLInstallerError(1, ctypes.byref(code), msg, 512, ctypes.byref(n))
    print(request, ' '.join(attrs), '->', ok, code.value if got in (0, 1) else '-')
def section(name):
    ini = configparser.ConfigParser()
    ini.optionxform = str
    ini.read(os.environ['ODBCINI'])
    return dict(ini[name]) if ini.has_section(name) else None
config(1, 'DSN=x', 'AS=1', 'ASNAME=app', 'UID=anna', 'PWD=tajne', 'FORCESILENT=1')
x = section('x')
pwd = x.pop('PWD')
print(sorted(x.items()))
sealed = base64.b64decode(pwd[len('ZPWD1:'):])
key = open(sys.argv[1], 'rb').read()
print(pwd.startswith('ZPWD1:'), AESGCM(key).decrypt(sealed[:12], sealed[12:], None).decode())
config(2, 'DSN=nosuch')
config(2, 'DSN=x')
config(1, 'DSN=y', 'ASPORT=0')
config(1, 'DSN=z', 'AS=1')
config(1, 'DSN=bad', 'AS=2')
print(section('z'))
config(3, 'DSN=x')
print(section('x'))
)";

TEST(SetupThroughInstaller, AddConfigureAndRemoveADataSource) {
    zt::TempDir tmp;
    zt::OdbcEnv odbc(tmp.path());
    std::string out;
    ASSERT_TRUE(
        odbc.add_driver("Zorva test driver", SQLGATE_TESTDRV, {{"Setup", SQLGATE_TESTDRV}}, &out))
        << out;
    const std::string script = tmp.write("setup.py", kScript);
    const int code = zt::run_program({"/usr/bin/python3", script, zplat::data_protect_key_path()},
                                     odbc.child_env(), "", &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "1 DSN=x AS=1 ASNAME=app UID=anna PWD=tajne FORCESILENT=1 -> 1 -\n"
                   "[('AS', '1'), ('ASADDRESS', 'localhost'), ('ASGROUP', 'default'), "
                   "('ASNAME', 'app'), ('ASPORT', '5580'), ('Driver', 'Zorva test driver'), "
                   "('FORCESILENT', '1'), ('UID', 'anna')]\n"
                   "True tajne\n"
                   "2 DSN=nosuch -> 0 8\n"
                   "2 DSN=x -> 0 3\n"
                   "1 DSN=y ASPORT=0 -> 0 8\n"
                   "1 DSN=z AS=1 -> 0 8\n"
                   "1 DSN=bad AS=2 -> 0 8\n"
                   "None\n"
                   "3 DSN=x -> 1 -\n"
                   "None\n");
    // The installer's own tool sees the data source written by the setup (before its removal
    // by the script, so run it again on a fresh one).
    ASSERT_EQ(zt::run_program({"/usr/bin/python3", "-c",
                               "import ctypes; print(ctypes.CDLL('libodbcinst.so.2')."
                               "SQLConfigDataSource(None, 1, b'Zorva test driver', "
                               "b'DSN=w\\0AS=1\\0ASNAME=app\\0\\0'))"},
                              odbc.child_env(), "", &out),
              0)
        << out;
    EXPECT_EQ(out, "1\n");
    ASSERT_EQ(zt::run_program({"odbcinst", "-q", "-s", "-n", "w"}, odbc.child_env(), "", &out), 0)
        << out;
    EXPECT_NE(out.find("ASGROUP=default"), std::string::npos) << out;
    EXPECT_NE(out.find("ASPORT=5580"), std::string::npos) << out;
    EXPECT_NE(out.find("ASNAME=app"), std::string::npos) << out;
}

} // namespace
