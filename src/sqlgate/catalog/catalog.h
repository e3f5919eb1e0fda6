// The catalog functions' shared layer: the catalog table that the engine builds once per
// engine context, the normalising of text arguments, the parameters of catalog statements,
// the row value producers of the result columns and the filling of the result descriptor.
#pragma once

#include "sqlgate/engine/query.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/odbc_headers.h"
#include "sqlgate/records.h"

#include <stdint.h>

struct EngineContext;

// ---- The catalog table ----------------------------------------------------------------------

// The engine variable of the context's catalog table into out[9] (also on failure): 0, or -1
// with a diagnostic posted on `handle`.  The first call builds the table; the slot lock is
// held over the build, so connections sharing the context wait for it.
int32_t CatalogTableName(EngineContext* context, HandleValue handle, char* out) noexcept;
// Enters the slot lock and returns the slot's 9-byte block (made, zeroed, when the slot is
// empty); null with index 35 posted and the lock left when no block can be made.
char* CatalogSlotGet(EngineContext* context, HandleValue handle) noexcept;
// The slot's destructor: frees the block and clears the pointer.
void CatalogSlotFree(void** data) noexcept;
// Runs the two build scripts into `name` (9 bytes): 0 or -1 with a diagnostic posted.
int32_t CatalogTableBuild(EngineContext* context, HandleValue handle, char* name) noexcept;

// ---- Arguments -------------------------------------------------------------------------------

// Upper case over EX_MAZOVIA bytes: a..z and the Polish small letters; every other byte kept.
extern const unsigned char MazoviaUpperTable[256];

// The largest byte limit of any catalog argument, and the buffer a normalised one needs.
constexpr int32_t kCatalogArgMax = 101;
constexpr int32_t kCatalogArgBuffer = kCatalogArgMax + 1;

// Measures a text argument: its length in bytes, -1 for a null argument, -2 for invalid UTF-8
// (`utf8`) or a bad length.
int32_t CatalogArgMeasure(const char* text, int64_t length, bool utf8) noexcept;

// What normalising gave.
enum CatalogArgResult : int32_t {
    kCatalogArgOk = 0,
    kCatalogArgNullRequired = 1, // a required name was null (HY009)
};
// Normalises a measured argument with byte limit `limit` (at most kCatalogArgMax) into out
// (kCatalogArgBuffer bytes, NUL-terminated) and *out_length: a null pattern becomes "%"; a
// text of `limit` bytes or more before or after conversion, or one holding a quote, a
// backslash or a double quote, becomes "!"; else it is converted to EX_MAZOVIA and upper-cased.
CatalogArgResult CatalogArgNormalise(const char* text, int32_t measured, int32_t limit, bool utf8,
                                     bool required, char* out, int32_t* out_length) noexcept;

// Whether a table-type list names TABLE (a null list, length -1, does).
bool TableTypeListHasTable(const char* text, int32_t length) noexcept;

// The same rules over UTF-16 arguments (lengths in code units, measured by
// OdbcWideTextLength): the unit count is held to the limit before the converted length; no
// text is ever refused as malformed.
CatalogArgResult CatalogArgNormaliseW(const uint16_t* text, int32_t measured, int32_t limit,
                                      bool required, char* out, int32_t* out_length) noexcept;
bool TableTypeListHasTableW(const uint16_t* text, int32_t length) noexcept;

// The foreign-key name rule, after normalising with limit 11 (a null name given as the empty
// text): a name that is "!" or holds anything but letters, digits and "_" becomes the marker
// "1", which names no table.
void CatalogForeignKeyName(char* name, int32_t* length) noexcept;

// A text argument as an entry point received it: bytes (narrow) or UTF-16 units (wide), with
// the application's length.
struct CatalogText {
    const void* text;
    int64_t length;
};

// An empty result set of `count` columns of the given kinds (1..6) on the statement: the
// statement's diagnostic summary, -2 for an invalid handle.
int16_t EmptyResultSet(HandleValue statement, const int32_t* kinds, int32_t count) noexcept;

// ---- Parameters of catalog statements --------------------------------------------------------

constexpr uint32_t kCatalogParamText = 0x40000000u;

struct CatalogParam {
    const char* value;
    int32_t length;
    uint32_t text_flag; // kCatalogParamText: a quoted text; 0: inserted as it is
    HandleValue handle;
};

