// The conversion dispatch against the table of what each fetched value can be read as,
// written here engine type by engine type, in both directions: every supported pair gives its
// converter, every other pair ConvertUnsupported, which posts 07006 when called.  Then the
// output-parameter choice, the UTF-8 switch, the default C types and the octet lengths.
#include "sqlgate/convert/conv_dispatch.h"

#include "sqlgate/convert/conv_datetime.h"
#include "sqlgate/convert/conv_numbers.h"
#include "sqlgate/convert/conv_testing.h"
#include "sqlgate/convert/conv_text.h"

#include <map>

namespace {

using conv_test::diag;

// Every C type code the dispatch may be asked about.
const int16_t kCTypes[] = {
    SQL_C_CHAR,    SQL_C_WCHAR,   SQL_C_BINARY,    SQL_C_BIT,       SQL_C_NUMERIC,
    SQL_C_TINYINT, SQL_C_STINYINT, SQL_C_UTINYINT, SQL_C_SHORT,     SQL_C_SSHORT,
    SQL_C_USHORT,  SQL_C_LONG,    SQL_C_SLONG,     SQL_C_ULONG,     SQL_C_SBIGINT,
    SQL_C_UBIGINT, SQL_C_FLOAT,   SQL_C_DOUBLE,    SQL_C_TYPE_DATE, SQL_C_TYPE_TIME,
    SQL_C_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_C_INTERVAL_HOUR_TO_SECOND, SQL_C_DATE,
    SQL_C_TIME,    SQL_C_INTERVAL_DAY, SQL_C_INTERVAL_MINUTE_TO_SECOND, SQL_C_GUID, 0,
};

using Row = std::map<int16_t, ConverterFn>;

// The text-reading converters of the numeric C types.
Row text_numbers() {
    return {{SQL_C_BINARY, TextToBinary},   {SQL_C_BIT, TextToBit},
            {SQL_C_NUMERIC, TextToNumeric}, {SQL_C_TINYINT, TextToTinyInt},
            {SQL_C_STINYINT, TextToTinyInt}, {SQL_C_UTINYINT, TextToUTinyInt},
            {SQL_C_SHORT, TextToShort},     {SQL_C_SSHORT, TextToShort},
            {SQL_C_USHORT, TextToUShort},   {SQL_C_LONG, TextToLong},
            {SQL_C_SLONG, TextToLong},      {SQL_C_ULONG, TextToULong},
            {SQL_C_SBIGINT, TextToSBigInt}, {SQL_C_UBIGINT, TextToUBigInt},
            {SQL_C_FLOAT, TextToFloat},     {SQL_C_DOUBLE, TextToDouble}};
}

Row with(Row r, const Row& more) {
    for (const auto& [c, f] : more)
        r[c] = f;
    return r;
}

std::map<int16_t, Row> expected_fetch() {
    const Row texts = with(text_numbers(), {{SQL_C_CHAR, TextToChar},
                                            {SQL_C_WCHAR, TextToWChar},
                                            {SQL_C_TIMESTAMP, TextToTimestamp},
                                            {SQL_C_TYPE_TIMESTAMP, TextToTimestamp}});
    const Row text_kinds =
        with(texts, {{SQL_C_TYPE_DATE, TextToDate}, {SQL_C_TYPE_TIME, TextToTime}});
    const Row packed = {{SQL_C_CHAR, IntToChar},       {SQL_C_WCHAR, IntToWChar},
                        {SQL_C_BINARY, IntToLong},     {SQL_C_LONG, IntToLong},
                        {SQL_C_SLONG, IntToLong},      {SQL_C_ULONG, IntToULong},
                        {SQL_C_SHORT, IntToShort},     {SQL_C_SSHORT, IntToShort},
                        {SQL_C_USHORT, IntToUShort},   {SQL_C_TINYINT, IntToTinyInt},
                        {SQL_C_STINYINT, IntToTinyInt}, {SQL_C_UTINYINT, IntToUTinyInt},
                        {SQL_C_SBIGINT, IntToSBigInt}, {SQL_C_UBIGINT, IntToUBigInt},
                        {SQL_C_FLOAT, IntToFloat},     {SQL_C_DOUBLE, IntToDouble}};
    const Row ident = with(texts, {{SQL_C_CHAR, IdentToChar}, {SQL_C_WCHAR, IdentToWChar}});
    return {
        {0, text_kinds},
        {1, text_kinds},
        {0x4005, text_kinds},
        {0x7FFF, text_kinds},
        {kEngineTextDeclared, text_kinds},
        {kEngineReference, texts},
        {kEngineText16, texts},
        {kEngineUnknown, texts},
        {kEngineReal, with(texts, {{SQL_C_CHAR, RealTextToChar},
                                   {SQL_C_WCHAR, RealTextToWChar},
                                   {SQL_C_TIMESTAMP, MicrosToTimestamp},
                                   {SQL_C_TYPE_TIMESTAMP, MicrosToTimestamp}})},
        {kEngineSmallint, packed},
        {kEngineInteger, packed},
        {kEngineDate, {{SQL_C_CHAR, DateToChar},
                       {SQL_C_WCHAR, DateToWChar},
                       {SQL_C_TYPE_DATE, DateToDateStruct},
                       {SQL_C_TIMESTAMP, DateToTimestamp},
                       {SQL_C_TYPE_TIMESTAMP, DateToTimestamp}}},
        {kEngineTime, {{SQL_C_CHAR, TimeToChar},
                       {SQL_C_WCHAR, TimeToWChar},
                       {SQL_C_TYPE_TIME, TimeToTimeStruct},
                       {SQL_C_TIMESTAMP, TimeToTimestamp},
                       {SQL_C_TYPE_TIMESTAMP, TimeToTimestamp},
                       {SQL_C_INTERVAL_HOUR_TO_SECOND, TimeToInterval}}},
        {kEngineBlob, {{SQL_C_CHAR, BlobToHexChar},
                       {SQL_C_WCHAR, BlobToHexWChar},
                       {SQL_C_BINARY, BlobToBinary}}},
        {kEngineSysMemo, {{SQL_C_CHAR, MemoToChar}, {SQL_C_WCHAR, MemoToWChar}}},
        {kEngineIdTime, ident},
        {kEngineIdAdd, ident},
        {kEngineIdPut, ident},
    };
}

class Dispatch : public conv_test::Converters {};

TEST_F(Dispatch, EveryPairOfTheFetchTable) {
    for (const auto& [engine, row] : expected_fetch()) {
        for (int16_t c : kCTypes) {
            const auto it = row.find(c);
            const ConverterFn want = it == row.end() ? ConvertUnsupported : it->second;
            EXPECT_EQ(GetDataConverter(c, engine, 0), want) << "engine " << engine << " c " << c;
        }
    }
}

TEST_F(Dispatch, UnsupportedPairsFailAtEachCall) {
    // A SMALLINT column read as a date binds and then fails on every row.
    const ConverterFn f = GetDataConverter(SQL_C_TYPE_DATE, kEngineSmallint, 0);
    for (int row = 0; row < 3; ++row) {
        const auto o = run(f, conv_test::packed({7}), 6, 0, 0, 0, 6);
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.diags, diag(28));
    }
    // A text column as a date goes through TextToDate; a catalog column of kind -2 fails.
    EXPECT_EQ(GetDataConverter(SQL_C_TYPE_DATE, 20, 0), TextToDate);
    auto o = run(GetDataConverter(SQL_C_TYPE_DATE, kEngineReference, 0), "2024/01/31", 6, 0, 0,
                 0, 6);
    EXPECT_EQ(o.diags, diag(28));
    o = run(GetDataConverter(SQL_C_TYPE_DATE, 20, 0), "2024/01/31", 6, 0, 0, 0, 6);
    EXPECT_EQ(o.result, 6);
}

