// The Java terminal's login.  The parameter texts the login copies as Java gives them
// (modified UTF-8) and the ones it converts to EX_MAZOVIA go into the launcher's LoginRecord;
// the parameter block, the login-type value, the login block and the application-server
// parameters may carry secrets and are never written to a diagnostic record: records name the
// item and its length only.
#include "jbridge/login.h"

#include "basekit/diag_log.h"
#include "basekit/format.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "jbridge/callbacks.h"
#include "jbridge/exceptions.h"
#include "phrasebook/messages.h"
#include "platform/event.h"
#include "termproto/launcher_client.h"
#include "termproto/term_data.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

namespace {

constexpr char kSource[] = "jlogin";
constexpr std::size_t kCopyLimit = 388; // parameters 3, 4, 5, 11 and the dialog selections
constexpr int kDefaultPort = 5580;
constexpr std::size_t kBlockRoom = 501; // the parameter block and its NUL
constexpr std::size_t kNameField = 31;
constexpr std::size_t kListEntry = 289;
constexpr std::size_t kStateListTitle = 4;     // login state 3: the title after the i32 count
constexpr std::size_t kStateListEntries = 105; // and the entries from here
constexpr std::size_t kReplyTextMax = 99;
constexpr std::uint32_t kMessageBuffer = 15160;
constexpr char kDefaultGroup[] = "default";

// The launcher states.
constexpr std::int32_t kStateLoggedIn = 20;
constexpr std::int32_t kStateChooseApp = 3;
constexpr std::int32_t kStateGroups = 33;
constexpr std::int32_t kStateApps = 34;
constexpr std::int32_t kStateCheckUser = 2;

// "internal error %d" of the setters.
constexpr int kErrSetGroup = 2433, kErrSetApp = 2471, kErrSetCluster = 2510, kErrSetAddress = 2596,
              kErrSetPort = 2649, kErrCertArray = 2692, kErrCertAccess = 2699;

// ---- Outcomes of the launcher requests ------------------------------------------------------

enum class Request { kLogin, kGroups, kApps };

// What a state gives for each request: returned as it is, or an exception.
enum class Act : std::uint8_t {
    kReturn,  // the state is the result
    kCode,    // the row's code with the row's text (a phrasebook acronym or the default)
    kReply,   // 731 with the reply's text, else the phrasebook text of the row
    kRefusal, // 763 with the login result's refusal text
    kReplyOr, // 763 with the reply's text, else the code's default text
    kUnknown, // 729 with the request's "%d" text
};
struct OutcomeRow {
    std::int32_t state;
    Act login, groups, apps;
    int code;
    const char* acronym; // nullptr: the code's default text
};
constexpr OutcomeRow kOutcomes[] = {
    {0, Act::kReply, Act::kReply, Act::kReply, 731, "TA_TXT_LNCOM_ERROR_COMM"},
    {21, Act::kReply, Act::kReply, Act::kReply, 731, "TA_TXT_LNCOM_ERROR_COMM"},
    {1, Act::kReturn, Act::kReturn, Act::kReturn, 0, nullptr},
    {3, Act::kReturn, Act::kReturn, Act::kReturn, 0, nullptr},
    {4, Act::kReturn, Act::kReturn, Act::kReturn, 0, nullptr},
    {20, Act::kReturn, Act::kReturn, Act::kReturn, 0, nullptr},
    {33, Act::kUnknown, Act::kReturn, Act::kReturn, 0, nullptr},
    {34, Act::kUnknown, Act::kUnknown, Act::kReturn, 0, nullptr},
    {2, Act::kCode, Act::kCode, Act::kCode, 759, nullptr},
    {5, Act::kCode, Act::kCode, Act::kCode, 758, nullptr},
    {22, Act::kCode, Act::kCode, Act::kCode, 731, "TA_TXT_LNCOM_ERROR_LAUNCHER_BLOCKED"},
    {24, Act::kRefusal, Act::kReplyOr, Act::kReplyOr, 763, nullptr},
    {25, Act::kCode, Act::kCode, Act::kCode, 757, "EVALHOST_757"},
    {26, Act::kCode, Act::kCode, Act::kCode, 747, "EVALHOST_747"},
    {27, Act::kCode, Act::kCode, Act::kCode, 748, "EVALHOST_748"},
    {28, Act::kCode, Act::kCode, Act::kCode, 749, "EVALHOST_749"},
    {29, Act::kCode, Act::kCode, Act::kCode, 755, "EVALHOST_755"},
    {30, Act::kCode, Act::kCode, Act::kCode, 756, "EVALHOST_756"},
    {31, Act::kCode, Act::kCode, Act::kCode, 761, "EVALHOST_761"},
    {32, Act::kCode, Act::kCode, Act::kCode, 762, "EVALHOST_762"},
    {35, Act::kCode, Act::kCode, Act::kCode, 766, "TA_TXT_LNCOM_ERROR_FILES"},
};
constexpr char kLoginUnknown[] = "SendLoginDataToLauncher %d";
constexpr char kGroupsUnknown[] = "SendGetGroupsDataToLauncher %d";

// The length of at most `max` bytes of an EX_MAZOVIA text, whole characters only.
std::size_t whole_mazovia(const char* text, std::size_t length, std::size_t max) {
    std::size_t n = 0;
    while (n < length && text[n]) {
        std::size_t step = static_cast<unsigned char>(text[n]) >= 0xFC ? 3 : 1;
        if (n + step > max || n + step > length)
            break;
        n += step;
    }
    return n;
}

// The reply's text (its data, at most 99 characters), or "" when it has none.
std::string reply_text(const void* data, std::uint32_t length) {
    if (!data || length == 0)
        return {};
    const char* t = static_cast<const char*>(data);
    std::size_t n = whole_mazovia(t, length, kReplyTextMax);
    return std::string(t, n);
}

std::int32_t map_outcome(JNIEnv* env, Request request, bool answered, std::int32_t state,
                         const void* data, std::uint32_t length, const ResultBufor* result) {
    if (!answered) {
        char text[kReplyTextMax + 1];
        std::int32_t code = GetLNNetLastErrorCode(text, sizeof text);
        if (code == 0)
            ThrowZorvaException(env, kZorvaErrorComm, nullptr);
        else
            ThrowZorvaException(env, code, "%s", text);
        return 0;
    }
    const char* unknown = request == Request::kLogin ? kLoginUnknown : kGroupsUnknown;
    for (const OutcomeRow& row : kOutcomes) {
        if (row.state != state)
            continue;
        Act act = request == Request::kLogin    ? row.login
                  : request == Request::kGroups ? row.groups
                                                : row.apps;
        switch (act) {
        case Act::kReturn:
            return state;
        case Act::kCode:
            if (row.acronym)
                ThrowZorvaException(env, row.code, "%s", GetZorvaText(row.acronym));
            else
                ThrowZorvaException(env, row.code, nullptr);
            return 0;
        case Act::kReply: {
            std::string t = reply_text(data, length);
            if (t.empty())
                ThrowZorvaException(env, row.code, "%s", GetZorvaText(row.acronym));
            else
                ThrowZorvaException(env, row.code, "%s", t.c_str());
            return 0;
        }
        case Act::kRefusal: {
            const char* t = result ? result->refusal_text : "";
            std::size_t n =
                whole_mazovia(t, sizeof result->refusal_text, sizeof result->refusal_text - 1);
            ThrowZorvaException(env, row.code, "%.*s", static_cast<int>(n), t);
            return 0;
        }
        case Act::kReplyOr: {
            std::string t = reply_text(data, length);
            if (t.empty())
                ThrowZorvaException(env, row.code, nullptr);
            else
                ThrowZorvaException(env, row.code, "%s", t.c_str());
            return 0;
        }
        case Act::kUnknown:
            ThrowZorvaException(env, kZorvaErrorInternal,
                                request == Request::kLogin ? kLoginUnknown : unknown, state);
            return 0;
        }
    }
    ThrowZorvaException(env, kZorvaErrorInternal, unknown, state);
    return 0;
}

// ---- Java texts -----------------------------------------------------------------------------

// Java's modified UTF-8 bytes of `s` ("" for null).
std::string java_bytes(JNIEnv* env, jstring s) {
    if (!s)
        return {};
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (!chars)
        return {};
    std::string out(chars);
    env->ReleaseStringUTFChars(s, chars);
    return out;
}

// A copied parameter: under 388 bytes, else 746 (the default text).
bool copy_limited(JNIEnv* env, jstring s, std::string* out) {
    *out = java_bytes(env, s);
    if (env->ExceptionCheck())
        return false;
    if (out->size() >= kCopyLimit) {
        ThrowZorvaException(env, kZorvaErrorLoginText, nullptr);
        return false;
    }
    return true;
}

// The terminal id and the language code: at most `max` bytes of single-byte characters, else
// left empty with a record of the item and its length.
std::string short_option(JNIEnv* env, jstring s, std::size_t max, const char* item) {
    std::string v = java_bytes(env, s);
    bool single = true;
    for (unsigned char c : v)
        single = single && c < 0x80;
    if (v.size() > max || !single) {
        SaveToLog(0, "%s(%d) - %s of %u bytes ignored", kSource, 260, item,
                  static_cast<unsigned>(v.size()));
        return {};
    }
    return v;
}

// A Java String of an EX_MAZOVIA text; nullptr with 729 "conversion error" or "internal error
// %d" (`place`) raised.
jstring java_string(JNIEnv* env, const char* text, int place, const char* conversion_text) {
    char* utf = ZorvaStringToJavaUTF8(text ? text : "");
    if (!utf) {
        ThrowZorvaException(env, kZorvaErrorInternal, "%s", conversion_text);
        return nullptr;
    }
    jstring s = env->NewStringUTF(utf);
    Afree(utf);
    if (!s && place)
        ThrowZorvaException(env, kZorvaErrorInternal, "internal error %d", place);
    return s;
}

// A NUL-terminated field of at most `size` bytes (the last one the NUL).
std::string field_text(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

// ---- The parameter block --------------------------------------------------------------------

class ParameterBlock {
  public:
    enum Encoding { kMazovia, kUtf8 };
    // Appends one item; what does not fit is cut at its last complete character.
    void add(const char* item, Encoding enc, const char* format, ...) {
        char piece[1024];
        va_list args;
        va_start(args, format);
        int n = zvsnprintf(piece, sizeof piece, format, args);
        va_end(args);
        std::size_t length = n < 0 ? 0 : static_cast<std::size_t>(n);
        if (length >= sizeof piece)
            length = sizeof piece - 1;
        std::size_t room = kBlockRoom - 1 - text_.size();
        if (length > room) {
            SaveToLog(0, "%s(%d) - %s of %u bytes does not fit the parameter block", kSource, 300,
                      item, static_cast<unsigned>(length));
            length = whole_characters(piece, room, enc);
        }
        text_.append(piece, length);
    }
    const std::string& text() const { return text_; }

  private:
    static std::size_t whole_characters(const char* s, std::size_t max, Encoding enc) {
        std::size_t n = 0;
        while (s[n]) {
            auto c = static_cast<unsigned char>(s[n]);
            std::size_t step = 1;
            if (enc == kMazovia)
                step = c >= 0xFC ? 3 : 1;
            else if (c >= 0xE0)
                step = 3;
            else if (c >= 0xC0)
                step = 2;
            if (n + step > max)
                break;
            n += step;
        }
        return n;
    }
    std::string text_;
};

// What the login took from the parameters.
struct Inputs {
    std::string address, certificate, group, application, login_value, terminal_id, language;
    char as_params[kBlockRoom] = {};
    std::uint8_t mode = 0;
    std::uint8_t block[20] = {};
    const JavaLoginParameters* p = nullptr;
};

std::string build_block(const Inputs& in, bool first_build) {
    const JavaLoginParameters& p = *in.p;
    ParameterBlock b;
    if (in.as_params[0])
        b.add("as_params", ParameterBlock::kMazovia, first_build ? "\n%s" : "%s", in.as_params);
    if (p.debug)
        b.add("-d", ParameterBlock::kMazovia, "\n-d");
    if (p.login_type == 1) {
        b.add("-v", ParameterBlock::kMazovia, "\n-v");
        if (!in.login_value.empty())
            b.add("login type value", ParameterBlock::kUtf8, "\n%s", in.login_value.c_str());
    } else if (p.login_type == 2) {
        if (!in.login_value.empty())
            b.add("-v2p", ParameterBlock::kUtf8, "\n-v2p\n%s", in.login_value.c_str());
        else
            b.add("-v2", ParameterBlock::kMazovia, "\n-v2");
    }
    if (p.don)
        b.add("-don", ParameterBlock::kMazovia, "\n-don");
    if (p.dnl)
        b.add("-dnl", ParameterBlock::kMazovia, "\n-dnl");
    if (p.use_ec)
        b.add("-ec", ParameterBlock::kMazovia, "\n-ec%d", static_cast<int>(p.ec));
    if (p.ldap_auth)
        b.add("-qldap", ParameterBlock::kMazovia, "\n-qldap");
    if (p.card_auth)
        b.add("-qcard", ParameterBlock::kMazovia, "\n-qcard");
    if (p.file_auth)
        b.add("-qfile", ParameterBlock::kMazovia, "\n-qfile");
    if (!in.language.empty())
        b.add("-LANG", ParameterBlock::kMazovia, "\n-LANG%s", in.language.c_str());
    if (!in.terminal_id.empty())
        b.add("-kolvoid", ParameterBlock::kMazovia, "\n-kolvoid%s", in.terminal_id.c_str());
    return b.text();
}

// The record's fixed values, the words of parameters 15 and 16, the mode and the login block.
void base_record(LoginRecord* r, const Inputs& in) {
    std::memset(r, 0, sizeof *r);
    r->values[0] = in.p->word0;
    r->values[1] = -1;
    r->values[2] = in.p->word2;
    r->values[3] = -1;
    r->values[4] = -1;
    r->b26 = 0;
    r->b27 = 1;
    r->login_mode = in.mode;
    if (in.mode == 2)
        std::memcpy(r->mode2_data, in.block, sizeof r->mode2_data);
}

void set_block(LoginRecord* r, const std::string& block) {
    std::memset(r->as_params, 0, sizeof r->as_params);
    std::memcpy(r->as_params, block.data(),
                block.size() < kBlockRoom ? block.size() : kBlockRoom - 1);
}

void set_name(char* field, const std::string& name) {
    std::memset(field, 0, kNameField);
    std::memcpy(field, name.data(), name.size() < kNameField ? name.size() : kNameField - 1);
}

// Path A's group check: "a"-"z", "0"-"9", "_", at most 30 characters.
bool check_group(JNIEnv* env, const std::string& g) {
    for (unsigned char c : g) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            ThrowZorvaException(env, kZorvaErrorBadGroupName, nullptr);
            return false;
        }
    }
    if (g.size() > kNameField - 1) {
        ThrowZorvaException(env, kZorvaErrorGroupTooLong, nullptr);
        return false;
    }
    return true;
}

