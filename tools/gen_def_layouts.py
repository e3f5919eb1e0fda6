#!/usr/bin/env python3
"""Writes the piece table and the file layouts of definition files
(src/schemakit/def_layouts.inc) from their description, tools/data/def_layouts.txt.

The generator refuses a description that breaks a rule the reader relies on:
  * the pieces are 0 to 44, each once, in order;
  * the layouts of each piece cover every version code (all 24-bit codes, also those whose
    digit places hold other characters) exactly once, "default" taking what the others leave;
  * every entry lies within its layout's file size and its element field within the piece's
    element size; a side value's index is below 19;
  * a layout extends one given before it for the same piece, and an entry marked "!" replaces
    an inherited entry for the same element field while an unmarked one may not.

Usage: tools/gen_def_layouts.py [--check] [description] [output]
With --check nothing is written: the exit status is 1 when the output is not what the
description gives.
"""

import os
import re
import sys

from gen_output import emit

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_IN = os.path.join(HERE, "data", "def_layouts.txt")
DEFAULT_OUT = os.path.join(HERE, "..", "src", "schemakit", "def_layouts.inc")

PIECES = 45
TOP = 0xFFFFFF
EXTRAS = 19
OLDEST = ["700", "710", "720", "D10", "E10", "F10", "F11"]
WIDTHS = {"1": ("b1", 1), "2u": ("u2", 2), "2s": ("s2", 2), "4": ("w4", 4), "8": ("b1", 8)}
# Rule: (C++ name, bytes of the element field, file widths allowed)
RULES = {
    "num": ("num", 4, {"1", "2u", "2s", "4"}),
    "byte": ("byte", 1, {"1"}),
    "byte-bit2": ("byte_nobit2", 1, {"1"}),
    "ref": ("ref", 8, {"2u", "2s", "4"}),
    "name": ("name", 9, {"8"}),
    "lname": ("lname", 9, {"8"}),
    "text31": ("text31", 32, {"1"}),
    "short": ("short16", 2, {"1", "2u", "2s"}),
    "extra": ("extra", 0, {"1", "2u", "2s", "4"}),
}
# Constants: (C++ rule, bytes of the element field)
CONSTANTS = {"num": ("const_num", 4), "byte": ("const_byte", 1), "short": ("const_short", 2)}
HOOKS = {"table": "convert_table", "field": "convert_field", "piece6": "convert_6",
         "piece7": "convert_7", "piece9": "convert_9", "piece10": "convert_10",
         "piece11": "convert_11", "piece12": "convert_12", "piece13": "convert_13",
         "piece20": "convert_20", "piece22": "convert_22", "piece23": "convert_23",
         "piece26": "convert_26", "piece31": "convert_31", "piece32": "convert_32",
         "piece35": "convert_35", "piece36": "convert_36", "piece37": "convert_37",
         "piece41": "convert_41", "piece43": "convert_43"}
RELEASES = {"tables": "release_tables", "formnames": "release_formnames",
            "languages": "release_languages"}
ITEMS = {"langtext": "take_language_block"}
KINDS = {"count": "PieceKind::count_only", "records": "PieceKind::records",
         "text": "PieceKind::text_table"}


class Bad(Exception):
    pass


def code(text, where):
    if len(text) != 3:
        raise Bad("%s: %r is not a version code" % (where, text))
    b = text.encode("latin-1")
    return b[0] << 16 | b[1] << 8 | b[2]


def upper(text, where):
    """The end of a range: "O28" included, "<P00" the code below P00."""
    if text.startswith("<"):
        return code(text[1:], where) - 1
    return code(text, where)


def version_set(spec, where):
    """A list of (lo, hi) intervals, or None for default."""
    if spec == "default":
        return None
    out = []
    for part in spec.split(","):
        if part == "oldest":
            out += [(code(c, where), code(c, where)) for c in OLDEST]
        elif part.startswith(">"):
            rest = part[1:]
            if ".." in rest:
                a, b = rest.split("..")
                out.append((code(a, where) + 1, upper(b, where)))
            else:
                out.append((code(rest, where) + 1, TOP))
        elif part.startswith("<"):
            out.append((0, code(part[1:], where) - 1))
        elif ".." in part:
            a, b = part.split("..")
            out.append((code(a, where), upper(b, where) if b else TOP))
        else:
            out.append((code(part, where), code(part, where)))
    for lo, hi in out:
        if lo > hi:
            raise Bad("%s: empty range in %r" % (where, spec))
    return sorted(out)


