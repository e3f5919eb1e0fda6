// The application server's configuration keywords, in id order (the id is the row's place).
#include "schemakit/cfg_keywords.h"

namespace {

constexpr uint32_t N = CFG_NUMBER;
constexpr uint32_t T = CFG_TEXT;

// clang-format off
constexpr CfgKeyWord kServerKeywords[] = {
    {"synchr_num",                   N,  0,  0, 1000},
    {"ndx_size",                     N,  1,  0, -1},
    {"ndx_cnt",                      N,  2,  0, -1},
    {"key_buf",                      N,  3,  0, -1},
    {"find_buf",                     N,  4,  10000, 2000000000},
    {"var_cnt",                      N,  5,  0, -1},
    {"obj_cnt",                      N,  6,  0, -1},
    {"class_cnt",                    N,  7,  0, -1},
    {"lock_rec_cnt",                 N,  8,  0, -1},
    {"busy_tmo",                     N,  9,  1, 2000000000},
    {"busy_try_cnt",                 N, 10,  0, -1},
    {"files",                        N, 11,  10, 2000000000},
    {"formula_recursion",            N, 12,  0, -1},
    {"tcp_udp_port",                 N, 13,  0, -1},
    {"ndx_mem_pages",                N, 14,  0, 2000000000},
    {"ndx_sort_mem_pages",           N, 15,  0, -1},
    {"ndx_page_len",                 N, 16,  0, -1},
    {"fork_users",                   N, 17,  0, 8191},
    {"max_access_time",              N, 18,  0, -1},
    {"tab_tmp_cnt",                  N, 19,  1, 2000000000},
    {"serv_timeout",                 N, 20,  0, -1},
    {"login_try_max",                N, 21,  1, 2000000000},
    {"login_try_wait",               N, 22,  1, 2000000000},
    {"max_evalhost_users",           N, 23,  0, 8191},
    {"max_cgi_users",                N, 24,  0, 8191},
    {"max_builder_users",            N, 25,  0, 8191},
    {"sort_progress_delay",          N, 26,  0, -1},
    {"max_cntx_psh",                 N, 27,  0, -1},
    {"net_proto",                    T, 28,  0, 0},
    {"net_idle_timeout",             N, 29,  0, 2000},
    {"sql_delay",                    N, 30,  0, -1},
    {"copy_delay",                   N, 31,  0, -1},
    {"cr_max_files",                 N, 32,  0, -1},
    {"cr_max_params",                N, 33,  0, -1},
    {"exp_assign_check",             N, 34,  0, -1},
    {"obj_meth_par_type",            N, 35,  0, -1},
    {"zorva_profiler",               N, 36,  0, -1},
    {"exec_count",                   N, 37,  0, -1},
    {"exec_count_timeout",           N, 38,  0, -1},
    {"ntc_disable",                  N, 39,  0, -1},
    {"err_portal_enable",            N, 40,  0, -1},
    {"err_mail_enable",              N, 41,  0, -1},
    {"err_mail_address",             T, 42,  0, 0},
    {"max_bi_file_size",             N, 43,  2, 1024},
    {"net_error_delay",              N, 44,  0, -1},
    {"debug_time",                   N, 45, -1, 1000000},
    {"cli_ndx_mem_pages",            N, 46,  0, 2000000000},
    {"mem_size",                     N, 47,  0, 2000000000},
    {"lock_mem_percent",             N, 48,  0, 100},
    {"cli_mem_size",                 N, 49,  0, 2000000000},
    {"def_name",                     T, 50,  0, 0},
    {"sys_log_1122",                 N, 51,  0, -1},
    {"sysslgmn_mask",                T, 52,  0, 0},
    {"zlg_files",                    N, 53,  3, -1},
    {"long_names",                   N, 54,  0, -1},
    {"win_tmp_1240",                 N, 55,  0, -1},
    {"show_back_png",                N, 56,  0, -1},
    {"max_session_idle_time",        N, 57,  0, -1},
    {"session_dialog_time",          N, 58,  1, -1},
    {"client_www",                   N, 59,  0, -1},
    {"reloading_fml",                N, 60,  0, -1},
    {"reloading_fml_timer",          N, 61,  0, 60},
    {"web_check_buf",                N, 62,  0, 2},
    {"no_check_physical_margin",     N, 63,  0, -1},
    {"web_busy_tmo",                 N, 64,  0, -1},
    {"rm_sysblob_delay",             N, 65,  0, 50000},
    {"log_ndx_tmp",                  N, 66,  0, 2},
    {"sysuser_password_mode",        N, 67,  0, -1},
    {"lang_cut_longer_translations", N, 68,  0, -1},
    {"log_do_time",                  N, 69, -1, 1000000000},
    {"help_version",                 N, 70, -1, 1},
    {"systemd_remove_ipc_check",     N, 71,  0, 1},
};
// clang-format on

constexpr int32_t kRows = static_cast<int32_t>(sizeof kServerKeywords / sizeof kServerKeywords[0]);
static_assert(kRows == 72);

constexpr bool ids_are_positions() {
    for (int32_t i = 0; i < kRows; ++i)
        if (kServerKeywords[i].id != static_cast<uint32_t>(i))
            return false;
    return true;
}
static_assert(ids_are_positions());

} // namespace

int32_t GetZorvaCfgKeyWordsTab(const CfgKeyWord** out) ZORVA_NOEXCEPT {
    if (out)
        *out = kServerKeywords;
    return kRows;
}
