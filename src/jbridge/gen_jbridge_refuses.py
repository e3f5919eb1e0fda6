#!/usr/bin/env python3
"""Runs the bridge's generator over descriptions with one bad line each and expects every one
refused with its file and line."""

import os
import subprocess
import sys
import tempfile

HEAD = "# header\n[cases]\n"
GOOD = [
    "1 MSG_CONSTS_TYPE MSG_CONSTS_TYPE_get (IIIIIIIIIIII)V fixed 56 · appLimits i32 at 8 (48) \"appLimits bad value\" · i32 at 12 · i32 at 16 · i32 at 20 · i32 at 24 · i32 at 28 · i32 at 32 · i32 at 36 · i32 at 40 · i32 at 44 · i32 at 48 · i32 at 52",
    "1005 MSG_SYSTEM_INITIATED_TYPE MSG_SYSTEM_INITIATED_TYPE_get (Ljava/lang/String;Z)V fixed 26 · SystemName text at 8 · u8 at 20≠0",
]
SI = "1005 MSG_SYSTEM_INITIATED_TYPE MSG_SYSTEM_INITIATED_TYPE_get"
BAD = {
    "a wrong offset": SI + " (Ljava/lang/String;)V fixed 26 · text at 9",
    "a text where the catalogue has a flag": SI + " (Ljava/lang/String;)V fixed 26 · text at 20",
    "a wrong width": SI + " (I)V fixed 26 · u16 at 24",
    "a wrong signature": SI + " (Ljava/lang/String;I)V fixed 26 · text at 8 · u8 at 20≠0",
    "a wrong fixed size": SI + " (Ljava/lang/String;)V fixed 28 · text at 8",
    "a _ret handler on a request":
        "1005 MSG_SYSTEM_INITIATED_TYPE MSG_SYSTEM_INITIATED_TYPE_ret (Ljava/lang/Object;)V fixed 26 · CTX",
    "a variant the catalogue does not have": "1005 MSG_SYSTEM_STARTED_TYPE MSG_SYSTEM_STARTED_TYPE_get ()V fixed 8 · no values",
    "a number the catalogue does not have": "999 MSG_NONE_TYPE MSG_NONE_TYPE_get ()V fixed 8 · no values",
    "a handler named apart from its variant": SI.replace("MSG_SYSTEM_INITIATED_TYPE_get", "MSG_OTHER_TYPE_get") + " ()V fixed 26 · no values",
    "a value set beyond the field's width": SI + " (I)V fixed 26 · Flag u8 at 24 (0..256) \"Flag bad value\"",
    "a checked field without its text": SI + " (I)V fixed 26 · Flag u8 at 24 (0..3)",
    "a handler that returns a value": SI + " ()I fixed 26 · no values",
    "CTX for a _get handler": SI + " (Ljava/lang/Object;)V fixed 26 · CTX",
    "a step that misses the records' members":
        "1602 MSG_PRT_DESC_TYPE MSG_PRT_DESC_TYPE_get ([I)V fixed 1370 · [I i32 at 330[26] step 8",
    "a step shorter than its element":
        "1602 MSG_PRT_DESC_TYPE MSG_PRT_DESC_TYPE_get ([I)V fixed 1370 · [I i32 at 328[26] step 2",
    "texts where the records hold numbers":
        "1602 MSG_PRT_DESC_TYPE MSG_PRT_DESC_TYPE_get ([Ljava/lang/String;)V fixed 1370 · String[] text at 328[2]",
    "a table where the catalogue has a text":
        "1005 MSG_SYSTEM_INITIATED_TYPE MSG_SYSTEM_INITIATED_TYPE_get ([Ljava/lang/String;)V fixed 26 · String[] table at 8 entry 2",
}
# Natives: each bad line after a good one in the section [natives] (line 7).
NGOOD = "1001 MSG_GET_COMPUTER_NAME_RET_TYPE MSG_GET_COMPUTER_NAME_RET_TYPE_put fixed 32 · TerminalType int -> u32 at 8 (0..1) · int -> u32 at 12 · ComputerName String -> text at 16 · UserName String -> text at 18 · TermSysName String -> text at 20 · UserSID String -> text at 22 · zero 24..31"
CN = "1001 MSG_GET_COMPUTER_NAME_RET_TYPE MSG_GET_COMPUTER_NAME_RET_TYPE_put fixed 32 · TerminalType int -> u32 at 8 · int -> u32 at 12 · ComputerName String -> text at 16 · UserName String -> text at 18 · TermSysName String -> text at 20 · UserSID String -> text at 22"
NBAD = {
    "a native of a variant the catalogue lacks": "1112 MSG_MESSABOXNOK_RET_TYPE MSG_MESSABOXNOK_RET_TYPE_put fixed 12 · Ret int -> u32 at 8",
    "a native of a variant the logic sends": "1112 MSG_MESSABOXLOK_TYPE MSG_MESSABOXLOK_TYPE_put fixed 16 · Flags int -> u32 at 8 · Text String -> text at 12 · Title String -> text at 14",
    "a call native on a reply": "1112 MSG_MESSABOXLOK_RET_TYPE MSG_MESSABOXLOK_RET_TYPE_call fixed 12 · Ret int -> u32 at 8",
    "a fixed size other than the catalogue's": "1112 MSG_MESSABOXLOK_RET_TYPE MSG_MESSABOXLOK_RET_TYPE_put fixed 14 · Ret int -> u32 at 8",
    "a target that is no item": "1112 MSG_MESSABOXLOK_RET_TYPE MSG_MESSABOXLOK_RET_TYPE_put fixed 12 · Ret int -> u32 at 9",
    "a target of another width": "1112 MSG_MESSABOXLOK_RET_TYPE MSG_MESSABOXLOK_RET_TYPE_put fixed 12 · Ret int -> u16 at 8",
    "a String where the catalogue has a number": "1112 MSG_MESSABOXLOK_RET_TYPE MSG_MESSABOXLOK_RET_TYPE_put fixed 12 · Ret String -> text at 8",
    "a field no parameter writes": "1110 MSG_EDITTXT_LINE_RET_TYPE MSG_EDITTXT_LINE_RET_TYPE_put fixed 14 · LineTxt String -> text at 12",
    "reserved bytes not marked 0": CN,
    "a 'zero' over a written field": CN + " · zero 20..31",
    "a native twice": NGOOD,
    "a table column at a member the table lacks": "1375 MSG_DND_NAME_RET_TYPE MSG_DND_NAME_RET_TYPE_put fixed 20 · int -> u32 at 8 · Acronym String -> text at 12 · Mask String -> text at 14 · BaseServerId int[] -> table at 16 entry 1 member u8 at 1",
    "a table column named apart from its table": "1375 MSG_DND_NAME_RET_TYPE MSG_DND_NAME_RET_TYPE_put fixed 20 · int -> u32 at 8 · Acronym String -> text at 12 · Mask String -> text at 14 · ServerId int[] -> table at 16 entry 1 member u8 at 0",
    "a table with a column no parameter writes": "1344 MSG_AFTER_CLOSE_WND_TYPE MSG_AFTER_CLOSE_WND_TYPE_put fixed 98 · double -> f64 at 8 · int -> u32 at 16 · int -> u32 at 20 · int -> u32 at 24 · int -> u32 at 28 · int -> u32 at 32 · int -> u32 at 36 · int -> u32 at 40 · int -> u32 at 44 · int -> u32 at 48 · CntxNameId String -> text at 52 · CntxNamePth String -> text at 54 · ColumnMap String -> text at 56 · Columns_ColSize double[] -> table at 58 entry 12 member f64 at 0",
    "a String column at a numeric member": "1375 MSG_DND_NAME_RET_TYPE MSG_DND_NAME_RET_TYPE_put fixed 20 · int -> u32 at 8 · Acronym String -> text at 12 · Mask String -> text at 14 · BaseServerId String[] -> table at 16 entry 1 member text at 0",
    "a byte block where the catalogue has a text": "3603 MSG_DLL_CALLREMOTEPROC_RET_TYPE MSG_DLL_CALLREMOTEPROC_RET_TYPE_put fixed 33 · int -> u32 at 8 · double -> f64 at 12 · StringValue bytes -> block at 20 · byteValue bytes -> block at 22 · int -> u32 at 28 · boolean -> u8 at 32",
    "a window over a table counted by value": "4104 MSG_TRACE_VAR_TREE_ITEM_UPDATE_TYPE MSG_TRACE_VAR_TREE_ITEM_UPDATE_TYPE_call fixed 22 · int -> u32 at 8 · FilterType int -> u32 at 12 (1..4) · Tab int[] -> table at 16 entry 4 member u32 at 0 (count in/out) · ItemName String -> text at 20",
    "a count-in/out table written as a column": "4102 MSG_TRACE_VAR_TREE_GET_SUBITEMS_TYPE MSG_TRACE_VAR_TREE_GET_SUBITEMS_TYPE_call fixed 24 · int -> u32 at 8 · int -> u32 at 12 · FilterType int -> u32 at 16 (1..4) · Tab int[] -> table at 20 entry 4 member u32 at 0",
    "a window of another entry size": "4102 MSG_TRACE_VAR_TREE_GET_SUBITEMS_TYPE MSG_TRACE_VAR_TREE_GET_SUBITEMS_TYPE_call fixed 24 · int -> u32 at 8 · int -> u32 at 12 · FilterType int -> u32 at 16 (1..4) · Tab int[] -> table at 20 entry 2 member u16 at 0 (count in/out)",
    "a byte block named apart from the catalogue's": "3603 MSG_DLL_CALLREMOTEPROC_RET_TYPE MSG_DLL_CALLREMOTEPROC_RET_TYPE_put fixed 33 · int -> u32 at 8 · double -> f64 at 12 · StringValue String -> text at 20 · bytes bytes -> block at 22 · int -> u32 at 28 · boolean -> u8 at 32",
    "a value set on a column of doubles": "2965 MSG_GET_ADD_COLUMNS_PARAM_RET_TYPE MSG_GET_ADD_COLUMNS_PARAM_RET_TYPE_put fixed 12 · AddedColSizes double[] -> table at 8 entry 8 member f64 at 0 (0..1)",
    "header only for a variant with fields": "1112 MSG_MESSABOXLOK_RET_TYPE MSG_MESSABOXLOK_RET_TYPE_put fixed 12 · header only",
}