// ---- Java methods ---------------------------------------------------------------------------

struct DialogMethods {
    jmethodID get_group, choice_appl, choice_group_and_appl, add_group_to_dial, add_app_to_dial,
        init_group_to_dial, get_selected_group, get_selected_app;
};

bool find_dialog_methods(JNIEnv* env, jobject queue, DialogMethods* m) {
    struct Row {
        jmethodID* id;
        const char* name;
        const char* signature;
    } rows[] = {
        {&m->get_group, "get_group", "()Ljava/lang/String;"},
        {&m->choice_appl, "choice_appl",
         "(Ljava/lang/String;Ljava/lang/String;[Ljava/lang/String;[Ljava/lang/String;[Z"
         "[Ljava/lang/String;[Ljava/lang/String;[Ljava/lang/String;[Ljava/lang/String;"
         "[Ljava/lang/String;)I"},
        {&m->choice_group_and_appl, "choice_group_and_appl", "()I"},
        {&m->add_group_to_dial, "add_group_to_dial", "(Ljava/lang/String;Ljava/lang/String;Z)V"},
        {&m->add_app_to_dial, "add_app_to_dial",
         "(Ljava/lang/String;Ljava/lang/String;ZLjava/lang/String;Ljava/lang/String;"
         "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"},
        {&m->init_group_to_dial, "init_group_to_dial", "()V"},
        {&m->get_selected_group, "get_selected_group", "()Ljava/lang/String;"},
        {&m->get_selected_app, "get_selected_app", "()Ljava/lang/String;"},
    };
    for (const Row& r : rows) {
        jclass cls = env->GetObjectClass(queue);
        if (!cls)
            return false;
        *r.id = env->GetMethodID(cls, r.name, r.signature);
        env->DeleteLocalRef(cls);
        if (env->ExceptionCheck())
            return false;
    }
    return true;
}

