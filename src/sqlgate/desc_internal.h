// What the descriptor field and record calls share: the locked descriptor of one call with its
// form, and the 32-bit range check.  Internal to desc_fields.cpp and desc_records.cpp.
#pragma once

#include "basekit/diag_log.h"
#include "sqlgate/descriptors.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/odbc_headers.h"
#include "sqlgate/records.h"

#include <stdint.h>

namespace desc_detail {
constexpr const char* kSource = "sqlgate/descriptors";
constexpr int32_t kStateCut = 4;          // 01004
constexpr int32_t kStateBadIndex = 29;    // 07009
constexpr int32_t kStateNoMemory = 35;    // HY001
constexpr int32_t kStateInternal = 36;    // HY000
constexpr int32_t kStateNotPrepared = 57; // HY007
constexpr int32_t kStateIrdDenied = 66;   // HY016
constexpr int32_t kStateBadField = 71;    // HY091
constexpr int32_t kStateUnknown = 72;     // HY092
constexpr int32_t kStateParamType = 74;   // HY105

enum class Form { App, Ird, Ipd };

// One call's descriptor: locked, diagnostics cleared; for the IRD also its statement, whose
// full text flags the type attributes take.
class Locked {
  public:
    explicit Locked(SQLHDESC h) : v_(static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h))) {
        const int type = HandleTypeOf(v_);
        if (type < HANDLE_TYPE_DESC || type > HANDLE_TYPE_IPD)
            return;
        record_ = HandleLock(v_, HANDLE_TYPE_DESC, 0);
        if (!record_)
            return;
        form_ = type == HANDLE_TYPE_IRD   ? Form::Ird
                : type == HANDLE_TYPE_IPD ? Form::Ipd
                                          : Form::App;
        explicit_ = type == HANDLE_TYPE_DESC;
        if (form_ != Form::App) {
            stmt_ = static_cast<StmtRecord*>(
                HandleLock(HandleWithType(v_, HANDLE_TYPE_STMT), HANDLE_TYPE_STMT, 0));
            if (!stmt_) {
                unlock_record();
                return;
            }
            // A prepared statement's IRD is described on first need, as for SQLDescribeCol.
            if (form_ == Form::Ird && (impl()->state_flags & IRD_PREPARED) &&
                !(impl()->state_flags & IRD_DESCRIBED))
                IrdDescribe(HandleWithType(v_, HANDLE_TYPE_STMT));
        }
        ClearDiags(record_);
    }
    ~Locked() {
        if (stmt_)
            HandleUnlock(stmt_->header.slot_number);
        unlock_record();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    bool ok() const { return record_ != nullptr; }
    Form form() const { return form_; }
    bool is_explicit() const { return explicit_; }
    HandleValue value() const { return v_; }
    void* record() const { return record_; }
    AppDesc* app() const { return static_cast<AppDesc*>(record_); }
    ImplDesc* impl() const { return static_cast<ImplDesc*>(record_); }
    StmtRecord* stmt() const { return stmt_; }
    uint16_t text_flags() const {
        return form_ == Form::App ? app()->text_flags : stmt_->text_flags;
    }
    bool utf8() const { return (text_flags() & DBC_UTF8) != 0; }
    int16_t count() const {
        return form_ == Form::App ? app()->record_count : impl()->record_count;
    }
    bool has_records() const {
        return form_ == Form::App ? app()->records != nullptr : impl()->records != nullptr;
    }
    void post(int32_t state, int line, const char* message = nullptr) const {
        PostDiag(record_, state, 0, message, -1, -1, line, kSource);
    }
    bool failed() const { return DiagReturnCode(record_) < 0; }
    SQLRETURN outcome() const {
        const int32_t d = DiagReturnCode(record_);
        return d < 0 ? SQL_ERROR : d > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    // Raises the record count to n (also allocating a missing array); false after a refusal.
    bool raise_count(int32_t n) const {
        int32_t r;
        if (form_ == Form::App)
            r = AppDescSetRecordCount(app(), n, v_);
        else if (form_ == Form::Ird)
            r = DescSetRecordCount(impl(), n, v_);
        else
            r = IpdSetRecordCount(impl(), n, v_);
        return r == 0;
    }

  private:
    void unlock_record() {
        if (record_)
            HandleUnlock(static_cast<HandleHeader*>(record_)->slot_number);
        record_ = nullptr;
    }
    HandleValue v_;
    void* record_ = nullptr;
    StmtRecord* stmt_ = nullptr;
    Form form_ = Form::App;
    bool explicit_ = false;
};

// A value that must fit 32 bits (signed or not) for the record; logged and refused when not,
// the cut value stored all the same.
inline bool fits32(const Locked& d, int64_t v, bool is_unsigned, const char* format, int line) {
    const bool fits =
        is_unsigned ? static_cast<uint64_t>(v) <= UINT32_MAX : v >= INT32_MIN && v <= INT32_MAX;
    if (!fits) {
        SaveToLogFFrm(0, kSource, line, format, v);
        d.post(kStateInternal, line);
    }
    return fits;
}

} // namespace desc_detail
