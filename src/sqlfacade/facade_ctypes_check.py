#!/usr/bin/env python3
"""Calls every export of the driver facade and the same function of the driver with the same
arguments, each side on handles of its own, and compares what they answer: the return codes
and the values they hand back.  A freed handle gets SQL_INVALID_HANDLE on both sides.

Usage: facade_ctypes_check.py FACADE DRIVER EXPORTS DSN
Prints one line per call of the facade's side and "same N" at the end; exits 1 at the first
difference or when an export was never called.
"""

import ctypes as C
import sys

SQLRETURN = C.c_short
HANDLE = C.c_void_p
P = C.c_void_p
SMALL, USMALL, INT, LEN, ULEN = C.c_short, C.c_ushort, C.c_int, C.c_ssize_t, C.c_size_t
NTS = -3

# name: (result type, argument types)
SIGNATURES = {
    "SQLAllocHandle": (SQLRETURN, [SMALL, HANDLE, P]),
    "SQLBindCol": (SQLRETURN, [HANDLE, USMALL, SMALL, P, LEN, P]),
    "SQLBindParameter": (SQLRETURN, [HANDLE, USMALL, SMALL, SMALL, SMALL, ULEN, SMALL, P, LEN, P]),
    "SQLCancel": (SQLRETURN, [HANDLE]),
    "SQLCloseCursor": (SQLRETURN, [HANDLE]),
    "SQLColAttribute": (SQLRETURN, [HANDLE, USMALL, USMALL, P, SMALL, P, P]),
    "SQLColumnPrivileges": (SQLRETURN, [HANDLE, P, SMALL, P, SMALL, P, SMALL, P, SMALL]),
    "SQLColumns": (SQLRETURN, [HANDLE, P, SMALL, P, SMALL, P, SMALL, P, SMALL]),
    "SQLConnect": (SQLRETURN, [HANDLE, P, SMALL, P, SMALL, P, SMALL]),
    "SQLDescribeCol": (SQLRETURN, [HANDLE, USMALL, P, SMALL, P, P, P, P, P]),
    "SQLDisconnect": (SQLRETURN, [HANDLE]),
    "SQLDriverConnect": (SQLRETURN, [HANDLE, P, P, SMALL, P, SMALL, P, USMALL]),
    "SQLEndTran": (SQLRETURN, [SMALL, HANDLE, SMALL]),
    "SQLExecDirect": (SQLRETURN, [HANDLE, P, INT]),
    "SQLExecute": (SQLRETURN, [HANDLE]),
    "SQLExtendedFetch": (SQLRETURN, [HANDLE, USMALL, LEN, P, P]),
    "SQLFetch": (SQLRETURN, [HANDLE]),
    "SQLFetchScroll": (SQLRETURN, [HANDLE, SMALL, LEN]),
    "SQLForeignKeys": (SQLRETURN, [HANDLE] + [P, SMALL] * 6),
    "SQLFreeHandle": (SQLRETURN, [SMALL, HANDLE]),
    "SQLFreeStmt": (SQLRETURN, [HANDLE, USMALL]),
    "SQLGetConnectAttr": (SQLRETURN, [HANDLE, INT, P, INT, P]),
    "SQLGetData": (SQLRETURN, [HANDLE, USMALL, SMALL, P, LEN, P]),
    "SQLGetDescField": (SQLRETURN, [HANDLE, SMALL, SMALL, P, INT, P]),
    "SQLGetDescRec": (SQLRETURN, [HANDLE, SMALL, P, SMALL, P, P, P, P, P, P, P]),
    "SQLGetDiagField": (SQLRETURN, [SMALL, HANDLE, SMALL, SMALL, P, SMALL, P]),
    "SQLGetDiagRec": (SQLRETURN, [SMALL, HANDLE, SMALL, P, P, P, SMALL, P]),
    "SQLGetEnvAttr": (SQLRETURN, [HANDLE, INT, P, INT, P]),
    "SQLGetInfo": (SQLRETURN, [HANDLE, USMALL, P, SMALL, P]),
    "SQLGetStmtAttr": (SQLRETURN, [HANDLE, INT, P, INT, P]),
    "SQLGetTypeInfo": (SQLRETURN, [HANDLE, SMALL]),
    "SQLMoreResults": (SQLRETURN, [HANDLE]),
    "SQLNumParams": (SQLRETURN, [HANDLE, P]),
    "SQLNumResultCols": (SQLRETURN, [HANDLE, P]),
    "SQLParamData": (SQLRETURN, [HANDLE, P]),
    "SQLPrepare": (SQLRETURN, [HANDLE, P, INT]),
    "SQLPrimaryKeys": (SQLRETURN, [HANDLE, P, SMALL, P, SMALL, P, SMALL]),
    "SQLProcedureColumns": (SQLRETURN, [HANDLE, P, SMALL, P, SMALL, P, SMALL, P, SMALL]),
    "SQLProcedures": (SQLRETURN, [HANDLE, P, SMALL, P, SMALL, P, SMALL]),
    "SQLPutData": (SQLRETURN, [HANDLE, P, LEN]),
    "SQLRowCount": (SQLRETURN, [HANDLE, P]),
    "SQLSetConnectAttr": (SQLRETURN, [HANDLE, INT, P, INT]),
    "SQLSetDescField": (SQLRETURN, [HANDLE, SMALL, SMALL, P, INT]),
    "SQLSetDescRec": (SQLRETURN, [HANDLE, SMALL, SMALL, SMALL, LEN, SMALL, SMALL, P, P, P]),
    "SQLSetEnvAttr": (SQLRETURN, [HANDLE, INT, P, INT]),
    "SQLSetStmtAttr": (SQLRETURN, [HANDLE, INT, P, INT]),
    "SQLSpecialColumns": (SQLRETURN, [HANDLE, USMALL, P, SMALL, P, SMALL, P, SMALL, USMALL,
                                      USMALL]),
    "SQLStatistics": (SQLRETURN, [HANDLE, P, SMALL, P, SMALL, P, SMALL, USMALL, USMALL]),
    "SQLTablePrivileges": (SQLRETURN, [HANDLE, P, SMALL, P, SMALL, P, SMALL]),
    "SQLTables": (SQLRETURN, [HANDLE, P, SMALL, P, SMALL, P, SMALL, P, SMALL]),
    "ConfigDSN": (C.c_int, [P, USMALL, P, P]),
    "ConfigDriver": (C.c_int, [P, USMALL, P, P, P, USMALL, P]),
    "ConfigTranslator": (C.c_int, [P, P]),
    "OdbcFileVersion": (C.c_void_p, [P]),
}