TEST_F(Dispatch, TheUtf8SwitchTakesOnlyTheWildcardRow) {
    EXPECT_EQ(GetDataConverter(SQL_C_CHAR, 10, 1), TextToCharUtf8);
    EXPECT_EQ(GetDataConverter(SQL_C_CHAR, kEngineUnknown, 1), TextToCharUtf8);
    EXPECT_EQ(GetDataConverter(SQL_C_CHAR, kEngineIdTime, 1), IdentToChar);
    EXPECT_EQ(GetDataConverter(SQL_C_CHAR, kEngineReal, 1), RealTextToChar);
    EXPECT_EQ(GetDataConverter(SQL_C_CHAR, kEngineSysMemo, 1), MemoToCharUtf8);
    EXPECT_EQ(GetDataConverter(SQL_C_CHAR, kEngineBlob, 1), BlobToHexChar);
    EXPECT_EQ(GetDataConverter(SQL_C_WCHAR, 10, 1), TextToWChar);
    EXPECT_EQ(GetDataConverter(SQL_C_CHAR, kEngineInteger, 1), IntToChar);
}

TEST_F(Dispatch, OutputParameters) {
    // Output values arrive as text, so the table serves every engine type.
    EXPECT_EQ(ParamConverter(SQL_C_INTERVAL_HOUR_TO_SECOND, kEngineTime, 0), TextToInterval);
    EXPECT_EQ(GetDataConverter(SQL_C_INTERVAL_HOUR_TO_SECOND, kEngineTime, 0), TimeToInterval);
    EXPECT_EQ(ParamConverter(SQL_C_CHAR, kEngineInteger, 1), IntTextToChar);
    EXPECT_EQ(ParamConverter(SQL_C_WCHAR, kEngineInteger, 0), IntTextToWChar);
    EXPECT_EQ(ParamConverter(SQL_C_TYPE_DATE, kEngineDate, 0), TextToDate);
    EXPECT_EQ(ParamConverter(SQL_C_TYPE_TIME, kEngineTime, 0), TextToTime);
    EXPECT_EQ(ParamConverter(SQL_C_TIMESTAMP, kEngineTime, 0), TimeTextToTimestamp);
    EXPECT_EQ(ParamConverter(SQL_C_TYPE_TIMESTAMP, kEngineTime, 0), TimeTextToTimestamp);
    EXPECT_EQ(ParamConverter(SQL_C_CHAR, kEngineDate, 1), TextToCharUtf8);
    EXPECT_EQ(ParamConverter(SQL_C_LONG, kEngineDate, 0), TextToLong);
    EXPECT_EQ(ParamConverter(SQL_C_TYPE_TIME, kEngineDate, 0), ConvertUnsupported);
    EXPECT_EQ(ParamConverter(SQL_C_INTERVAL_HOUR_TO_SECOND, kEngineDate, 0), ConvertUnsupported);
}