// A String-returning dialog method: its modified UTF-8 bytes, or nullptr for null (`got` false).
bool call_text(JNIEnv* env, jobject queue, jmethodID m, std::string* out, bool* got) {
    auto s = static_cast<jstring>(env->CallObjectMethod(queue, m));
    if (env->ExceptionCheck()) {
        if (s)
            env->DeleteLocalRef(s);
        return false;
    }
    *got = s != nullptr;
    *out = java_bytes(env, s);
    if (s)
        env->DeleteLocalRef(s);
    return !env->ExceptionCheck();
}

// One setter of the queue object, looked up when it is called.
bool call_setter(JNIEnv* env, jobject queue, const char* name, const char* signature,
                 jvalue value) {
    jclass cls = env->GetObjectClass(queue);
    if (!cls)
        return false;
    jmethodID m = env->GetMethodID(cls, name, signature);
    env->DeleteLocalRef(cls);
    if (!m)
        return false;
    env->CallVoidMethodA(queue, m, &value);
    return !env->ExceptionCheck();
}

bool set_text(JNIEnv* env, jobject queue, const char* name, const char* text, int place) {
    jstring s = java_string(env, text, place, "conversion error");
    if (!s)
        return false;
    jvalue v;
    v.l = s;
    bool ok = call_setter(env, queue, name, "(Ljava/lang/String;)V", v);
    env->DeleteLocalRef(s);
    return ok;
}