// The provider handed to the query layer: the source record, then the parameters.
struct CatalogParams {
    ParamSource source;
    const CatalogParam* params;
    int32_t count;
};

uint32_t CatalogParamValue(ParamSource* self, char* dest, int32_t ordinal, uint32_t request,
                           int16_t engine_type) noexcept;
// A provider over `params`.
CatalogParams CatalogParamsOf(const CatalogParam* params, int32_t count) noexcept;

// ---- Row value producers ---------------------------------------------------------------------

const char* RowColumnSize(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowTypeName(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowSqlType(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowSqlTypeVerbose(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowDatetimeSub(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowDecimalDigits(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowNumPrecRadix(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowNullable(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowIsNullable(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowLiteralAffix(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowCaseSensitive(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowSearchable(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowUnsigned(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowBufferLength(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowBufferLengthW(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowBufferLengthUtf8(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowCharOctetLength(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowCharOctetLengthW(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowCharOctetLengthUtf8(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowNullableFlag(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowNonUnique(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowIndexType(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowProcColumnType(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowColumnDef(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowMoney(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowScope(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowNotPseudo(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowKeySeq(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowProcType(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowRuleNoAction(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowNotDeferrable(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowReference(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowSchema(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowNo(const char*, HandleValue, uint16_t, char*) noexcept;
const char* RowNull(const char*, HandleValue, uint16_t, char*) noexcept;

// ---- Result columns --------------------------------------------------------------------------

// One result column: its name, the 1-based column of the statement's row that feeds it (0 for
// none), its producer, declared engine type and nullability.
struct CatalogColumn {
    const char* name;
    int16_t source;
    RowValueProducer producer;
    int16_t type;
    int16_t nullable;
};

struct StmtRecord;

// One catalog call on a locked statement: the steps every entry point shares.
class CatalogCall {
  public:
    // `wide`: the entry point takes UTF-16 texts and reports UTF-16 buffer lengths.
    CatalogCall(StmtRecord* stmt, HandleValue handle, bool wide) noexcept;
    ~CatalogCall();
    CatalogCall(const CatalogCall&) = delete;
    CatalogCall& operator=(const CatalogCall&) = delete;

    StmtRecord* stmt() const noexcept { return stmt_; }
    HandleValue handle() const noexcept { return handle_; }
    bool utf8() const noexcept;
    bool wide() const noexcept { return wide_; }
    bool jdbc_columns() const noexcept;
    // The catalog table's variable; false after a diagnostic.
    bool catalog_table(char* name) noexcept;
    // Allocates and fills the catalog-name blocks (two for a result with two catalog
    // columns); false after a diagnostic.
    bool catalog_name(int32_t blocks = 1) noexcept;
    // The procedure catalogue's variable; false after a diagnostic.
    bool procedure_catalogue(char* name) noexcept;
    // Measures an argument (bytes or units); false after HY090.
    bool measure(CatalogText text, int32_t* measured) noexcept;
    // Normalises a measured argument; false after HY009.
    bool normalise(CatalogText text, int32_t measured, int32_t limit, bool required, char* out,
                   int32_t* out_length) noexcept;
    // Whether a measured argument is the one character "%".
    bool is_percent(CatalogText text, int32_t measured) const noexcept;
    bool type_list_has_table(CatalogText text, int32_t measured) const noexcept;
    // The statement's diagnostic summary as a return code.
    int16_t summary() const noexcept;
    // Whether the statement's cursor is open (then `run_*` is refused by the query layer).
    bool cursor_open() noexcept;
    // Describes the result columns: the first takes the catalog-name block when one was made,
    // `second_catalog` (1-based, 0 none) the second block.
    bool describe(const CatalogColumn* columns, int32_t count,
                  int32_t second_catalog = 0) noexcept;
    // Runs the statement or script and marks the statement executed.
    bool run_sql(const char* text, const CatalogParam* params, int32_t count) noexcept;
    bool run_call(const char* script, const CatalogParam* params = nullptr,
                  int32_t count = 0) noexcept;
    void post(int32_t state, int line) noexcept;

  private:
    bool finish(int32_t r) noexcept;
    StmtRecord* stmt_;
    HandleValue handle_;
    bool wide_;
    char* catalog_name_[2] = {nullptr, nullptr};
};
