/* The report runtime's interface, as the report viewer sees it.
 *
 * A report runtime is a shared library of objects reached through function tables: an
 * object is a pointer to a record whose first member points at its table, and an operation is
 * the function at a fixed slot of that table.  Slots 0 to 2 of every table are the interface
 * query and the reference counting, 3 to 6 are reserved (never called), and an interface's own
 * operations start at slot 7; every operation returns a 32-bit result, negative on failure.
 * After a failure the object that failed answers the RR_IID_ERROR_INFO query with an object
 * whose slot 7 gives the failure's description (RR_FALSE when there is none).
 *
 * Texts are counted UTF-16 strings.  A text an operation hands out was allocated with malloc
 * (units and record both, see RrText) and belongs to the caller, who frees it with rr_text_free
 * or by hand; a text handed in stays the caller's.  Values are small tagged variants.
 *
 * The runtime is found through the registration file "reportruntime.conf" of the user's data
 * directory, a line "CrystalRuntime.Application.10=PATH" naming the library, or through the
 * environment variable ZORVA_REPORT_RUNTIME naming the library directly.  The library exports
 * RR_CREATE_APPLICATION and RR_CREATE_VIEWER (see the function types at the end).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t RrResult;

#define RR_OK ((RrResult)0)
#define RR_FALSE ((RrResult)1)
#define RR_E_NOTIMPL ((RrResult)0x80004001u)
#define RR_E_NOINTERFACE ((RrResult)0x80004002u)
#define RR_E_POINTER ((RrResult)0x80004003u)
#define RR_E_FAIL ((RrResult)0x80004005u)
#define RR_E_OUTOFMEMORY ((RrResult)0x8007000Eu)
#define RR_E_INVALIDARG ((RrResult)0x80070057u)
#define RR_E_PARAMNOTFOUND ((RrResult)0x80020004u)
#define RR_E_BADINDEX ((RrResult)0x8002000Bu)
#define RR_FAILED(r) ((RrResult)(r) < 0)

/* A counted UTF-16 text: `length` units at `units` (no terminator is required). */
typedef struct RrText {
    uint32_t length;
    uint16_t *units;
} RrText;

static inline void rr_text_free(RrText *text) {
    if (text) {
        free(text->units);
        text->units = NULL;
        text->length = 0;
    }
}

/* The kinds of value of a variant. */
enum {
    RR_VT_EMPTY = 0,
    RR_VT_I2 = 2,
    RR_VT_I4 = 3,
    RR_VT_R8 = 5,
    RR_VT_DATE = 7, /* days since 30 December 1899, the time of day as the fraction */
    RR_VT_TEXT = 8,
    RR_VT_MISSING = 10, /* an optional argument left out (code RR_E_PARAMNOTFOUND) */
    RR_VT_BOOL = 11,    /* -1 true, 0 false */
    RR_VT_OBJECT = 13,
    RR_VT_BYREF_BOOL = 0x400B /* a boolean the callee may write (event arguments) */
};

struct RrObject;

typedef struct RrVariant {
    uint16_t type;
    union {
        int16_t i2;
        int32_t i4;
        double r8;
        double date;
        int16_t boolean;
        int32_t code;
        RrText text;
        struct RrObject *object;
        int16_t *boolean_ref;
    } u;
} RrVariant;

/* Every object: its first member points at its function table. */
typedef struct RrObject {
    const void *const *slots;
} RrObject;

/* Interfaces an object may be queried for. */
typedef enum RrInterface {
    RR_IID_BASE = 0,
    RR_IID_APPLICATION = 1,
    RR_IID_REPORT = 2,
    RR_IID_SECTIONS = 3,
    RR_IID_SECTION = 4,
    RR_IID_REPORT_OBJECTS = 5,
    RR_IID_REPORT_OBJECT = 6,
    RR_IID_SUBREPORT_OBJECT = 7,
    RR_IID_LINKED_OBJECT = 8,
    RR_IID_EXPORT_OPTIONS = 9,
    RR_IID_PARAMETER_FIELDS = 10,
    RR_IID_PARAMETER_FIELD = 11,
    RR_IID_DATABASE = 12,
    RR_IID_TABLES = 13,
    RR_IID_TABLE = 14,
    RR_IID_CONNECTION_PROPERTIES = 15,
    RR_IID_REPORT_EVENTS = 16,  /* outgoing: dispatch id 1 "NoData" */
    RR_IID_SECTION_EVENTS = 17, /* outgoing: dispatch id 1 "Format" */
    RR_IID_VIEWER_EVENTS = 18,  /* outgoing: dispatch id 424, the viewer's error */
    RR_IID_CONNECTION_POINTS = 19,
    RR_IID_CONNECTION_POINT = 20,
    RR_IID_DISPATCH = 21, /* the viewer control and every event sink */
    RR_IID_ERROR_INFO = 22
} RrInterface;

