package pl.kestrovane.zjdbc;

/** The JDBC natives of the ODBC driver, bound by their exported names once the driver is loaded. */
public final class CApi {
    private CApi() {}

    public static native int link(int unused);
    public static native int version();
    public static native int getSQLLENSizeCApi();
    public static native int sqlAllocEnv(long[] handle);
    public static native int sqlAllocConnect(long environment, long[] handle);
    public static native int sqlAllocStmt(long dbc, long[] handle);
    public static native int sqlDriverConnect(long dbc, String text, String user, String password, String driver);
    public static native int sqlConnectIsValid(long dbc, int seconds);
    public static native int sqlFreeConnect(long dbc);
    public static native int sqlFreeEnv(long environment);
    public static native int sqlCloseCursor(long stmt);
    public static native int sqlUnbindColumns(long stmt);
    public static native int sqlResetParams(long stmt);
    public static native int cancel(long stmt);
    public static native int sqlPrepare(long stmt, String sql);
    public static native int sqlExecDirect(long stmt, String sql);
    public static native int sqlExecute(long stmt);
    public static native int sqlNumParams(long stmt);
    public static native int sqlNumResultCols(long stmt);
    public static native int sqlRowCount(long stmt);
    public static native int sqlDescribeCol(long stmt, int column, String[] name, int[] info);
    public static native int sqlDescribePrm(long stmt, int parameter, String[] name, int[] info);
    public static native int sqlColumnScale(long stmt, int column, int[] value);
    public static native int colAttribute(long stmt, int column, int field, int[] value);
    public static native int colAttributeString(long stmt, int column, int field, String[] value);
    public static native int getInfo(long dbc, int type, int[] value);
    public static native int getInfoShort(long dbc, int type, int[] value);
    public static native int getInfoString(long dbc, int type, String[] value);
    public static native int getConnectAttr(long dbc, int attribute, long[] value);
    public static native int getStmtAttr(long stmt, int attribute, int[] value);
    public static native int sqlParamData(long stmt, int[] parameter);
    public static native int sqlPutDataBinary(long stmt, byte[] data, int length);
    public static native int sqlPutDataWChar(long stmt, char[] data, int length);
    public static native int getDiagRecDbc(long dbc, int record, String[] state, String[] message, int[] native_code);
    public static native int getDiagRecStmt(long stmt, int record, String[] state, String[] message, int[] native_code);
    public static native String getSqlState(int index);
    public static native String getSqlMsgText(int index);
    public static native int sqlTables(long stmt, String catalog, String schema, String table, String types);
    public static native int sqlColumns(long stmt, String catalog, String schema, String table, String column);
    public static native int sqlProcedures(long stmt, String catalog, String schema, String procedure);
    public static native int sqlProcedureColumns(long stmt, String catalog, String schema, String procedure, String column);
    public static native int sqlPrimaryKeys(long stmt, String catalog, String schema, String table);
    public static native int sqlForeignKeys(long stmt, String pk_catalog, String pk_schema, String pk_table, String fk_catalog, String fk_schema, String fk_table);
    public static native int sqlSpecialColumns(long stmt, int identifier, String catalog, String schema, String table, int scope, boolean nullable);
    public static native int sqlStatistics(long stmt, String catalog, String schema, String table, boolean unique, boolean approximate);
    public static native int sqlTablePrivileges(long stmt, String catalog, String schema, String table);
    public static native int sqlColumnPrivileges(long stmt, String catalog, String schema, String table, String column);
    public static native int sqlGetTypeInfo(long stmt, int type);
    public static native int sqlEmptyResultSet(long stmt, int[] kinds);
}
