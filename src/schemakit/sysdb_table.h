// The system databases and their name masks, one row per type in table order.
//
//   SK_SYSDB(type, mask, NAME, get, test, test2)
//
// get, test and test2 are Y when the type has its GetDbMask_NAME, TestDbMask_NAME or
// TestDbMask2_NAME function, N when not.  Type 1 (no system database) has no row.
#pragma once

#define SK_SYSDB_TABLE(SK_SYSDB)                                                                   \
    SK_SYSDB(2, "0log????", SYSLOG, Y, Y, Y)                                                       \
    SK_SYSDB(3, "0lh?????", SYSSLG, Y, N, Y)                                                       \
    SK_SYSDB(4, "0l????", SYSSLGMN, Y, N, Y)                                                       \
    SK_SYSDB(5, "0lp?????", SYSSLGTP, Y, N, Y)                                                     \
    SK_SYSDB(6, "0li?????", SYSSLGI, Y, N, Y)                                                      \
    SK_SYSDB(7, "0lb?????", SYSSLGB, Y, N, Y)                                                      \
    SK_SYSDB(8, "0lt?????", SYSSLGT, Y, N, Y)                                                      \
    SK_SYSDB(9, "0l0?????", SYSSLGS0, Y, N, Y)                                                     \
    SK_SYSDB(10, "0l1?????", SYSSLGS1, Y, N, Y)                                                    \
    SK_SYSDB(11, "0l2?????", SYSSLGS2, Y, N, Y)                                                    \
    SK_SYSDB(12, "0l3?????", SYSSLGS3, Y, N, Y)                                                    \
    SK_SYSDB(13, "0l4?????", SYSSLGS4, Y, N, Y)                                                    \
    SK_SYSDB(14, "0l5?????", SYSSLGS5, Y, N, Y)                                                    \
    SK_SYSDB(15, "0ls?????", SYSSLGSM, Y, N, Y)                                                    \
    SK_SYSDB(16, "0lr?????", SYSSLGR, Y, N, Y)                                                     \
    SK_SYSDB(17, "0blob000", SYSBLOB, N, Y, Y)                                                     \
    SK_SYSDB(18, "0mem????", SYSMEMO, Y, Y, Y)                                                     \
    SK_SYSDB(19, "0alert", ALERT, N, N, N)                                                         \
    SK_SYSDB(20, "0usrlog", USRLOG, N, N, N)                                                       \
    SK_SYSDB(21, "0usr", USR, N, N, N)                                                             \
    SK_SYSDB(22, "0usrdat", USRDAT, N, N, N)                                                       \
    SK_SYSDB(23, "0usrhis", USRHIS, N, N, N)                                                       \
    SK_SYSDB(24, "0syswebp", SYSWEBP, N, N, N)                                                     \
    SK_SYSDB(25, "0syswebs", SYSWEBS, N, N, N)                                                     \
    SK_SYSDB(26, "0usrwebs", USRWEBS, N, N, N)                                                     \
    SK_SYSDB(27, "0weba?", WEBA, N, N, N)                                                          \
    SK_SYSDB(28, "1l??????", SYSLOG_v2, Y, Y, Y)                                                   \
    SK_SYSDB(29, "2???????", Tmp, N, Y, Y)                                                         \
    SK_SYSDB(30, "memo", MEMO, Y, Y, Y)                                                            \
    SK_SYSDB(31, "pulpit", PULPIT, N, N, N)                                                        \
    SK_SYSDB(32, "skid_log", SKID_LOG, N, N, N)                                                    \
    SK_SYSDB(33, "0kv?????", KV, N, N, N)                                                          \
    SK_SYSDB(34, "0zwbdef", ZWBDEF, N, N, N)                                                       \
    SK_SYSDB(35, "3???????", TmpSrv, N, Y, Y)
