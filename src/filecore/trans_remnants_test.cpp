#include "filecore/line_io.h"

#include "filecore/filecore_testing.h"

#include "basekit/diag_log_testing.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace {

class Transactions : public fctest::FileTest {};

TEST_F(Transactions, RollBackRefusesWhileALeftoverFileExists) {
    logtest::LogCapture log(tmp);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    EXPECT_EQ(BRollBackPhysicalT(), 1);
    EXPECT_TRUE(log.records().empty());
    tmp.write("zorva.ts", "");
    EXPECT_EQ(BRollBackPhysicalT(), 0);
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("zorva.ts - wymaga obslugi poprzednia wersja ZorvaSERVER-a\r\n"
                              "Uruchom poprzednia wersje aby wycofac wszystkie rozpoczete "
                              "transakcje"),
              std::string::npos)
        << records[0];
    ASSERT_EQ(unlink("zorva.ts"), 0);
    EXPECT_EQ(BRollBackPhysicalT(), 1);
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(Transactions, TheEntryPointsAnswerAsIfNoTransactionExisted) {
    EXPECT_EQ(BInitT(nullptr, nullptr), 0);
    EXPECT_EQ(BInitExtAllocT(this, 42, nullptr, 7), 0);
    EXPECT_EQ(BDoneT(), 1);
    _BEndT();
    _BSwitchToTtsThread();
    BZorvaTtsUndo();

    BHandle open = BOpen(tmp.write("f", "x").c_str(), _O_RDONLY);
    BHandle closed = BOpen(tmp.write("g", "x").c_str(), _O_RDONLY);
    ASSERT_GE(open, 8);
    ASSERT_EQ(BClose(closed), 0);
    const std::pair<BHandle, int> statuses[] = {
        {-1, 0}, {open, 0}, {closed, 2}, {3, 2}, {0x7FFFFFF, 2}};
    for (const auto& [handle, status] : statuses)
        EXPECT_EQ(_BStatusT(handle), status) << handle;
    EXPECT_EQ(BClose(open), 0);
}

TEST_F(Transactions, WriteTWritesDataOrZeroBlocks) {
    const std::string path = tmp.write("blocks", std::string(600, 'x'));
    BHandle h = BOpen(path.c_str(), _O_RDWR);
    ASSERT_GE(h, 8);
    EXPECT_EQ(BWriteT(h, reinterpret_cast<const void*>(1), 520, 10), 520);
    EXPECT_EQ(BWriteT(h, "data", 4, 598), 4);
    EXPECT_EQ(BClose(h), 0);
    EXPECT_EQ(zt::TempDir::read(path),
              std::string(10, 'x') + std::string(520, '\0') + std::string(68, 'x') + "data");
}

TEST_F(Transactions, WriteTRefusesReservedAndFreeHandles) {
    logtest::LogCapture log(tmp);
    BHandle h = BOpen(tmp.write("f", "").c_str(), _O_RDWR);
    ASSERT_EQ(BClose(h), 0);
    for (BHandle bad : {5, h}) {
        errno = 0;
        EXPECT_EQ(BWriteT(bad, "a", 1, 0), -1);
        EXPECT_EQ(errno, EBADF);
    }
    // The free handle only, with its register record.
    EXPECT_NE(log.text().find("fileio(120)"), std::string::npos);
    EXPECT_EQ(log.records().size(), 2u);
}

} // namespace
