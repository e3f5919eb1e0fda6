// The seam headers between the ODBC layer and the engine and conversion halves compile
// together, and the records whose layout the other side relies on keep it.
#include "sqlgate/convert/convert.h"
#include "sqlgate/convert/decimal_bcd.h"
#include "sqlgate/convert/type_attrs.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/odbc_core.h"
#include "sqlgate/odbc_headers.h"
#include "sqlgate/records.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(SeamHeaders, LayoutsTheOtherSideReliesOn) {
    // The fetch stores the address of a column's first member as the value location.
    EXPECT_EQ(offsetof(ResultColumn, value), 0u);
    // A ParamSource begins with its three functions; the statement's record follows them.
    EXPECT_EQ(offsetof(ParamSource, value), 0u);
    EXPECT_LT(offsetof(ParamSource, spool_text), offsetof(ParamSource, spool_path));
    EXPECT_EQ(offsetof(ParamCallbacks, source), 0u);
    EXPECT_LT(offsetof(ParamCallbacks, statement), offsetof(ParamCallbacks, record));
    // ConvRequest in its field order.
    EXPECT_LT(offsetof(ConvRequest, query), offsetof(ConvRequest, handle));
    EXPECT_LT(offsetof(ConvRequest, handle), offsetof(ConvRequest, destination));
    EXPECT_LT(offsetof(ConvRequest, destination), offsetof(ConvRequest, source));
    EXPECT_LT(offsetof(ConvRequest, source), offsetof(ConvRequest, destination_length));
    EXPECT_LT(offsetof(ConvRequest, destination_length), offsetof(ConvRequest, scale));
    EXPECT_LT(offsetof(ConvRequest, scale), offsetof(ConvRequest, precision));
    EXPECT_LT(offsetof(ConvRequest, precision), offsetof(ConvRequest, offset));
    EXPECT_LT(offsetof(ConvRequest, offset), offsetof(ConvRequest, written));
    // Every record begins with the common header; a descriptor of any kind can be read as one.
    EXPECT_EQ(offsetof(EnvRecord, header), 0u);
    EXPECT_EQ(offsetof(DbcRecord, header), 0u);
    EXPECT_EQ(offsetof(StmtRecord, header), 0u);
    EXPECT_EQ(offsetof(DescRecord, desc), 0u);
    EXPECT_EQ(offsetof(AppDesc, header), 0u);
    EXPECT_EQ(offsetof(ImplDesc, header), 0u);
    EXPECT_LT(offsetof(HandleHeader, diags), offsetof(HandleHeader, diag_flags));
    EXPECT_LT(offsetof(HandleHeader, diag_flags), offsetof(HandleHeader, slot_number));
    // A handle travels through the driver manager as a pointer-sized value.
    EXPECT_EQ(sizeof(SQLHANDLE), sizeof(HandleValue));
}

} // namespace