def merged(intervals):
    out = []
    for lo, hi in sorted(intervals):
        if out and lo <= out[-1][1] + 1:
            out[-1] = (out[-1][0], max(out[-1][1], hi))
        else:
            out.append((lo, hi))
    return out


def complement(intervals):
    out, at = [], 0
    for lo, hi in merged(intervals):
        if lo > at:
            out.append((at, lo - 1))
        at = hi + 1
    if at <= TOP:
        out.append((at, TOP))
    return out


def overlap(a, b):
    for lo, hi in a:
        for lo2, hi2 in b:
            if lo <= hi2 and lo2 <= hi:
                return True
    return False


def parse(path):
    pieces, layouts = [], []
    current = None
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            where = "%s:%d" % (os.path.basename(path), n)
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            words = line.split()
            if words[0] == "piece":
                current = None
                kv, i = {}, 2
                while i < len(words):
                    if words[i] == "count" and i + 1 < len(words) and words[i + 1] in (
                            "two-in", "absent-in"):
                        kv["count"], kv["count_set"] = words[i + 1], words[i + 2]
                        i += 3
                    else:
                        kv[words[i]] = words[i + 1]
                        i += 2
                p = {"n": int(words[1]), "size": int(kv["size"]), "kind": kv["kind"],
                     "where": where, "count": kv["count"], "count_set": None}
                if p["kind"] not in KINDS:
                    raise Bad("%s: unknown kind %s" % (where, p["kind"]))
                if "count_set" in kv:
                    p["count_set"] = version_set(kv["count_set"], where)
                elif p["count"] != "default":
                    raise Bad("%s: unknown count rule %s" % (where, p["count"]))
                p["observe"] = version_set(kv["observe"], where) if "observe" in kv else []
                p["release"] = kv.get("release")
                p["item"] = kv.get("item")
                if p["item"] and p["item"] not in ITEMS:
                    raise Bad("%s: unknown item function %s" % (where, p["item"]))
                if p["release"] and p["release"] not in RELEASES:
                    raise Bad("%s: unknown release %s" % (where, p["release"]))
                pieces.append(p)
            elif words[0] == "layout":
                shift = 0
                if "at" in words:
                    i = words.index("at")
                    shift = int(words[i + 1])
                    del words[i:i + 2]
                kv = dict(zip(words[2::2], words[3::2]))
                current = {"name": words[1], "piece": int(kv["piece"]), "size": int(kv["size"]),
                           "versions": version_set(kv["versions"], where),
                           "extends": kv.get("extends"), "shift": shift, "hook": kv.get("hook"),
                           "range": "range" in words, "entries": [], "where": where}
                if current["hook"] and current["hook"] not in HOOKS:
                    raise Bad("%s: unknown hook %s" % (where, current["hook"]))
                layouts.append(current)
            else:
                if current is None:
                    raise Bad("%s: an entry outside a layout" % where)
                c = re.fullmatch(r"\s*(!?)=(-?\d+|0x[0-9A-Fa-f]+|'.')\s*->\s*(\d+)(?:\s+(\w+))?",
                                 line)
                if c:
                    kind = c.group(4) or "num"
                    if kind not in CONSTANTS:
                        raise Bad("%s: a constant is num, byte or short, not %s" % (where, kind))
                    v = c.group(2)
                    value = ord(v[1]) if v.startswith("'") else int(v, 0)
                    current["entries"].append({"override": c.group(1) == "!", "file": None,
                                               "width": None, "value": value,
                                               "elem": int(c.group(3)), "rule": kind,
                                               "where": where})
                    continue
                m = re.fullmatch(r"\s*(!?)(\d+):(\w+)\s*->\s*(\d+)(?:\s+([\w-]+))?", line)
                if not m:
                    raise Bad("%s: cannot read the entry %r" % (where, line.strip()))
                rule = m.group(5) or "num"
                if rule not in RULES:
                    raise Bad("%s: unknown rule %s" % (where, rule))
                if m.group(3) not in WIDTHS or m.group(3) not in RULES[rule][2]:
                    raise Bad("%s: width %s does not go with %s" % (where, m.group(3), rule))
                current["entries"].append({"override": m.group(1) == "!",
                                           "file": int(m.group(2)), "width": m.group(3),
                                           "elem": int(m.group(4)), "rule": rule,
                                           "value": 0, "where": where})
    return pieces, layouts


