// The records behind the driver's handles.  Each begins with the common handle header; the
// registry allocates them by type, cleared, and fills the header.  The modules that own each
// kind (connections, statements, descriptors) fill the rest.
#pragma once

#include "sqlgate/handle_registry.h"

#include <stdint.h>

struct DiagRecord;
struct EngineContext;
struct QueryObject;
struct ParamSpoolFile;
struct RowValueProducerTag;

// Every record starts with these, in this order.
struct HandleHeader {
    DiagRecord* diags;   // first diagnostic record
    uint32_t diag_flags; // diagnostic flags
    int32_t slot_number; // registry slot index + 1
};

// Diagnostic flags of the header that other modules test (the rest: diagnostics.h).
constexpr uint32_t DIAG_HAS_ERROR = 0x02;   // a record of a class other than "01" was stored
constexpr uint32_t DIAG_HAS_WARNING = 0x04; // a record of class "01" was stored

// Connection and statement text flags.
constexpr uint16_t DBC_ODBC2 = 0x01;
constexpr uint16_t DBC_UTF8 = 0x02;
constexpr uint16_t DBC_NOT_ANSI_APP = 0x04;
constexpr uint16_t DBC_UTF8X3 = 0x08;
constexpr uint16_t DBC_METADATA_ID = 0x10;

struct EnvRecord {
    HandleHeader header;
    uint16_t flags;           // DBC_ODBC2 and DBC_UTF8X3 as set by SQL_ATTR_ODBC_VERSION
    int32_t connection_count; // connections allocated on it and not freed
};

struct StmtRecord;
struct DescRecord;

struct DbcRecord {
    HandleHeader header;
    EngineContext* engine; // of an open connection; null when not connected
    char* dsn;             // heap copy of the data-source name of the last connect
    StmtRecord* stmt_head;
    StmtRecord* stmt_tail;
    DescRecord* desc_head;
    DescRecord* desc_tail;
    HandleValue env;  // the parent environment
    uint16_t flags;   // DBC_*
    uint16_t flags2;  // second flag word
    void* saved_text; // saved text of the connection's last call
};

// One record of an application descriptor (ARD, APD, explicit descriptor).
struct AppDescRec {
    void* data_ptr;
    void* indicator_ptr;
    uint32_t length;
    int32_t octet_length;
    void* octet_length_ptr;
    int16_t precision;
    int16_t scale;
    int16_t c_type; // SQL_C_DEFAULT (99) in an unused record
    int32_t interval_precision;
};

struct AppDesc {
    HandleHeader header;
    uint16_t text_flags;
    uint16_t state_flags;
    AppDescRec* records; // indexed by record number, 0 the bookmark record
    int32_t allocated;
    int16_t record_count;
    uint32_t array_size; // 1 at start
    void* array_status_ptr;
    void* bind_offset_ptr;
    uint32_t bind_type;
};

struct ConvRequest;
// The converter of a column or parameter (its result word: see sqlgate/convert/convert.h).
typedef int32_t (*ConverterFn)(ConvRequest* request);
// The value reader of a catalog column (sqlgate/convert/convert.h).
typedef const char* (*RowValueProducer)(const char* value, HandleValue handle, uint16_t mode_flags,
                                        char* out);

struct IrdRec {
    void* value_location; // where the current row's value is
    RowValueProducer value_reader;
    uint32_t piece_position;
    void* long_data;
    ConverterFn converter;
    int16_t engine_type; // -1 when unknown
    uint8_t fetch_flags;
    int16_t query_column; // -1 when none
    int16_t nullable;     // SQL_NULLABLE_UNKNOWN (2) at creation
    char name[28];
};

struct IpdRec {
    ConverterFn converter;
    int16_t sql_type;
    uint32_t length;
    char* name;
    int32_t octet_length;
    int16_t parameter_type; // SQL_PARAM_INPUT (1) at creation
    int16_t precision;
    int16_t scale;
    int32_t interval_precision;
    void* output_block;
};

// Implementation descriptors (IRD, IPD).
struct ImplDesc {
    HandleHeader header;
    uint16_t text_flags;
    uint16_t state_flags; // IRD: bit 0 described, bit 1 prepared
    void* records;        // IrdRec or IpdRec array
    int32_t allocated;
    void* array_status_ptr;
    int16_t record_count;
    void* rows_processed_ptr;
};
typedef ImplDesc Ird;
typedef ImplDesc Ipd;

// IRD state bits (a catalog call sets both).
constexpr uint16_t IRD_DESCRIBED = 0x01;
constexpr uint16_t IRD_PREPARED = 0x02;

struct StmtRecord {
    HandleHeader header;
    StmtRecord* next;
    StmtRecord* previous;
    HandleValue own;       // 0 once the slot is released
    HandleValue parent;    // the connection; 0 while the connection tears it down
    EngineContext* engine; // the connection's, copied at allocation
    ParamSpoolFile* spool;
    uint16_t text_flags;  // connection flags & 0xF, bit 4 the statement's metadata id
    uint16_t state_flags; // bit 0 output values pending, bit 1 attribute 16384
    int32_t diag_row;     // -1 none
    int32_t diag_column;  // -1 none
    int32_t rowset_size;  // 1 at allocation
    HandleValue explicit_ard;
    HandleValue explicit_apd;
    QueryObject* query;
    Ird ird;
    Ipd ipd;
    AppDesc ard;
    AppDesc apd;
};

// An explicitly allocated descriptor: an application descriptor and its place in the
// connection's list.
struct DescRecord {
    AppDesc desc;
    DescRecord* next;
    DescRecord* previous;
    HandleValue parent; // the connection
    HandleValue own;
    int32_t use_count; // statements using it as explicit ARD or APD
};

// The size of the record of a handle type 1 to 4; 0 for any other type.
uint64_t RecordSize(int type) noexcept;

// The record behind a value of type 4 to 8 inside the record of its slot: the descriptor
// itself for type 4, the embedded descriptor of the statement for 5 to 8.
void* DescriptorOf(void* slot_record, int type) noexcept;