/* The common slots. */
typedef RrResult (*RrQueryInterfaceFn)(RrObject *self, int32_t iid, RrObject **out);
typedef uint32_t (*RrAddRefFn)(RrObject *self);
typedef uint32_t (*RrReleaseFn)(RrObject *self);

/* The shapes of the operations, named for their arguments after `self`. */
typedef RrResult (*RrGetObjectFn)(RrObject *self, RrObject **out);
typedef RrResult (*RrGetItemVariantFn)(RrObject *self, const RrVariant *index, RrObject **out);
typedef RrResult (*RrGetItemFn)(RrObject *self, int32_t index, RrObject **out);
typedef RrResult (*RrGetI4Fn)(RrObject *self, int32_t *out);
typedef RrResult (*RrPutI4Fn)(RrObject *self, int32_t value);
typedef RrResult (*RrPutI2Fn)(RrObject *self, int16_t value);
typedef RrResult (*RrGetBoolFn)(RrObject *self, int16_t *out);
typedef RrResult (*RrGetTextFn)(RrObject *self, RrText *out);
typedef RrResult (*RrPutTextFn)(RrObject *self, const RrText *value);
typedef RrResult (*RrPutVariantFn)(RrObject *self, const RrVariant *value);
typedef RrResult (*RrNoArgsFn)(RrObject *self);
/* application 7: open a report */
typedef RrResult (*RrOpenReportFn)(RrObject *self, const RrText *path, const RrVariant *method,
                                   RrObject **out);
/* parameter fields 13: the field of a name */
typedef RrResult (*RrFieldByNameFn)(RrObject *self, const RrText *name, const RrVariant *option,
                                    RrObject **out);
/* parameter field 59: add a range */
typedef RrResult (*RrAddRangeFn)(RrObject *self, const RrVariant *start, const RrVariant *end,
                                 int32_t bound);
/* connection properties 8: a value by name */
typedef RrResult (*RrGetPropertyFn)(RrObject *self, const RrText *name, RrVariant *out);
/* connection properties 10: add a property */
typedef RrResult (*RrAddPropertyFn)(RrObject *self, const RrText *name, const RrVariant *value);
/* connection points 7: find the point of an outgoing interface */
typedef RrResult (*RrFindConnectionPointFn)(RrObject *self, int32_t iid, RrObject **out);
/* connection point 7: advise a sink (it is kept with a reference); 8: unadvise by cookie */
typedef RrResult (*RrAdviseFn)(RrObject *self, RrObject *sink, uint32_t *cookie);
typedef RrResult (*RrUnadviseFn)(RrObject *self, uint32_t cookie);
/* dispatch 7: invoke a dispatch id; `kind` is RR_DISPATCH_METHOD or RR_DISPATCH_PUT;
 * arguments in order; `result` may be NULL */
typedef RrResult (*RrInvokeFn)(RrObject *self, int32_t dispid, int32_t kind, RrVariant *args,
                               int32_t count, RrVariant *result);

enum { RR_DISPATCH_METHOD = 1, RR_DISPATCH_PUT = 4 };

/* Slots of the operations, per interface. */
enum {
    RR_SLOT_QUERY = 0,
    RR_SLOT_ADDREF = 1,
    RR_SLOT_RELEASE = 2,

    RR_APPLICATION_OPEN_REPORT = 7,

    RR_REPORT_SECTIONS = 8,
    RR_REPORT_PUT_24 = 24,
    RR_REPORT_DATABASE = 25,
    RR_REPORT_PRINTER_NAME = 27,
    RR_REPORT_PARAMETER_FIELDS = 37,
    RR_REPORT_EXPORT = 54,
    RR_REPORT_EXPORT_OPTIONS = 55,
    RR_REPORT_PUT_58 = 58,
    RR_REPORT_SAVED_WITH_DATA = 67,
    RR_REPORT_PRINTER_SETUP = 117,
    RR_REPORT_PUT_120 = 120,
    RR_REPORT_SLOT_COUNT = 121,