TEST_F(Dispatch, DefaultCTypes) {
    const std::map<int16_t, int16_t> want = {
        {1, SQL_C_CHAR},         {0x7FFF, SQL_C_CHAR},          {kEngineSysMemo, SQL_C_CHAR},
        {kEngineBlob, SQL_C_BINARY}, {kEngineTime, SQL_C_TYPE_TIME}, {kEngineDate, SQL_C_TYPE_DATE},
        {kEngineReal, SQL_C_DOUBLE}, {kEngineInteger, SQL_C_SLONG}, {kEngineSmallint, SQL_C_SSHORT},
    };
    for (int code = -20; code <= 2; ++code) {
        const auto e = static_cast<EngineTypeCode>(code);
        const auto it = want.find(e);
        const int16_t expect = code >= 1 ? SQL_C_CHAR : it == want.end() ? 99 : it->second;
        EXPECT_EQ(DefaultCType(e, stmt), expect) << code;
        EXPECT_EQ(take_diags(), expect == 99 ? diag(36) : diag(0)) << code;
    }
    EXPECT_EQ(DefaultCType(0x7FFF, stmt), SQL_C_CHAR);
}

TEST_F(Dispatch, OctetLengths) {
    const std::map<int16_t, int32_t> want = {
        {SQL_C_CHAR, 77},   {SQL_C_WCHAR, 77},   {SQL_C_BINARY, 77},  {SQL_C_NUMERIC, 19},
        {SQL_C_LONG, 4},    {SQL_C_SLONG, 4},    {SQL_C_ULONG, 4},    {SQL_C_FLOAT, 4},
        {SQL_C_SHORT, 2},   {SQL_C_SSHORT, 2},   {SQL_C_USHORT, 2},   {SQL_C_DOUBLE, 8},
        {SQL_C_SBIGINT, 8}, {SQL_C_UBIGINT, 8},  {SQL_C_TYPE_DATE, 6}, {SQL_C_TYPE_TIME, 6},
        {SQL_C_TYPE_TIMESTAMP, 16}, {SQL_C_TINYINT, 1}, {SQL_C_STINYINT, 1}, {SQL_C_UTINYINT, 1},
        {SQL_C_BIT, 1},
    };
    AppDescRec rec{};
    rec.octet_length = 77;
    for (int code = -30; code <= 120; ++code) {
        rec.c_type = static_cast<int16_t>(code);
        const auto it = want.find(rec.c_type);
        const bool interval = code >= 101 && code <= 113;
        const int32_t expect = it != want.end() ? it->second : interval ? 28 : -1;
        EXPECT_EQ(CTypeOctetLength(&rec, stmt), expect) << code;
        EXPECT_EQ(take_diags(), expect >= 0 ? diag(0) : diag(36, "ADSqlSizeOfType " +
                                                                std::to_string(code)))
            << code;
    }
}

TEST_F(Dispatch, DefaultOnAnIdentifierFailsWithTheInternalError) {
    for (EngineTypeCode e : {kEngineIdTime, kEngineIdAdd, kEngineIdPut}) {
        EXPECT_EQ(DefaultCType(e, stmt), 99);
        EXPECT_EQ(take_diags(), diag(36));
    }
}

} // namespace