# The handles of a freed-handle call, by the handle argument's position and the handle type
# argument for the functions that take one.
HANDLE_AT = {"SQLAllocHandle": 1, "SQLEndTran": 1, "SQLFreeHandle": 1, "SQLGetDiagField": 1,
             "SQLGetDiagRec": 1}


class Side:
    """One library's functions and the record of what they answered."""

    def __init__(self, path):
        self.lib = C.CDLL(path)
        self.record = []
        self.called = set()

    def __call__(self, name, *args, keep=()):
        fn = getattr(self.lib, name)
        fn.restype, fn.argtypes = SIGNATURES[name]
        rc = fn(*args)
        self.called.add(name)
        self.record.append((name, rc) + tuple(value(k) for k in keep))
        return rc


def value(k):
    if isinstance(k, C.Array) and k._type_ is not C.c_char:
        return tuple(k)
    return k.value  # a text up to its NUL


def text(s):
    return C.create_string_buffer(s.encode())


def session(s, dsn):
    """The same call sequence on one side."""
    env, dbc, stmt, desc = HANDLE(), HANDLE(), HANDLE(), HANDLE()
    n, v, ln = C.c_ssize_t(), C.c_int(), C.c_short()
    buf, state, msg = C.create_string_buffer(256), C.create_string_buffer(6), \
        C.create_string_buffer(512)
    s("SQLAllocHandle", 1, None, C.byref(env))
    s("SQLSetEnvAttr", env, 200, 3, 0)
    s("SQLGetEnvAttr", env, 200, C.byref(v), 0, None, keep=(v,))
    s("SQLAllocHandle", 2, env, C.byref(dbc))
    s("SQLSetConnectAttr", dbc, 113, 7, 0)  # login timeout
    s("SQLGetConnectAttr", dbc, 113, C.byref(v), 0, None, keep=(v,))
    s("SQLConnect", dbc, text("nosuch"), NTS, text("u"), NTS, text("p"), NTS)
    s("SQLGetDiagRec", 2, dbc, 1, state, C.byref(v), msg, 512, C.byref(ln), keep=(state, msg))
    s("SQLGetDiagField", 2, dbc, 0, 2, C.byref(v), 0, None, keep=(v,))
    s("SQLDriverConnect", dbc, None, text(dsn), NTS, buf, 256, C.byref(ln), 0, keep=(ln,))
    s("SQLGetInfo", dbc, 17, buf, 256, C.byref(ln), keep=(buf,))
    s("SQLAllocHandle", 3, dbc, C.byref(stmt))
    s("SQLSetStmtAttr", stmt, 27, 1, 0)
    s("SQLGetStmtAttr", stmt, 27, C.byref(n), 8, None, keep=(n,))
    s("SQLPrepare", stmt, text("select N from WIERSZE"), NTS)
    s("SQLNumParams", stmt, C.byref(ln), keep=(ln,))
    s("SQLNumResultCols", stmt, C.byref(ln), keep=(ln,))
    name, typ, size, digits, nullable = (C.create_string_buffer(32), C.c_short(),
                                         C.c_size_t(), C.c_short(), C.c_short())
    s("SQLDescribeCol", stmt, 1, name, 32, C.byref(ln), C.byref(typ), C.byref(size),
      C.byref(digits), C.byref(nullable), keep=(name, typ, size, digits, nullable))
    s("SQLColAttribute", stmt, 1, 1011, buf, 256, C.byref(ln), None, keep=(buf,))
    got, ind = C.c_int(), C.c_ssize_t()
    s("SQLBindCol", stmt, 1, -16, C.byref(got), 4, C.byref(ind))
    s("SQLExecute", stmt)
    s("SQLRowCount", stmt, C.byref(n), keep=(n,))
    s("SQLFetch", stmt, keep=(got, ind))
    s("SQLFetchScroll", stmt, 1, 0, keep=(got,))
    rows, statuses = C.c_size_t(), (C.c_ushort * 4)()
    s("SQLExtendedFetch", stmt, 1, 0, C.byref(rows), statuses, keep=(rows, got))
    s("SQLGetData", stmt, 1, 1, buf, 256, C.byref(ind), keep=(buf, ind))
    s("SQLMoreResults", stmt)
    s("SQLCloseCursor", stmt)
    s("SQLFreeStmt", stmt, 2)
    # A parameter whose data follows at execution.
    at_exec, token = C.c_ssize_t(-2), C.c_void_p()
    s("SQLPrepare", stmt, text("select N from WIERSZE where N = ?"), NTS)
    s("SQLBindParameter", stmt, 1, 1, 1, 12, 10, 0, 1, 0, C.byref(at_exec))
    s("SQLExecute", stmt)
    s("SQLParamData", stmt, C.byref(token), keep=(token,))
    s("SQLPutData", stmt, text("7"), 1)
    s("SQLParamData", stmt, C.byref(token))
    s("SQLFetch", stmt, keep=(got,))
    s("SQLCancel", stmt)
    s("SQLCloseCursor", stmt)
    s("SQLFreeStmt", stmt, 3)
    # The catalog functions, each with its result's width.
    t = text("WIERSZE")
    for fn, args in [
        ("SQLTables", (None, 0, None, 0, t, NTS, None, 0)),
        ("SQLColumns", (None, 0, None, 0, t, NTS, None, 0)),
        ("SQLColumnPrivileges", (None, 0, None, 0, t, NTS, None, 0)),
        ("SQLForeignKeys", (None, 0, None, 0, t, NTS, None, 0, None, 0, None, 0)),
        ("SQLPrimaryKeys", (None, 0, None, 0, t, NTS)),
        ("SQLProcedures", (None, 0, None, 0, None, 0)),
        ("SQLProcedureColumns", (None, 0, None, 0, None, 0, None, 0)),
        ("SQLSpecialColumns", (1, None, 0, None, 0, t, NTS, 0, 1)),
        ("SQLStatistics", (None, 0, None, 0, t, NTS, 1, 1)),
        ("SQLTablePrivileges", (None, 0, None, 0, t, NTS)),
        ("SQLGetTypeInfo", (0,)),
    ]:
        s(fn, stmt, *args)
        s("SQLNumResultCols", stmt, C.byref(ln), keep=(ln,))
        s("SQLCloseCursor", stmt)
    # The application row descriptor.
    s("SQLGetStmtAttr", stmt, 10010, C.byref(desc), 8, None)
    s("SQLSetDescField", desc, 1, 1002, 4, 0)
    s("SQLGetDescField", desc, 0, 1001, C.byref(ln), 0, None, keep=(ln,))
    sub, length, prec, scale = C.c_short(), C.c_ssize_t(), C.c_short(), C.c_short()
    s("SQLSetDescRec", desc, 1, 4, 0, 4, 0, 0, C.byref(got), C.byref(ind), C.byref(ind))
    s("SQLGetDescRec", desc, 1, name, 32, C.byref(ln), C.byref(typ), C.byref(sub),
      C.byref(length), C.byref(prec), C.byref(scale), C.byref(nullable),
      keep=(typ, sub, length, prec, scale))
    s("SQLEndTran", 2, dbc, 0)
    s("SQLFreeHandle", 3, stmt)
    # Every SQL function once more on a freed handle of its kind: SQL_INVALID_HANDLE.
    scratch = [C.create_string_buffer(64) for _ in range(12)]
    s("SQLDisconnect", dbc)
    s("SQLFreeHandle", 2, dbc)
    for fn, (_, types) in SIGNATURES.items():
        if not fn.startswith("SQL"):
            continue
        handle = dbc if fn in ("SQLConnect", "SQLDriverConnect", "SQLDisconnect",
                               "SQLGetConnectAttr", "SQLSetConnectAttr", "SQLGetInfo") else stmt
        if fn in ("SQLGetDescField", "SQLGetDescRec", "SQLSetDescField", "SQLSetDescRec"):
            handle = desc
        at = HANDLE_AT.get(fn, 0)
        args = []
        for i, ty in enumerate(types):
            if i == at:
                args.append(handle)
            elif ty is P:
                args.append(scratch[i])
            else:
                args.append(1 if i == 0 and at else 0)
        if fn in ("SQLAllocHandle",):
            args = [3, dbc, C.byref(HANDLE())]
        elif fn in ("SQLFreeHandle", "SQLGetDiagField", "SQLGetDiagRec"):
            args[0] = 3
        elif fn == "SQLEndTran":
            args[0] = 2
            args[1] = dbc
        s(fn, *args)
    s("SQLFreeHandle", 1, env)
    s("SQLGetEnvAttr", env, 200, C.byref(v), 0, None)
    # The set-up functions with requests they refuse, and the file version.
    s("ConfigDSN", None, 99, text("x"), text("\0"))
    s("ConfigDriver", None, 99, text("x"), text("\0"), buf, 256, C.byref(ln))
    s("ConfigTranslator", None, C.byref(v))
    version = (C.c_ushort * 6)()
    s("OdbcFileVersion", version, keep=(version,))
    # The pointer differs by side (the caller's buffer): the six numbers are compared.
    s.record[-1] = ("OdbcFileVersion", tuple(version))


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    facade, driver = Side(argv[1]), Side(argv[2])
    exports = [l.strip() for l in open(argv[3]) if l.strip() and not l.startswith("#")]
    session(facade, argv[4])
    session(driver, argv[4])
    for a, b in zip(facade.record, driver.record):
        print(a)
        if a != b:
            print("differs: facade %r driver %r" % (a, b))
            return 1
    if len(facade.record) != len(driver.record):
        print("calls differ in number")
        return 1
    missing = sorted(set(exports) - facade.called)
    if missing or set(exports) != set(SIGNATURES):
        print("not called: %s; signatures for %s" % (missing, sorted(set(SIGNATURES) ^ set(exports))))
        return 1
    print("same %d" % len(facade.record))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
