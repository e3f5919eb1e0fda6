// The logic's messages about the session itself: the start-up answer (3101), the failed start
// (3106), the order to end (3107), administrator messages (2801), and the error report through
// which the host's handlers tell the user about a failure (ReportToServer).
#pragma once

#include <cstdint>

void ServeInitEvalhost(uint8_t* message);
void ServeLogicFailed(uint8_t* message);
void ServeExitProgram(uint8_t* message);
void ServeAdmMessage(uint8_t* message);

// The logic's questions about the workstation and the session (1001, 1011, 1014, 2000, 3407, 3806,
// 3810, 3846, 3847, 3849, 3900): true when the message was one of them.
bool ServeSessionRequest(uint8_t* message);

// The error function of the terminal path expansion (schemakit's PathCheckErrorFunc): reports
// the acronym to the logic with as many of its parameters as its text takes (none, the first,
// or the first two; missing ones empty); an empty acronym, or one taking more than two, goes
// as "DIAL_2_430" with "PathCheckErrorFunc".
void HostPathCheckError(const char* acronym, const char* text, void* user);

// Test seam: the login-prompt state of a fresh process.
void ResetLoginPromptState();

// Packs the acronym with up to three text parameters (nullptr ends them) and sends it as
// MSG_SYSTEMERROR2_TYPE in a synchronous call.
void ReportToServer(const char* acronym, int32_t first, int32_t second, const char* p1 = nullptr,
                    const char* p2 = nullptr, const char* p3 = nullptr);

// The host name in the system's ANSI form, at most 15 bytes and a NUL (empty when unknown).
void HostComputerName(char out[16]);
