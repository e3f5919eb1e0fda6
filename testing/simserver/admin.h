// The simulated launcher's administration side: the console's requests framed by the 32-byte
// work header (data pointer, -1, payload length, capacity, zero, code, owns-payload byte, three
// padding bytes; payload at +32), answered by scripted replies per request code, with the
// faults a console must survive, and a record of every request with its header fields and
// payload.  Written from the wire format alone.
//
//   simserver::AdminScript s;
//   s.replies[5] = {simserver::AdminReply{104, payload}};
//   simserver::AdminLauncher launcher(s);
//   ... the console exchanges with 127.0.0.1:launcher.port() ...
//   EXPECT_EQ(launcher.requests().at(0).header.code, 5);
#pragma once

#include "testing/simserver/launcher.h"

#include <map>

namespace simserver {

// The work header as an administration peer reads it: every field, padding included.
struct AdminHeader {
    uint64_t data_pointer = 0; // +0, 8 bytes
    int32_t minus_one = 0;     // +8
    uint32_t length = 0;       // +12
    uint32_t capacity = 0;     // +16
    uint32_t zero = 0;         // +20
    int32_t code = 0;          // +24
    uint8_t owns = 0;          // +28
    uint8_t padding[3] = {};   // +29
};
AdminHeader parse_admin_header(const uint8_t* p);
// A reply as a launcher sends it: data pointer 0, -1, both lengths, zero, code, owns 1.
Bytes build_admin_reply(int32_t code, const Bytes& payload);

// Reply payloads of the console's requests, laid out as a launcher sends them.
struct AdminLogic {
    int32_t values1to5[5] = {};
    int16_t value6 = 0;
    uint16_t value7 = 0;
    int32_t value8 = 0, value9 = 0;
    bool flag = false;
    std::string text1, text2, text3, text4; // fields of 51, 11, 16 and 33 bytes
};
Bytes admin_logic_list(const std::vector<AdminLogic>& logics); // 104
Bytes admin_int_reply(int32_t value);                          // 105, 106, 119, 122, 124, 125
Bytes admin_password_reply(int32_t result, int32_t token);     // 118
// 113: status, values 1 to 13, flag, text 1 at +59 and text 2 right after it.
Bytes admin_app_desc(int32_t status, const std::vector<int32_t>& values13, bool flag,
                     const std::string& text1, const std::string& text2);
// 114: status, values 1 to 14, flag, text 1 at +64, text 2 after its NUL.
Bytes admin_group_desc(int32_t status, const std::vector<int32_t>& values14, bool flag,
                       const std::string& text1, const std::string& text2);
// 115: values 1 to 5, texts 1 to 3 and, when given, text 4.
Bytes admin_launcher_config(const std::vector<int16_t>& values5, const std::string& text1,
                            const std::string& text2, const std::string& text3,
                            const std::optional<std::string>& text4);

struct AdminReply {
    int32_t code = 0;
    Bytes payload;
    std::optional<uint32_t> header_length; // written at +12 (and +16) in place of the real one
    std::optional<size_t> send_only;       // bytes of the whole reply actually sent (< 32 too)
    bool close_after = false;              // close the connection once the reply is sent
    bool no_reply = false;                 // read on without answering (the client times out)
};

struct AdminScript {
    // Replies by request code; successive requests of one code take the next reply, the last
    // one repeats.  A code without replies is answered with code + 100 and no payload.
    std::map<int32_t, std::vector<AdminReply>> replies;
    // Answers in place of the table, given the request (for replies that depend on it).
    std::function<std::optional<AdminReply>(const struct AdminRequest&)> answer;
    // Another format version of the launcher's identifier (the console sees -5).
    std::optional<uint16_t> ident_version;
    netpeer::PKey private_key; // with a key the launcher takes enciphered sessions only
    // Codes whose payload the printed record leaves out (passwords): kept for comparison only.
    std::vector<int32_t> secret_codes;
};

struct AdminRequest {
    int connection = 0;
    AdminHeader header;
    Bytes raw_header; // the 32 bytes as received
    Bytes payload;    // bytes from +32
};

class AdminLauncher {
  public:
    explicit AdminLauncher(AdminScript script);
    uint16_t port() const { return net_->port(); }
    netpeer::ScriptedServer& net() { return *net_; }
    std::vector<AdminRequest> requests() const;
    bool wait_requests(size_t n, ms timeout = ms(5000)) const;
    int connections() const { return net_->connections(); }
    // What a launcher relies on and did not get (short requests, lengths that disagree).
    std::vector<std::string> violations() const;
    // One line per request: connection, header fields, payload in hexadecimal (secret
    // payloads as their length only).
    std::vector<std::string> record_lines() const;

  private:
    netpeer::Reply answer(const netpeer::Request& r);

    AdminScript s_;
    mutable std::mutex m_;
    std::vector<AdminRequest> requests_;
    std::vector<std::string> violations_;
    std::map<int32_t, size_t> used_; // code -> replies taken
    std::unique_ptr<netpeer::ScriptedServer> net_;
};

} // namespace simserver