bool set_int(JNIEnv* env, jobject queue, const char* name, std::int32_t value) {
    jvalue v;
    v.i = value;
    return call_setter(env, queue, name, "(I)V", v);
}

// Step 12's setter chain after state 20.
bool pass_results(JNIEnv* env, jobject queue, const LoginRecord& r, const ResultBufor& result) {
    TermThreadData* d = GetTermThreadData();
    const void* cert = nullptr;
    std::uint32_t cert_size = 0;
    GetServerCertificateDER(&cert, &cert_size);
    std::string group = field_text(r.group, kNameField);
    std::string app = field_text(r.application, kNameField);
    std::string cluster = field_text(result.cluster_app_name, sizeof result.cluster_app_name);
    if (!set_text(env, queue, "setLoginGroupName", group.c_str(), kErrSetGroup) ||
        !set_text(env, queue, "setLoginAppName", app.c_str(), kErrSetApp) ||
        !set_text(env, queue, "setClusterAppName", cluster.c_str(), kErrSetCluster) ||
        !set_int(env, queue, "setLauncherId", result.launcher_id) ||
        !set_int(env, queue, "setLogicId", result.logic_id) ||
        !set_int(env, queue, "setLogicNum", result.logic_number) ||
        !set_text(env, queue, "setLauncherAddress", d ? d->launcher_address : "", kErrSetAddress) ||
        !set_int(env, queue, "setLoginIMServerPort", result.im_port) ||
        !set_text(env, queue, "setLauncherPort", d ? d->transport : "", kErrSetPort) ||
        !set_int(env, queue, "setCertificateSize", static_cast<std::int32_t>(cert_size)))
        return false;
    if (!cert || cert_size == 0)
        return true;
    jbyteArray bytes = env->NewByteArray(static_cast<jsize>(cert_size));
    if (!bytes) {
        ThrowZorvaException(env, kZorvaErrorInternal, "internal error %d", kErrCertArray);
        return false;
    }
    jbyte* e = env->GetByteArrayElements(bytes, nullptr);
    if (!e) {
        ThrowZorvaException(env, kZorvaErrorInternal, "internal error %d", kErrCertAccess);
        env->DeleteLocalRef(bytes);
        return false;
    }
    std::memcpy(e, cert, cert_size);
    env->ReleaseByteArrayElements(bytes, e, 0);
    jvalue v;
    v.l = bytes;
    bool ok = !env->ExceptionCheck() && call_setter(env, queue, "setCertificateDER", "([B)V", v);
    env->DeleteLocalRef(bytes);
    return ok;
}

