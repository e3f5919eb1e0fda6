// Data sent at execution: SQLPutData of 64 MiB in 64 KiB pieces into a statement's spool file,
// beside write() of the same pieces into a file of the same directory.
#include "platform/user_dirs.h"
#include "sqlgate/connect.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/execute.h"
#include "sqlgate/handles.h"
#include "sqlgate/param_spool.h"
#include "sqlgate/records.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kPiece = 64 * 1024;
constexpr size_t kTotal = 64 * 1024 * 1024;

void BM_PutDataIntoSpoolFile(benchmark::State& state) {
    EngineLinkDllMain(nullptr, 1);
    HandleRegistryInit();
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
    SQLAllocHandleBody(SQL_HANDLE_ENV, nullptr, &env);
    SQLAllocHandleBody(SQL_HANDLE_DBC, env, &dbc);
    SQLDriverConnectBody(dbc, nullptr, (SQLCHAR*)"UID=u;PWD=p;AS=1;ASNAME=a", SQL_NTS, nullptr, 0,
                         nullptr, SQL_DRIVER_NOPROMPT);
    SQLAllocHandleBody(SQL_HANDLE_STMT, dbc, &stmt);
    const HandleValue v = reinterpret_cast<uintptr_t>(stmt);
    const std::vector<char> piece(kPiece, 'x');
    for (auto _ : state) {
        auto* s = static_cast<StmtRecord*>(HandleLock(v, HANDLE_TYPE_STMT, 0));
        s->spool = ParamSpoolCreate(s);
        if (!s->spool) {
            HandleUnlock(s->header.slot_number);
            state.SkipWithError("no spool file");
            break;
        }
        s->spool->state = 1; // as SQLParamData leaves it
        HandleUnlock(s->header.slot_number);
        for (size_t done = 0; done < kTotal; done += kPiece)
            if (SQLPutDataBody(stmt, const_cast<char*>(piece.data()), kPiece) != SQL_SUCCESS)
                state.SkipWithError("SQLPutData failed");
        s = static_cast<StmtRecord*>(HandleLock(v, HANDLE_TYPE_STMT, 0));
        ParamSpoolFree(&s->spool);
        HandleUnlock(s->header.slot_number);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
    SQLFreeHandleBody(SQL_HANDLE_STMT, stmt);
    SQLDisconnectBody(dbc);
    SQLFreeHandleBody(SQL_HANDLE_DBC, dbc);
    SQLFreeHandleBody(SQL_HANDLE_ENV, env);
    HandleRegistryDone();
    EngineLinkDllMain(nullptr, 0);
}

void BM_WriteIntoFile(benchmark::State& state) {
    std::string dir;
    if (!zplat::temp_dir(dir, zplat::PathForm::native)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = dir + "/write_peer.tmp";
    const std::vector<char> piece(kPiece, 'x');
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        for (size_t done = 0; done < kTotal; done += kPiece)
            if (write(fd, piece.data(), kPiece) != static_cast<ssize_t>(kPiece))
                state.SkipWithError("write failed");
        close(fd);
        unlink(path.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

BENCHMARK(BM_PutDataIntoSpoolFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteIntoFile)->Unit(benchmark::kMillisecond);

} // namespace