# Lines that are bad only where they stand: (what, description lines, the line refused).
PLACED = [
    ("lines out of order", [GOOD[1], GOOD[0]], 4),
    ("a case twice", GOOD + [GOOD[1]], 5),
]


def main():
    gen, catalogue = sys.argv[1], sys.argv[2]
    failed = 0
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "jbridge.txt")

        def run(lines, check):
            with open(src, "w", encoding="utf-8") as f:
                f.write(HEAD + "\n".join(lines) + "\n")
            args = [sys.executable, gen] + (["--check"] if check else []) + [src, catalogue, d, d]
            return subprocess.run(args, capture_output=True, text=True)

        # The good description is accepted, so that every refusal below is the bad line's.
        r = run(GOOD, False)
        if r.returncode != 0:
            print("the good description was refused: " + r.stderr)
            return 1
        cases = [(what, GOOD + [line], 5) for what, line in BAD.items()] + PLACED
        cases += [(what, GOOD + ["[natives]", NGOOD, line], 7) for what, line in NBAD.items()]
        r = run(GOOD + ["[natives]", NGOOD, "1112 MSG_MESSABOXLOK_RET_TYPE MSG_MESSABOXLOK_RET_TYPE_put fixed 12 · Ret int -> u32 at 8 (0..7)"], False)
        if r.returncode != 0:
            print("the good natives were refused: " + r.stderr)
            return 1
        for what, lines, lineno in cases:
            r = run(lines, True)
            want = "%s:%d:" % (src, lineno)
            if r.returncode != 2 or want not in r.stderr:
                print("%s: not refused at line %d (status %d): %s" % (what, lineno, r.returncode, r.stderr.strip()))
                failed += 1
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