// ---- The lists ------------------------------------------------------------------------------

// Entries of 289 bytes: as many as the count says and the data hold.
std::uint32_t entries_of(std::uint32_t count, std::uint32_t length) {
    std::uint32_t fit = length / kListEntry;
    return count < fit ? count : fit;
}

std::string entry_text(const std::uint8_t* entry, std::size_t at) {
    return field_text(reinterpret_cast<const char*>(entry + at), kNameField);
}

bool hidden(char mark) { return mark == 'H' || mark == 'h'; }

// Path B: every group with its applications into the dialog.  False when the login ends.
bool fill_dialog(JNIEnv* env, jobject queue, const DialogMethods& m) {
    GetGroupsBufor groups{};
    std::int32_t state = SendGetGroupsDataToLauncher(env, &groups);
    bool ok = !env->ExceptionCheck();
    if (ok && state == kStateGroups) {
        env->CallVoidMethod(queue, m.init_group_to_dial);
        ok = !env->ExceptionCheck();
        auto* data = static_cast<const std::uint8_t*>(groups.data);
        std::uint32_t n =
            data ? entries_of(static_cast<std::uint32_t>(groups.count), groups.data_length) : 0;
        for (std::uint32_t i = 0; ok && i < n; ++i) {
            const std::uint8_t* g = data + i * kListEntry;
            jstring name = java_string(env, entry_text(g, 0).c_str(), 0, "ZorvaStringToJavaUTF8");
            jstring text =
                name ? java_string(env, entry_text(g, 31).c_str(), 0, "ZorvaStringToJavaUTF8")
                     : nullptr;
            if (name && text && !env->ExceptionCheck())
                env->CallVoidMethod(queue, m.add_group_to_dial, name, text,
                                    static_cast<jboolean>(hidden(static_cast<char>(g[132]))));
            if (name)
                env->DeleteLocalRef(name);
            if (text)
                env->DeleteLocalRef(text);
            ok = !env->ExceptionCheck();
            if (!ok)
                break;
            GetAppsBufor apps{};
            std::int32_t apps_state = SendGetAppsDataToLauncher(env, &apps, i);
            ok = !env->ExceptionCheck();
            if (ok && apps_state == kStateApps) {
                auto* a = static_cast<const std::uint8_t*>(apps.data);
                std::uint32_t k =
                    a ? entries_of(static_cast<std::uint32_t>(apps.count), apps.data_length) : 0;
                for (std::uint32_t j = 0; ok && j < k; ++j) {
                    const std::uint8_t* e = a + j * kListEntry;
                    static constexpr std::size_t kAt[] = {0, 186, 31, 62, 93, 124, 155};
                    jstring s[7] = {};
                    bool made = true;
                    for (int t = 0; t < 7 && made; ++t) {
                        s[t] = java_string(env, entry_text(e, kAt[t]).c_str(), 0,
                                           "ZorvaStringToJavaUTF8");
                        made = s[t] != nullptr;
                    }
                    if (made)
                        env->CallVoidMethod(
                            queue, m.add_app_to_dial, s[0], s[1],
                            static_cast<jboolean>(hidden(static_cast<char>(e[287]))), s[2], s[3],
                            s[4], s[5], s[6]);
                    for (jstring x : s)
                        if (x)
                            env->DeleteLocalRef(x);
                    ok = !env->ExceptionCheck();
                }
            }
            FreeGetAppsBufor(&apps);
        }
    }
    FreeGetGroupsBufor(&groups);
    return ok;
}