def check(pieces, layouts):
    if [p["n"] for p in pieces] != list(range(PIECES)):
        raise Bad("the pieces must be 0 to %d, each once, in order" % (PIECES - 1))
    by_name = {}
    for lay in layouts:
        if lay["name"] in by_name:
            raise Bad("%s: layout %s given twice" % (lay["where"], lay["name"]))
        piece = pieces[lay["piece"]]
        if piece["kind"] != "records":
            raise Bad("%s: piece %d has no records" % (lay["where"], lay["piece"]))
        entries = []
        if lay["extends"]:
            base = by_name.get(lay["extends"])
            if not base or base["piece"] != lay["piece"]:
                raise Bad("%s: %s extends no earlier layout of its piece" %
                          (lay["where"], lay["name"]))
            entries = [dict(e) for e in base["resolved"]]
            for e in entries:
                if e["file"] is not None:
                    e["file"] += lay["shift"]
        key = lambda e: (e["rule"] == "extra", e["elem"])
        for e in lay["entries"]:
            same = [i for i, old in enumerate(entries) if key(old) == key(e)]
            if e["override"]:
                if not same:
                    raise Bad("%s: \"!\" replaces nothing" % e["where"])
                entries[same[0]] = e
            else:
                if same:
                    raise Bad("%s: element %d is set twice (mark a replacement with \"!\")" %
                              (e["where"], e["elem"]))
                entries.append(e)
        for e in entries:
            if e["file"] is None:
                if e["elem"] + CONSTANTS[e["rule"]][1] > piece["size"]:
                    raise Bad("%s: the constant at %d runs past the element size %d" %
                              (e["where"], e["elem"], piece["size"]))
                continue
            width = WIDTHS[e["width"]][1]
            if e["file"] + width > lay["size"]:
                raise Bad("%s: the entry at %d runs past the file size %d of %s" %
                          (e["where"], e["file"], lay["size"], lay["name"]))
            if e["rule"] == "extra":
                if e["elem"] >= EXTRAS:
                    raise Bad("%s: side value %d (at most %d)" % (e["where"], e["elem"], EXTRAS - 1))
            elif e["elem"] + RULES[e["rule"]][1] > piece["size"]:
                raise Bad("%s: the field at %d runs past the element size %d" %
                          (e["where"], e["elem"], piece["size"]))
        if not entries and not lay["hook"] and lay["size"] != piece["size"]:
            raise Bad("%s: bytes taken as they are must be the element size" % lay["where"])
        lay["resolved"] = entries
        by_name[lay["name"]] = lay
    for p in pieces:
        own = [lay for lay in layouts if lay["piece"] == p["n"]]
        if not own:
            continue
        defaults = [lay for lay in own if lay["versions"] is None]
        named = [lay for lay in own if lay["versions"] is not None]
        if len(defaults) > 1:
            raise Bad("piece %d: more than one default layout" % p["n"])
        for i, a in enumerate(named):
            for b in named[i + 1:]:
                if overlap(a["versions"], b["versions"]):
                    raise Bad("piece %d: layouts %s and %s share versions" %
                              (p["n"], a["name"], b["name"]))
        rest = complement([iv for lay in named for iv in lay["versions"]])
        if defaults:
            if not rest:
                raise Bad("piece %d: the default layout %s covers no version" %
                          (p["n"], defaults[0]["name"]))
            defaults[0]["versions"] = rest
        elif rest:
            raise Bad("piece %d: versions %06X to %06X have no layout" %
                      (p["n"], rest[0][0], rest[0][1]))


def condition(intervals):
    parts = []
    for lo, hi in intervals:
        if lo == hi:
            parts.append("v == 0x%06X" % lo)
        elif lo == 0:
            parts.append("v <= 0x%06X" % hi)
        elif hi == TOP:
            parts.append("v >= 0x%06X" % lo)
        else:
            parts.append("(v >= 0x%06X && v <= 0x%06X)" % (lo, hi))
    return " || ".join(parts) if parts else "false"


