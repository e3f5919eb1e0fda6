// Reading a table's rows through unixODBC.
#include "reportrt/report_data.h"

#include <sql.h>
#include <sqlext.h>

#include <memory>

namespace reportrt {
namespace {

const std::string* property(const Table& t, std::string_view name) {
    const std::string* found = nullptr;
    for (const auto& [k, v] : t.properties)
        if (k.size() == name.size() &&
            std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            found = &v;
    return found;
}

struct Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool connected = false;
    ~Handles() {
        if (stmt != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (connected)
            SQLDisconnect(dbc);
        if (dbc != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

// The first diagnostic of a handle, for a failure's description.
std::string diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {0};
    SQLCHAR text[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &len)))
        return "no diagnostic";
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
}

} // namespace

std::string connection_value(const std::string& value) {
    bool plain = value.find_first_of(";{}") == std::string::npos &&
                 (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain)
        return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

std::string connection_text(const Table& t) {
    if (const std::string* cs = property(t, "Connection String"))
        return *cs;
    std::string out;
    if (const std::string* dsn = property(t, "DSN"))
        out = "DSN=" + connection_value(*dsn);
    else if (const std::string* file = property(t, "FILEDSN"))
        out = "FILEDSN=" + connection_value(*file);
    else
        return {};
    if (const std::string* uid = property(t, "User ID"))
        out += ";UID=" + connection_value(*uid);
    if (const std::string* pwd = property(t, "Password"))
        out += ";PWD=" + connection_value(*pwd);
    return out;
}

bool fetch_rows(const Table& table, TableRows& out, std::string& error) {
    out = TableRows{};
    std::string text = connection_text(table);
    if (text.empty()) {
        error = "Table \"" + table.name + "\" names no data source.";
        return false;
    }
    Handles h;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.env)) ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &h.dbc))) {
        error = "The ODBC driver manager cannot be used.";
        return false;
    }
    SQLSMALLINT out_len = 0;
    SQLRETURN rc = SQLDriverConnect(h.dbc, nullptr,
                                    reinterpret_cast<SQLCHAR*>(text.data()),
                                    static_cast<SQLSMALLINT>(text.size()), nullptr, 0, &out_len,
                                    SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        error = "Table \"" + table.name + "\" cannot connect: " + diagnostic(SQL_HANDLE_DBC, h.dbc);
        return false;
    }
    h.connected = true;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &h.stmt))) {
        error = "Table \"" + table.name + "\": " + diagnostic(SQL_HANDLE_DBC, h.dbc);
        return false;
    }
    std::string query = table.query;
    rc = SQLExecDirect(h.stmt, reinterpret_cast<SQLCHAR*>(query.data()),
                       static_cast<SQLINTEGER>(query.size()));
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        error = "Table \"" + table.name + "\": the query fails: " +
                diagnostic(SQL_HANDLE_STMT, h.stmt);
        return false;
    }
    SQLSMALLINT ncols = 0;
    SQLNumResultCols(h.stmt, &ncols);
    for (SQLSMALLINT c = 1; c <= ncols; ++c) {
        SQLCHAR name[256] = {0};
        SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(h.stmt, c, name, sizeof name, &name_len, &type, &size, &digits, &nullable);
        out.columns.emplace_back(reinterpret_cast<char*>(name));
    }
    std::vector<char> buffer(4096);
    while (true) {
        rc = SQLFetch(h.stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            error = "Table \"" + table.name + "\": " + diagnostic(SQL_HANDLE_STMT, h.stmt);
            return false;
        }
        std::vector<std::string> row(static_cast<std::size_t>(ncols));
        for (SQLSMALLINT c = 1; c <= ncols; ++c) {
            std::string& value = row[static_cast<std::size_t>(c - 1)];
            while (true) {
                SQLLEN got = 0;
                rc = SQLGetData(h.stmt, c, SQL_C_CHAR, buffer.data(),
                                static_cast<SQLLEN>(buffer.size()), &got);
                if (rc == SQL_NO_DATA || got == SQL_NULL_DATA)
                    break;
                if (!SQL_SUCCEEDED(rc)) {
                    error = "Table \"" + table.name + "\": " + diagnostic(SQL_HANDLE_STMT, h.stmt);
                    return false;
                }
                bool more = rc == SQL_SUCCESS_WITH_INFO &&
                            (got == SQL_NO_TOTAL || got >= static_cast<SQLLEN>(buffer.size()));
                value.append(buffer.data(), more ? buffer.size() - 1 : static_cast<std::size_t>(got));
                if (!more)
                    break;
            }
        }
        out.rows.push_back(std::move(row));
    }
    return true;
}

} // namespace reportrt