// The application list login (paths A and C): the chosen entry's name goes to offset 60.
// 1: chosen; 0: the login ends quietly; -1: it ends with an exception pending.
int choose_application(JNIEnv* env, jobject queue, const DialogMethods& m, LoginRecord* record,
                       ResultBufor* result, const std::string& application) {
    std::int32_t state = SendLoginDataToLauncher(env, result, record, nullptr);
    if (state != kStateChooseApp) {
        FreeResultBufor(result);
        if (!env->ExceptionCheck())
            ThrowZorvaException(env, kZorvaErrorInternal, kLoginUnknown, state);
        return -1;
    }
    auto* data = static_cast<const std::uint8_t*>(result->data);
    std::uint32_t length = result->data_length;
    std::int32_t count = 0;
    if (data && length >= 4)
        std::memcpy(&count, data, 4);
    std::uint32_t n = 0;
    if (data && length > kStateListEntries && count > 0)
        n = entries_of(static_cast<std::uint32_t>(count), length - kStateListEntries);
    std::string title =
        data && length > kStateListTitle
            ? std::string(reinterpret_cast<const char*>(data + kStateListTitle),
                          strnlen(reinterpret_cast<const char*>(data + kStateListTitle),
                                  std::min<std::size_t>(length - kStateListTitle, 101)))
            : std::string();

    std::vector<jobject> made;
    auto keep = [&](jobject o) {
        if (o)
            made.push_back(o);
        return o;
    };
    auto release_all = [&] {
        for (jobject o : made)
            env->DeleteLocalRef(o);
        made.clear();
    };
    // On any failure: take the exception, release, free and raise it again.
    auto fail = [&]() -> int {
        jthrowable t = env->ExceptionOccurred();
        env->ExceptionClear();
        release_all();
        FreeResultBufor(result);
        if (t) {
            env->Throw(t);
            env->DeleteLocalRef(t);
        }
        return -1;
    };

    jstring group = static_cast<jstring>(keep(java_string(
        env, field_text(record->group, kNameField).c_str(), 0, "ZorvaStringToJavaUTF8")));
    if (!group)
        return fail();
    jstring title_s =
        static_cast<jstring>(keep(java_string(env, title.c_str(), 0, "ZorvaStringToJavaUTF8")));
    if (!title_s)
        return fail();
    jclass string_class = static_cast<jclass>(keep(env->FindClass("java/lang/String")));
    if (!string_class)
        return fail();
    jobjectArray arrays[7] = {};
    for (auto& a : arrays) {
        a = static_cast<jobjectArray>(
            keep(env->NewObjectArray(static_cast<jsize>(n), string_class, nullptr)));
        if (!a)
            return fail();
    }
    jbooleanArray hidden_marks =
        static_cast<jbooleanArray>(keep(env->NewBooleanArray(static_cast<jsize>(n))));
    if (!hidden_marks)
        return fail();
    static constexpr std::size_t kAt[] = {0, 186, 31, 62, 93, 124, 155};
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* e = data + kStateListEntries + i * kListEntry;
        for (int t = 0; t < 7; ++t) {
            jstring s = java_string(env, entry_text(e, kAt[t]).c_str(), 0, "ZorvaStringToJavaUTF8");
            if (!s)
                return fail();
            env->SetObjectArrayElement(arrays[t], static_cast<jsize>(i), s);
            env->DeleteLocalRef(s);
            if (env->ExceptionCheck())
                return fail();
        }
        bool h = hidden(static_cast<char>(e[287]));
        jboolean hb = h ? JNI_TRUE : JNI_FALSE;
        env->SetBooleanArrayRegion(hidden_marks, static_cast<jsize>(i), 1, &hb);
        if (env->ExceptionCheck())
            return fail();
        if (!application.empty() && !h) {
            std::string name = entry_text(e, 0);
            if (strncasecmp(name.c_str(), application.c_str(), kNameField) == 0)
                break;
        }
    }
    jint chosen =
        env->CallIntMethod(queue, m.choice_appl, group, title_s, arrays[0], arrays[1], hidden_marks,
                           arrays[2], arrays[3], arrays[4], arrays[5], arrays[6]);
    if (env->ExceptionCheck())
        return fail();
    if (chosen < 0) {
        release_all();
        FreeResultBufor(result);
        return 0;
    }
    if (static_cast<std::uint32_t>(chosen) >= n) {
        ThrowZorvaException(env, kZorvaErrorInternal, "choice_appl - return value out of range");
        return fail();
    }
    set_name(
        record->application,
        entry_text(data + kStateListEntries + static_cast<std::uint32_t>(chosen) * kListEntry, 0));
    release_all();
    FreeResultBufor(result);
    return 1;
}

void release_context(void* p) {
    auto* c = static_cast<BridgeContext*>(p);
    if (!c)
        return;
    if (c->wakeEvent > 0)
        zplat::event_close(c->wakeEvent);
    Afree(c);
}

