// Evaluations on the application server: an expression, or a named formula of a file, sent as
// one synchronous call of MSG_EVALUATE_TYPE, its result read as a text or a number.
#pragma once

#include <cstdint>

// Builds and sends the request, reads the reply; the reply's Result byte, or 0 on failure.
int32_t EvaluateOnServer(const char* name, const char* extension, const char* expression,
                         int32_t* word1, int32_t* word2, int32_t* kind, double* number, char* text,
                         int32_t size, bool substitute);

// The executors of requests 2, 3, 8 and 9 and the general forms behind them.
int32_t EvalText(const char* expression, char* buffer, int32_t size);
double EvalNumber(const char* expression);
int32_t EvalFormulaText(char* buffer, int32_t size, const char* name, const char* extension,
                        const char* parameter);
double EvalFormulaNumber(const char* name, const char* extension, const char* parameter);
double EvalToNumber(const char* name, const char* extension, const char* expression,
                    bool substitute);
int32_t EvalToText(const char* name, const char* extension, const char* expression, char* buffer,
                   int32_t size, bool substitute);

// Reports a failed system call (the blob cache's) to the logic.
void ReportSystemCallError(int error_code, const char* function, const char* context);
