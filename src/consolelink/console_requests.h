// The console's administration requests: one request/reply pair over LnExchange each, with
// its payload built field by field into a zeroed block and its reply accepted only when its
// code, its length and every text the console reads from it fit inside the payload.
// Internal to libconsolelink.so.
//
// Functions that hand a reply block out (5, 15, 16, 17) also hand out LnFreeReply, which the
// caller calls on every way out; the others free the reply themselves and give an int.
#pragma once

#include <cstddef>
#include <cstdint>

namespace consolelink {

using ReplyFree = void (*)(void** block);
// Frees the block and clears the caller's pointer; NULL and a NULL block do nothing.
void LnFreeReply(void** block);

constexpr size_t kLogicRecordSize = 144;
constexpr size_t kStampSize = 20;
constexpr size_t kPasswordMax = 20;   // bytes of a password text
constexpr int32_t kMessageMaxChars = 255;

bool LnReqActualLogics(void** block, int32_t launcher, ReplyFree* free_fn);
bool LnReqUserMessage(int32_t* result, const char* text, int32_t value1, int32_t value2,
                      int32_t launcher, int32_t value3);
bool LnReqKillLogic(int32_t* result, int32_t value1, int32_t value2, int32_t launcher);
bool LnReqAppDesc(void** block, int32_t value, int32_t launcher, ReplyFree* free_fn);
bool LnReqGroupDesc(void** block, int32_t value, int32_t launcher, ReplyFree* free_fn);
bool LnReqLauncherConfig(void** block, int32_t launcher, ReplyFree* free_fn);
bool LnReqTestPassword(const char* password, int32_t* result);
bool LnReqNewPassword(const char* first, const char* second, int32_t* result);
bool LnReqSaveConfig(int32_t* result, int32_t launcher);
bool LnReqImPort(int32_t* result);
bool LnReqCheckClientSet(const uint8_t* stamp, int32_t* result);

// The reply checks, for the readers above and their fuzz target: true when a reply payload of
// `length` bytes is accepted for that reply code (104, 113, 114, 115).
bool logic_list_reply_ok(const uint8_t* p, uint32_t length);
bool app_desc_reply_ok(const uint8_t* p, uint32_t length);
bool group_desc_reply_ok(const uint8_t* p, uint32_t length);
bool launcher_config_reply_ok(const uint8_t* p, uint32_t length);

} // namespace consolelink
