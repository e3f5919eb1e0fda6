// The steps of the field-rights query behind its engine request, for the tests and the fuzz
// target, which answer the chunks themselves.
#pragma once

#include "sqlgate/sql/field_rights.h"

// The engine's side: evaluates `script` into `dest` (at most capacity - 1 bytes and a NUL);
// 0, or an engine status.
typedef int32_t (*FieldRightsEval)(void* data, char* dest, int32_t capacity, const char* script);

constexpr int kFieldRightsChunk = 113;
constexpr int kFieldRightsEntry = 9;
constexpr int kFieldRightsLimit = 1018;

// FieldRightsQuery over another evaluator; an engine status is posted through PostEngineError
// with `context`.
int32_t FieldRightsRun(EngineContext* context, HandleValue handle, const char* table, void* record,
                       FieldRightsCallback callback, FieldRightsEval eval,
                       void* eval_data) noexcept;

// The script of one chunk: the template with the escaped name and the two field numbers, in a
// new heap block (null when none can be had).
char* FieldRightsScript(const char* table, int32_t first, int32_t last) noexcept;