# How an entry is carried out: (helper or None for a plain copy, bytes of the element it
# writes).  A plain copy moves the file bytes as they are: 4-byte numbers on the little-endian
# hosts the reader runs on, single bytes, 2-byte shorts.
STEP_OF = {
    ("num", "4"): (None, 4), ("num", "1"): ("num8", 4), ("num", "2u"): ("num16u", 4),
    ("num", "2s"): ("num16s", 4), ("byte", "1"): (None, 1), ("byte-bit2", "1"): ("nobit2", 1),
    ("ref", "4"): ("ref32", 8), ("ref", "2u"): ("ref16u", 8), ("ref", "2s"): ("ref16s", 8),
    ("name", "8"): ("name", 9), ("lname", "8"): ("lname", 9), ("text31", "1"): ("text31", 31),
    ("short", "1"): ("short8", 2), ("short", "2u"): (None, 2), ("short", "2s"): (None, 2),
}
EXTRA_OF = {"1": "extra8", "2u": "extra16u", "2s": "extra16s", "4": "extra32"}


def compile_steps(lay):
    """The layout's entries as steps in the order they apply.  A plain copy joins an earlier
    one whose file and element bytes it continues (either way round), and a constant an
    earlier constant it borders, when no step between them writes the bytes it writes: the
    result stays that of the entries one by one, whatever the element held before."""
    steps = []
    for e in lay["resolved"]:
        if e["file"] is None:
            n = CONSTANTS[e["rule"]][1]
            data = (e["value"] & ((1 << 8 * n) - 1)).to_bytes(n, "little")
            steps.append({"kind": "const", "elem": e["elem"], "len": n, "data": data})
        elif e["rule"] == "extra":
            steps.append({"kind": EXTRA_OF[e["width"]], "file": e["file"], "index": e["elem"],
                          "len": 0, "elem": 0})
        else:
            helper, n = STEP_OF[(e["rule"], e["width"])]
            steps.append({"kind": helper or "copy", "file": e["file"], "elem": e["elem"],
                          "len": n})
    out = []
    for s in steps:
        lo, hi = s["elem"], s["elem"] + s["len"]
        joined = False
        if s["kind"] in ("copy", "const"):
            for i in range(len(out) - 1, -1, -1):
                p = out[i]
                between = out[i + 1:]
                if any(b["len"] and b["elem"] < hi and lo < b["elem"] + b["len"]
                       for b in between):
                    break
                if p["kind"] != s["kind"]:
                    continue
                if s["kind"] == "copy":
                    after = p["file"] + p["len"] == s["file"] and p["elem"] + p["len"] == lo
                    before = s["file"] + s["len"] == p["file"] and hi == p["elem"]
                else:
                    after, before = p["elem"] + p["len"] == lo, hi == p["elem"]
                if after:
                    if s["kind"] == "const":
                        p["data"] += s["data"]
                    p["len"] += s["len"]
                    joined = True
                elif before:
                    if s["kind"] == "const":
                        p["data"] = s["data"] + p["data"]
                    else:
                        p["file"] = s["file"]
                    p["elem"], p["len"] = lo, p["len"] + s["len"]
                    joined = True
                if joined:
                    break
        if not joined:
            out.append(dict(s))
    return out


def render_apply(lay, ident):
    steps = compile_steps(lay)
    uses_x = any(s["kind"].startswith("extra") for s in steps)
    out = ["void apply_%s([[maybe_unused]] const std::uint8_t* f, [[maybe_unused]] std::uint8_t* e,"
           % ident,
           "             [[maybe_unused]] std::int32_t* x) {" if uses_x else
           "             std::int32_t*) {"]
    for s in steps:
        k = s["kind"]
        if k == "copy":
            out.append("    std::memcpy(e + %d, f + %d, %d);" % (s["elem"], s["file"], s["len"]))
        elif k == "const":
            text = "".join("\\x%02x" % b for b in s["data"])
            out.append("    std::memcpy(e + %d, \"%s\", %d);" % (s["elem"], text, s["len"]))
        elif k.startswith("extra"):
            out.append("    x[%d] = %s(f + %d);" % (s["index"], k, s["file"]))
        elif k == "text31":
            out.append("    text31(e + %d, f + %d, %d);" % (s["elem"], s["file"],
                                                         lay["size"] - s["file"]))
        else:
            out.append("    %s(e + %d, f + %d);" % (k, s["elem"], s["file"]))
    out.append("}")
    return out