    RR_COLLECTION_ITEM = 8,
    RR_COLLECTION_COUNT = 9,

    RR_SECTION_REPORT_OBJECTS = 11,

    RR_OBJECT_KIND = 9,
    RR_SUBREPORT_OPEN = 41,
    RR_LINKED_SET_FILE = 53,
    RR_LINKED_FILE_NAME = 56,

    RR_OPTIONS_FORMAT = 9,
    RR_OPTIONS_PUT_11 = 11,
    RR_OPTIONS_FILE_NAME = 15,
    RR_OPTIONS_PUT_57 = 57,
    RR_OPTIONS_PUT_61 = 61,
    RR_OPTIONS_PUT_69 = 69,
    RR_OPTIONS_FILE_NAME_2 = 95,
    RR_OPTIONS_PUT_125 = 125,
    RR_OPTIONS_SLOT_COUNT = 126,

    RR_FIELDS_BY_NAME = 13,

    RR_FIELD_KIND = 8,
    RR_FIELD_NAME = 10,
    RR_FIELD_PUT_40 = 40,
    RR_FIELD_MULTI_VALUE = 44,
    RR_FIELD_RANGES = 46,
    RR_FIELD_PUT_57 = 57,
    RR_FIELD_ADD_RANGE = 59,
    RR_FIELD_SLOT_COUNT = 60,

    RR_DATABASE_TABLES = 7,
    RR_TABLE_CONNECTION_PROPERTIES = 31,

    RR_PROPERTIES_GET = 8,
    RR_PROPERTIES_ADD = 10,
    RR_PROPERTIES_CLEAR = 12,

    RR_CONTAINER_FIND = 7,
    RR_POINT_ADVISE = 7,
    RR_POINT_UNADVISE = 8,

    RR_DISPATCH_INVOKE = 7,
    RR_ERROR_DESCRIPTION = 7
};

/* Object kinds (report object slot 9). */
enum { RR_KIND_TEXT = 2, RR_KIND_FIELD = 1, RR_KIND_SUBREPORT = 5, RR_KIND_LINKED = 6 };
/* Value kinds of a parameter field (field slot 8). */
enum { RR_PARAM_NUMBER = 7, RR_PARAM_DATE = 10, RR_PARAM_TIME = 11, RR_PARAM_TEXT = 12 };
/* Dispatch ids of the viewer control and of its error event. */
enum {
    RR_VIEWER_REPORT_SOURCE = 250,
    RR_VIEWER_PRINTING = 256,
    RR_VIEWER_SWITCH_261 = 261,
    RR_VIEWER_SWITCH_263 = 263,
    RR_VIEWER_SHOW_REPORT = 265,
    RR_VIEWER_SWITCH_365 = 365,
    RR_VIEWER_ERROR_EVENT = 424
};
/* Dispatch id of "NoData" (report events) and of "Format" (section events). */
enum { RR_EVENT_NO_DATA = 1, RR_EVENT_FORMAT = 1 };

/* The function at a slot of an object, typed by the caller. */
#define RR_SLOT(obj, slot, type) ((type)((obj)->slots[(slot)]))
#define RR_RELEASE(obj) (RR_SLOT((obj), RR_SLOT_RELEASE, RrReleaseFn)(obj))
#define RR_ADDREF(obj) (RR_SLOT((obj), RR_SLOT_ADDREF, RrAddRefFn)(obj))
#define RR_QUERY(obj, iid, out) (RR_SLOT((obj), RR_SLOT_QUERY, RrQueryInterfaceFn)((obj), (iid), (out)))

/* The runtime library's entries: the application object, and the viewer control as a child
 * window (id `control_id`) of the window layer's `parent` window, hidden until shown. */
#define RR_CREATE_APPLICATION "ReportRuntimeCreateApplication"
#define RR_CREATE_VIEWER "ReportRuntimeCreateViewer"
typedef RrResult (*RrCreateApplicationFn)(RrObject **out);
typedef RrResult (*RrCreateViewerFn)(void *parent, int32_t control_id, RrObject **out);

/* The programmatic name the registration file maps to a library. */
#define RR_PROGRAMMATIC_NAME "CrystalRuntime.Application.10"
#define RR_REGISTRATION_FILE "reportruntime.conf"
#define RR_RUNTIME_VARIABLE "ZORVA_REPORT_RUNTIME"

#ifdef __cplusplus
}
#endif