int login(BridgeContext* context, JNIEnv* env, jobject queue, const JavaLoginParameters& p) {
    DialogMethods m{};
    if (!find_dialog_methods(env, queue, &m))
        return -1;
    Inputs in;
    in.p = &p;
    // Step 2: the login mode and its block.
    if (p.login_mode) {
        in.mode = 1;
        if (p.login_block) {
            in.mode = 2;
            jsize n = env->GetArrayLength(p.login_block);
            jsize take = n < 20 ? n : 20;
            if (n < 20)
                SaveToLog(0, "%s(%d) - login block of %d bytes", kSource, 560, static_cast<int>(n));
            env->GetByteArrayRegion(p.login_block, 0, take, reinterpret_cast<jbyte*>(in.block));
            if (env->ExceptionCheck())
                return -1;
        }
    }
    // Step 3.
    if (!p.address) {
        ThrowZorvaException(env, kZorvaErrorInternal, "as_address required");
        return -1;
    }
    in.address = java_bytes(env, p.address);
    // Step 4.
    if (!copy_limited(env, p.certificate, &in.certificate) ||
        !copy_limited(env, p.group, &in.group) ||
        !copy_limited(env, p.application, &in.application) ||
        !copy_limited(env, p.login_value, &in.login_value))
        return -1;
    in.terminal_id = short_option(env, p.terminal_id, 15, "terminal id");
    in.language = short_option(env, p.language, 2, "language code");
    // Step 5.
    bool cut = false;
    std::int32_t rc = JavaTextToZorva(env, p.as_params, in.as_params, sizeof in.as_params, &cut);
    if (cut) {
        ThrowZorvaException(env, kZorvaErrorInternal, "as_params too long");
        return -1;
    }
    if (rc != 0) {
        ThrowZorvaException(env, kZorvaErrorInternal, "as_params conversion error");
        return -1;
    }
    // Step 6.
    LoginRecord record;
    base_record(&record, in);
    set_block(&record, build_block(in, true));
    // Step 7.
    struct Field {
        jstring s;
        char* dst;
        std::uint32_t room;
        const char* too_long;
        const char* bad;
    } fields[] = {
        {p.menu_acronym, record.as_ActionMenuAcronym, sizeof record.as_ActionMenuAcronym,
         "as_ActionMenuAcronym too long", "as_actionMenuAcronym conversion error"},
        {p.menu_path, record.as_ActionMenuPth, sizeof record.as_ActionMenuPth,
         "as_ActionMenuPth too long", "as_actionMenuPth conversion error"},
        {p.notice_ref, record.as_noticeRef, sizeof record.as_noticeRef, "as_noticeRef too long",
         "as_noticeRef conversion error"},
        {p.server_id, record.as_zorvaServerId, sizeof record.as_zorvaServerId,
         "as_zorvaServerId too long", "as_zorvaServerId conversion error"},
        {p.app_init_param, record.as_appInfoInitParam, sizeof record.as_appInfoInitParam,
         "as_appInfoInitParam too long", "as_appInfoInitParam conversion error"},
    };
    for (const Field& f : fields) {
        rc = JavaTextToZorva(env, f.s, f.dst, f.room, &cut);
        if (cut || rc != 0) {
            ThrowZorvaException(env, kZorvaErrorInternal, "%s", cut ? f.too_long : f.bad);
            return -1;
        }
    }
    // Step 8.
    int wake = zplat::event_create(false, false);
    if (wake <= 0) {
        ThrowZorvaException(env, kZorvaErrorInternal, "CreateSemaphore failed");
        return -1;
    }
    context->wakeEvent = wake;
    if (InitProtocolLayer(zplat::event_object(wake), JavaAdmMessage) != 0) {
        ThrowZorvaException(env, kZorvaErrorInternal, "InitProtocolLayer failed");
        return -1;
    }
    // Step 9.
    SetLauncherData(in.address.c_str(), p.port == 0 ? kDefaultPort : p.port);
    // Step 10.
    if (!in.certificate.empty()) {
        std::int32_t need = UTF8_To_EX_MAZOVIA(nullptr, in.certificate.c_str(),
                                               static_cast<std::int32_t>(in.certificate.size()));
        auto* path =
            static_cast<char*>(Amalloc(static_cast<std::uint64_t>(need > 0 ? need : 0) + 1));
        if (!path) {
            SaveToLog(0, "%s(%d) - no memory for %d bytes", kSource, 640, static_cast<int>(need));
            ThrowZorvaException(env, kZorvaErrorInternal, "no memory");
            return -1;
        }
        std::int32_t n = UTF8_To_EX_MAZOVIA(path, in.certificate.c_str(),
                                            static_cast<std::int32_t>(in.certificate.size()));
        path[n > 0 && n <= need ? n : 0] = '\0';
        std::int32_t loaded = SetLauncherData2(path, 0);
        Afree(path);
        if (loaded != 0) {
            ThrowZorvaException(env, kZorvaErrorInternal, "%s",
                                GetZorvaText("TA_TXT_LNCOM_ERROR_CNT_READ_CERT"));
            return -1;
        }
    }
    // Step 11.
    ResultBufor result{};
    if (!in.group.empty()) {
        // A: the group given.
        if (!check_group(env, in.group))
            return -1;
        set_name(record.group, in.group);
        int chosen = choose_application(env, queue, m, &record, &result, in.application);
        if (chosen <= 0)
            return -1;
    } else if (p.ask_user) {
        // B: the dialog.
        if (!fill_dialog(env, queue, m))
            return -1;
        jint r = env->CallIntMethod(queue, m.choice_group_and_appl);
        if (env->ExceptionCheck() || r < 0)
            return -1;
        std::string group, app;
        bool got_group = false, got_app = false;
        if (!call_text(env, queue, m.get_selected_group, &group, &got_group) || !got_group)
            return -1;
        if (!call_text(env, queue, m.get_selected_app, &app, &got_app) || !got_app)
            return -1;
        if (group.size() >= kCopyLimit || app.size() >= kCopyLimit) {
            ThrowZorvaException(env, kZorvaErrorLoginText, nullptr);
            return -1;
        }
        // The record's fields hold 30 bytes: a longer selection is refused as a given group.
        if (group.size() > kNameField - 1) {
            ThrowZorvaException(env, kZorvaErrorGroupTooLong, nullptr);
            return -1;
        }
        if (app.size() > kNameField - 1) {
            ThrowZorvaException(env, kZorvaErrorBadAppName, nullptr);
            return -1;
        }
        set_name(record.group, group);
        set_name(record.application, app);
    } else {
        // C: no group, no dialog.
        base_record(&record, in);
        set_block(&record, build_block(in, false));
        set_name(record.group, kDefaultGroup);
        std::uint8_t keep = in.application.empty() ? 1 : 0;
        std::int32_t state = SendLoginDataToLauncher(env, &result, &record, &keep);
        if (state == 0 && keep && env->ExceptionCheck())
            env->ExceptionClear(); // state 2: the user is asked for a group below
        else if (env->ExceptionCheck())
            return -1;
        if (state == kStateLoggedIn) {
            // Logged in at once with the given application.
            bool ok = pass_results(env, queue, record, result);
            FreeResultBufor(&result);
            return ok ? 0 : -1;
        }
        if (state != kStateChooseApp) {
            std::string group;
            bool got = false;
            FreeResultBufor(&result);
            if (!call_text(env, queue, m.get_group, &group, &got))
                return -1;
            if (got && group.empty())
                return -1;
            if (!got)
                group = kDefaultGroup;
            else if (group.size() >= kCopyLimit) {
                ThrowZorvaException(env, kZorvaErrorLoginText, nullptr);
                return -1;
            } else if (!check_group(env, group)) {
                return -1;
            }
            set_name(record.group, group);
        } else {
            FreeResultBufor(&result);
        }
        int chosen = choose_application(env, queue, m, &record, &result, in.application);
        if (chosen <= 0)
            return -1;
    }
    // Step 12.
    std::int32_t state = SendLoginDataToLauncher(env, &result, &record, nullptr);
    bool ok = state == kStateLoggedIn && !env->ExceptionCheck() &&
              pass_results(env, queue, record, result);
    FreeResultBufor(&result);
    return ok ? 0 : -1;
}

} // namespace