def render(pieces, layouts):
    out = ["// Generated by tools/gen_def_layouts.py from tools/data/def_layouts.txt: do not edit.",
           ""]
    for lay in layouts:
        ident = lay["name"].replace("-", "_")
        if lay["resolved"]:
            out.append("constexpr Entry kEntries_%s[] = {" % ident)
            for e in lay["resolved"]:
                if e["file"] is None:
                    out.append("    {0, Width::b1, Rule::%s, %d, %d}," %
                               (CONSTANTS[e["rule"]][0], e["elem"], e["value"]))
                else:
                    out.append("    {%d, Width::%s, Rule::%s, %d, 0}," %
                               (e["file"], WIDTHS[e["width"]][0], RULES[e["rule"]][0], e["elem"]))
            out.append("};")
            entries, count = "kEntries_%s" % ident, "%d" % len(lay["resolved"])
        else:
            entries, count = "nullptr", "0"
        # A hook always has compiled entries to run, if none.
        if lay["resolved"] or lay["hook"]:
            out += render_apply(lay, ident)
            apply = "apply_%s" % ident
        else:
            apply = "nullptr"
        # The hooks are templates over the compiled entries, so that they run them inline.
        if lay["hook"]:
            hook = "%s<%s>" % (HOOKS[lay["hook"]], apply)
        else:
            hook = "convert_plain<%s>" % apply if lay["resolved"] else "nullptr"
        out.append("const Layout kLayout_%s{\"%s\", %d, %s, %s, %s, %s, %s};" %
                   (ident, lay["name"], lay["size"], hook, entries, count,
                    "true" if lay["range"] else "false", apply))
        out.append("")
    for p in pieces:
        n = p["n"]
        own = [lay for lay in layouts if lay["piece"] == n]
        if own:
            out.append("const Layout* layout_%d(Version v) {" % n)
            for lay in own:
                out.append("    if (%s)" % condition(lay["versions"]))
                out.append("        return &kLayout_%s;" % lay["name"].replace("-", "_"))
            out.append("    return nullptr;")
            out.append("}")
        out.append("int count_width_%d(Version v) {" % n)
        if p["count"] == "default":
            out.append("    return %s ? 2 : 4;" % condition(
                merged([(code(c, ""), code(c, "")) for c in OLDEST])))
        elif p["count"] == "two-in":
            out.append("    return %s ? 2 : 4;" % condition(merged(p["count_set"])))
        else:
            out.append("    return %s ? 0 : 4;" % condition(merged(p["count_set"])))
        out.append("}")
        if p["observe"]:
            out.append("bool observed_%d(Version v) { return %s; }" %
                       (n, condition(merged(p["observe"]))))
        out.append("")
    out.append("const Layout* const kLayouts[%d] = {" % len(layouts))
    for lay in layouts:
        out.append("    &kLayout_%s," % lay["name"].replace("-", "_"))
    out.append("};")
    out.append("")
    out.append("const Piece kPieces[%d] = {" % PIECES)
    for p in pieces:
        n = p["n"]
        own = any(lay["piece"] == n for lay in layouts)
        out.append("    {%d, %s, count_width_%d, %s, %s, %s, %s}," %
                   (p["size"], KINDS[p["kind"]], n, "layout_%d" % n if own else "nullptr",
                    "observed_%d" % n if p["observe"] else "nullptr",
                    RELEASES[p["release"]] if p["release"] else "nullptr",
                    ITEMS[p["item"]] if p.get("item") else "nullptr"))
    out.append("};")
    return "\n".join(out) + "\n"


def main(argv):
    check_only = "--check" in argv
    args = [a for a in argv if a != "--check"]
    src = args[0] if args else DEFAULT_IN
    dst = args[1] if len(args) > 1 else DEFAULT_OUT
    try:
        pieces, layouts = parse(src)
        check(pieces, layouts)
    except (Bad, KeyError, ValueError, IndexError) as e:
        print("%s: %s" % (src, e), file=sys.stderr)
        return 2
    text = render(pieces, layouts)
    return emit(text, src, dst, check_only)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
