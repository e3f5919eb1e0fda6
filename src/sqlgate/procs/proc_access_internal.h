// Test seams of the rights question.
#pragma once

#include <stdint.h>

// Reads the privileged user from the installer's files now, without the process's cache, into
// out[size]; returns its length.
int32_t ProcPrivilegedUserRead(char* out, int32_t size) noexcept;
// Replaces the cached setting (null: read it again at the next use).
void ProcPrivilegedUserOverride(const char* value) noexcept;
