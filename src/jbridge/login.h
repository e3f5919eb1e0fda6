// The Java terminal's login: the run loop's first steps (the thread data and the bridge
// context) and the launcher dialogue that ends with the message channel open.
//
// JavaTerminalLogin takes the 28 login parameters of ConstZorvaQueue._run, makes the wake event
// and the protocol layer, settles the group and the application (given, asked through the Java
// dialog methods of the queue object, or chosen from the launcher's list), logs in until the
// launcher hands over the message channel, and passes the session's identifiers back through
// the queue object's setters.  Every failure is a ZorvaException (the launcher's states by the
// table of SendLoginDataToLauncher and its two siblings).
#pragma once

#include "jbridge/bridge.h"
#include "termproto/protocol.h"

#include <jni.h>

#include <cstdint>

// The parameters of _run after the object, in their order (a String may be null).
struct JavaLoginParameters {
    jstring address;        // 1, required
    jint port;              // 2: 0 gives 5580, negative keeps the thread's port
    jstring certificate;    // 3: DER file of the launcher's certificate
    jstring group;          // 4
    jstring application;    // 5
    jboolean card_auth;     // 6: "\n-qcard"
    jboolean file_auth;     // 7: "\n-qfile"
    jboolean ldap_auth;     // 8: "\n-qldap"
    jboolean debug;         // 9: "\n-d"
    jint login_type;        // 10: 1 "\n-v", 2 "\n-v2" / "\n-v2p"
    jstring login_value;    // 11: after the type option
    jboolean use_ec;        // 12: "\n-ec%d"
    jint ec;                // 13
    jboolean don;           // 14: "\n-don"
    jint word0;             // 15: LoginRecord offset 0
    jint word2;             // 16: LoginRecord offset 8
    jstring as_params;      // 17: first line(s) of the parameter block
    jboolean ask_user;      // 18: the group-and-application dialog without a group
    jboolean login_mode;    // 19
    jbyteArray login_block; // 20: 20 bytes for LoginRecord offset 450 (mode 2)
    jstring menu_acronym;   // 21: as_ActionMenuAcronym
    jstring menu_path;      // 22: as_ActionMenuPth
    jstring app_init_param; // 23: as_appInfoInitParam
    jstring terminal_id;    // 24: "\n-kolvoid%s"
    jstring notice_ref;     // 25: as_noticeRef
    jstring server_id;      // 26: as_zorvaServerId
    jboolean dnl;           // 27: "\n-dnl"
    jstring language;       // 28: "\n-LANG%s"
};

// The run loop's start steps 1 and 2: the calling thread's terminal data (reset), a zero-filled
// BridgeContext recorded in it with the release function that closes its wake event and frees
// it (an earlier run's context is released first), and the loop's 15160-byte message buffer
// (freed by the caller with Afree).  False with 729 "No memory" raised when any is missing.
bool StartBridgeSession(JNIEnv* env, BridgeContext** context, std::uint8_t** buffer) noexcept;

// 0 when logged in with the message channel open; -1 otherwise, as a rule with an exception
// pending (none when the user cancelled or the launcher ended the dialogue quietly).
int JavaTerminalLogin(BridgeContext* context, JNIEnv* env, jobject queue,
                      const JavaLoginParameters& p) noexcept;

// One launcher request each, its outcome mapped: the state, or 0 with the exception raised.
// The login's keep flag (optional) is cleared on entry and set back to 1 only for state 2 when
// it was set on entry.
std::int32_t SendLoginDataToLauncher(JNIEnv* env, ResultBufor* result, LoginRecord* record,
                                     std::uint8_t* keep) noexcept;
std::int32_t SendGetGroupsDataToLauncher(JNIEnv* env, GetGroupsBufor* list) noexcept;
std::int32_t SendGetAppsDataToLauncher(JNIEnv* env, GetAppsBufor* list,
                                       std::uint32_t group_index) noexcept;

// Converts Java's text into at most `room` bytes of EX_MAZOVIA (its NUL included) with
// NJavaUTF8ToZorvaString; *cut tells whether the text did not fit.  The converter's result: 0,
// or 2 for a malformed sequence.  A null string gives "".
std::int32_t JavaTextToZorva(JNIEnv* env, jstring text, char* destination, std::uint32_t room,
                             bool* cut) noexcept;