std::int32_t JavaTextToZorva(JNIEnv* env, jstring text, char* destination, std::uint32_t room,
                             bool* cut) noexcept {
    *cut = false;
    if (room > 0)
        destination[0] = '\0';
    if (!text)
        return 0;
    const char* chars = env->GetStringUTFChars(text, nullptr);
    if (!chars)
        return 0;
    std::uint32_t skip = 0, size = room;
    std::int32_t rc = NJavaUTF8ToZorvaString(destination, chars, nullptr, &skip, &size);
    // Without a character limit, the converter stops before the end of the text only where the
    // room ended.
    *cut = chars[skip] != '\0';
    env->ReleaseStringUTFChars(text, chars);
    return rc;
}

std::int32_t SendLoginDataToLauncher(JNIEnv* env, ResultBufor* result, LoginRecord* record,
                                     std::uint8_t* keep) noexcept {
    bool keep_on_entry = keep && *keep;
    if (keep)
        *keep = 0;
    FreeResultBufor(result);
    bool answered = MsgTRLN_LOGIN(result, record) != 0;
    if (answered && result->state == kStateCheckUser && keep_on_entry)
        *keep = 1;
    return map_outcome(env, Request::kLogin, answered, answered ? result->state : 0, result->data,
                       result->data_length, result);
}

std::int32_t SendGetGroupsDataToLauncher(JNIEnv* env, GetGroupsBufor* list) noexcept {
    FreeGetGroupsBufor(list);
    std::uint32_t argument = 0;
    bool answered = MsgTRLN_GET_GROUPS(list, &argument) != 0;
    return map_outcome(env, Request::kGroups, answered, answered ? list->state : 0, list->data,
                       list->data_length, nullptr);
}

std::int32_t SendGetAppsDataToLauncher(JNIEnv* env, GetAppsBufor* list,
                                       std::uint32_t group_index) noexcept {
    FreeGetAppsBufor(list);
    std::uint32_t argument[2] = {0, group_index};
    bool answered = MsgTRLN_GET_APPS(list, argument) != 0;
    return map_outcome(env, Request::kApps, answered, answered ? list->state : 0, list->data,
                       list->data_length, nullptr);
}

bool StartBridgeSession(JNIEnv* env, BridgeContext** context, std::uint8_t** buffer) noexcept {
    *context = nullptr;
    *buffer = nullptr;
    TermThreadData* data = AllocTermThreadData();
    auto* c = static_cast<BridgeContext*>(Acalloc(1, sizeof(BridgeContext)));
    auto* b = static_cast<std::uint8_t*>(Amalloc(kMessageBuffer));
    if (!data || !c || !b) {
        Afree(c);
        Afree(b);
        ThrowZorvaException(env, kZorvaErrorInternal, "No memory");
        return false;
    }
    // A context of an earlier run on this thread goes first, its wake event with it; the
    // earlier run's channel is closed by now, so its id goes too.
    if (data->bridge_free && data->bridge_context)
        data->bridge_free(data->bridge_context);
    data->socket_id = 0;
    data->bridge_context = c;
    data->bridge_free = release_context;
    *context = c;
    *buffer = b;
    return true;
}

int JavaTerminalLogin(BridgeContext* context, JNIEnv* env, jobject queue,
                      const JavaLoginParameters& p) noexcept {
    try {
        return login(context, env, queue, p);
    } catch (...) {
        ThrowZorvaException(env, kZorvaErrorInternal, "No memory");
        return -1;
    }
}
