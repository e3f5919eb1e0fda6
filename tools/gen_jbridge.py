#!/usr/bin/env python3
"""Writes the Java terminal bridge's dispatcher tables (src/jbridge/dispatch_cases.inc) and the
Java terminal's recording queue class for tests
(testing/jterm/java/pl/kestrovane/zorvalib/AbstractZorvaQueue.java) from the description of
every received case, section "cases" of tools/data/jbridge.txt.

The description holds one case a line (its header explains the grammar).  Each case is checked
against the message catalogue's description (tools/data/msgcat.txt), and the generator refuses
a description that breaks a rule, naming the file and the line:
  * the number and the variant exist in the catalogue, and the row's fixed part is the
    catalogue's fixed size of that variant;
  * every offset names an item of that variant of a compatible width and kind: a scalar of the
    same width (a one-byte field for "!= 0"), a text at a text slot, a table at a table slot with
    the catalogue's entry size and its members at the catalogue's member offsets, a fixed
    array at an array field (or a run of scalars, or with a step one member of each record of
    a fixed array of records) of that many elements;
  * the stated JNI signature is the one the arguments give (CTX first and only for a _ret
    handler), and every handler returns V;
  * a _ret handler only for a reply variant, the handler named after its variant, no handler
    twice, one case per number and the lines in ascending number order;
  * every value of a rule fits its field's width and signedness, and a checked field has its
    failure text.

Section "natives" (the outgoing natives) is checked likewise (a table column of ints may end in
a value set, each element checked as it is copied; descriptions without one read as before):
every parameter's target is an item of the variant of that width and kind (a scalar, a text, a sized text for a partial text,
a sized byte item for a byte block, a fixed array for an int[K] or long[K], a table member of
the catalogue's entry size for a column, the one member of a count-in/out table for a window),
every item is written once, reserved bytes are marked.

Usage: tools/gen_jbridge.py [--check] [description] [catalogue] [C++ folder] [Java folder]
With --check nothing is written: the exit status is 1 when a committed output is not what the
description gives.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_msgcat  # noqa: E402  (the catalogue's own reader of its description)
import gen_output  # noqa: E402
from gen_msgcat import Bad  # noqa: E402

DEFAULT_IN = os.path.join(HERE, "data", "jbridge.txt")
DEFAULT_CATALOGUE = os.path.join(HERE, "data", "msgcat.txt")
DEFAULT_CPP = os.path.join(HERE, "..", "src", "jbridge")
DEFAULT_JAVA = os.path.join(HERE, "..", "testing", "jterm", "java", "pl", "kestrovane", "zorvalib")

NAME = r"[A-Za-z_][A-Za-z0-9_]*"
SCALAR_TYPES = ("u8", "i8", "u16", "i16", "u32", "i32", "i64", "f64")
WIDTH = {"u8": 1, "i8": 1, "u16": 2, "i16": 2, "u32": 4, "i32": 4, "i64": 8, "f64": 8}
# The catalogue's scalar types by width (bool is a byte).
CAT_WIDTH = {"bool": 1, "u8": 1, "i8": 1, "u16": 2, "i16": 2, "u32": 4, "i32": 4, "i64": 8, "f64": 8}
ARRAYS = {"[I": "I", "[J": "J", "[D": "D", "[B": "B", "[Z": "Z"}
NONZERO = "≠0"


class Arg:
    def __init__(self, kind, **kw):
        self.kind = kind  # ctx scalar text strings table fixed texts
        self.name = ""
        self.type = None  # scalar type of the field or member
        self.at = 0
        self.nonzero = False
        self.array = None  # [I [J [D [B [Z for tables and fixed arrays
        self.entry = 0
        self.member = 0
        self.count = 0
        self.rule = None
        self.fail = None
        self.__dict__.update(kw)

    def java(self):
        """The argument's JNI type."""
        if self.kind == "ctx":
            return "Ljava/lang/Object;"
        if self.kind == "text":
            return "Ljava/lang/String;"
        if self.kind in ("strings", "texts"):
            return "[Ljava/lang/String;"
        if self.kind in ("table", "fixed"):
            return self.array
        if self.nonzero:
            return "Z"
        return {"i64": "J", "f64": "D"}.get(self.type, "I")


class Case:
    def __init__(self, number, variant, handler, signature, fixed, args, lineno):
        self.number, self.variant, self.handler = number, variant, handler
        self.signature, self.fixed, self.args, self.lineno = signature, fixed, args, lineno
        self.ret = handler.endswith("_ret")
        self.method = -1


def parse_value_check(rest, typ, indexed):
    """The optional ' (rule) "text"' after a field; (rule, text) or (None, None)."""
    rest = rest.strip()
    if not rest:
        return None, None
    m = re.fullmatch(r'(\(.*\)) "([^"]+)"', rest)
    if not m:
        raise Bad('a checked field ends in (rule) "failure text": %r' % rest)
    if typ == "f64":
        raise Bad("a rule on an f64")
    rule = gen_msgcat.parse_rule(m.group(1), typ)
    text = m.group(2)
    if indexed != ("%d" in text):
        raise Bad("the failure text %r %s the index (%%d)" % (text, "lacks" if indexed else "must not carry"))
    return rule, text


def parse_arg(text):
    text = text.strip()
    if text == "CTX":
        return Arg("ctx")
    types = "|".join(SCALAR_TYPES)
    name = ""
    m = re.match(r"(%s) (.*)$" % NAME, text)
    # A field may be named "text" ("text [I table at ..."); "text at N" is a text without a name.
    if m and m.group(1) not in SCALAR_TYPES and m.group(1) != "String" and \
            not (m.group(1) == "text" and m.group(2).startswith("at ")):
        name, text = m.group(1), m.group(2)
    m = re.fullmatch(r"text at ([0-9]+)", text)
    if m:
        return Arg("text", name=name, at=int(m.group(1)))
    m = re.fullmatch(r"String\[\] table at ([0-9]+) entry ([0-9]+)", text)
    if m:
        return Arg("strings", name=name, at=int(m.group(1)), entry=int(m.group(2)))
    m = re.fullmatch(r"String\[\] text at ([0-9]+)\[([0-9]+)\]", text)
    if m:
        return Arg("texts", name=name, at=int(m.group(1)), count=int(m.group(2)))
    m = re.fullmatch(r"(\[[IJDBZ]) table at ([0-9]+) entry ([0-9]+) member (%s) at ([0-9]+)(%s)?(.*)"
                     % (types, NONZERO), text)
    if m:
        a = Arg("table", name=name, array=m.group(1), at=int(m.group(2)), entry=int(m.group(3)),
                type=m.group(4), member=int(m.group(5)), nonzero=bool(m.group(6)))
        a.rule, a.fail = parse_value_check(m.group(7), a.type, True)
        return a
    m = re.fullmatch(r"(\[[IJDBZ]) (%s) at ([0-9]+)\[([0-9]+)\]( step [0-9]+)?(%s)?(.*)" % (types, NONZERO), text)
    if m:
        # "step S": element k at N + S*k (one member of an array of records), else N + width*k.
        a = Arg("fixed", name=name, array=m.group(1), type=m.group(2), at=int(m.group(3)),
                count=int(m.group(4)), nonzero=bool(m.group(6)),
                entry=int(m.group(5)[6:]) if m.group(5) else 0)
        if m.group(5) and a.entry < WIDTH[a.type]:
            raise Bad("a step shorter than the element")
        a.rule, a.fail = parse_value_check(m.group(7), a.type, True)
        return a
    m = re.fullmatch(r"(%s) at ([0-9]+)(%s)?(.*)" % (types, NONZERO), text)
    if m:
        a = Arg("scalar", name=name, type=m.group(1), at=int(m.group(2)), nonzero=bool(m.group(3)))
        a.rule, a.fail = parse_value_check(m.group(4), a.type, False)
        return a
    raise Bad("bad argument %r" % text)


def element_java(a):
    """The array element kind a member or element gives: B takes a byte, Z a byte != 0, I any
    integer up to 32 bits, J 64 bits, D an f64."""
    code = a.array[1]
    if code == "Z" and not (a.nonzero and WIDTH[a.type] == 1):
        raise Bad("a [Z element is a byte tested != 0")
    if code != "Z" and a.nonzero:
        raise Bad("!= 0 gives a boolean: use [Z")
    if code == "B" and WIDTH[a.type] != 1:
        raise Bad("a [B element is a byte")
    if code == "I" and (WIDTH[a.type] > 4):
        raise Bad("an [I element is at most 32 bits")
    if code == "J" and a.type != "i64":
        raise Bad("a [J element is an i64")
    if code == "D" and a.type != "f64":
        raise Bad("a [D element is an f64")


def check_against_catalogue(c, v):
    if c.fixed != v.fixed:
        raise Bad("fixed %d, the catalogue's %s is %d" % (c.fixed, c.variant, v.fixed))
    scalars = {}
    for it in v.items:
        if it.kind == "scalar":
            scalars[it.off] = it
        elif it.kind == "array":
            for k in range(it.n):
                scalars[it.off + k * CAT_WIDTH[it.type]] = it
        elif it.kind == "records":  # each record's scalar members
            for k in range(it.n):
                for col in it.cols:
                    if col.type != "str":
                        scalars[it.off + k * it.entry + col.off] = gen_msgcat.Item("scalar", type=col.type)
    by_off = {it.off: it for it in v.items}
    # Text slots: the texts, and the text members of fixed arrays of records.
    texts = {it.off for it in v.items if it.kind == "str"}
    for it in v.items:
        if it.kind == "records":
            texts.update(it.off + k * it.entry + col.off for k in range(it.n) for col in it.cols
                         if col.type == "str")

    def scalar_at(at, typ, what):
        it = scalars.get(at)
        if it is None or CAT_WIDTH[it.type] != WIDTH[typ] or (typ == "f64") != (it.type == "f64"):
            raise Bad("%s: %s at %d is no %d-byte field of %s" % (what, typ, at, WIDTH[typ], c.variant))
        return it

    for i, a in enumerate(c.args):
        what = a.name or "argument %d" % (i + 1)
        if a.kind == "ctx":
            continue
        if a.kind == "scalar":
            if a.nonzero and WIDTH[a.type] != 1:
                raise Bad("%s: only a byte is tested != 0" % what)
            scalar_at(a.at, a.type, what)
        elif a.kind == "text":
            it = by_off.get(a.at)
            if it is None or it.kind not in ("str", "text"):  # a sized text is a text on the wire
                raise Bad("%s: no text slot at %d in %s" % (what, a.at, c.variant))
        elif a.kind == "texts":
            for k in range(a.count):
                if a.at + 2 * k not in texts:
                    raise Bad("%s: no text slot at %d in %s" % (what, a.at + 2 * k, c.variant))
        elif a.kind in ("strings", "table"):
            it = by_off.get(a.at)
            if it is None or it.kind not in ("tab", "bytes"):
                raise Bad("%s: no table slot at %d in %s" % (what, a.at, c.variant))
            entry = 1 if it.kind == "bytes" else it.entry
            if a.entry != entry:
                raise Bad("%s: entry %d, the catalogue's table at %d has %d" % (what, a.entry, a.at, entry))
            cols = [gen_msgcat.Column("u8", "", 0, None)] if it.kind == "bytes" else it.cols
            if a.kind == "strings":
                if not any(col.type == "str" and col.off == 0 for col in cols) or a.entry != 2:
                    raise Bad("%s: the table at %d is no table of texts" % (what, a.at))
            else:
                element_java(a)
                col = next((col for col in cols if col.off == a.member), None)
                if col is None or col.type == "str" or CAT_WIDTH[col.type] != WIDTH[a.type]:
                    raise Bad("%s: member %s at %d is no member of the table at %d"
                              % (what, a.type, a.member, a.at))
        elif a.kind == "fixed":
            element_java(a)
            for k in range(a.count):
                scalar_at(a.at + k * (a.entry or WIDTH[a.type]), a.type, "%s[%d]" % (what, k))


def check_case(c):
    if not re.fullmatch(r"MSG_[A-Z0-9_]+_TYPE", c.variant):
        raise Bad("a variant is named MSG_<NAME>_TYPE or MSG_<NAME>_RET_TYPE")
    if c.handler not in (c.variant + "_get", c.variant + "_ret"):
        raise Bad("the handler of %s is %s_get or %s_ret" % (c.variant, c.variant, c.variant))
    if c.ret and not c.variant.endswith("_RET_TYPE"):
        raise Bad("a _ret handler for the request %s" % c.variant)
    ctx = [i for i, a in enumerate(c.args) if a.kind == "ctx"]
    if c.ret and ctx != [0]:
        raise Bad("a _ret handler takes CTX first, once")
    if not c.ret and ctx:
        raise Bad("CTX is the first argument of a _ret handler only")
    derived = "(" + "".join(a.java() for a in c.args) + ")V"
    if not c.signature.endswith("V"):
        raise Bad("a handler returns V")
    if c.signature != derived:
        raise Bad("signature %s, the arguments give %s" % (c.signature, derived))


def parse(path, catalogue):
    variants = {v.name: v for v in gen_msgcat.parse(catalogue)}
    numbers = {v.number for v in variants.values()}
    cases = []
    natives = []
    section = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for lineno, line in enumerate(lines, 1):
        if not line.strip() or line.startswith("#"):
            continue
        try:
            m = re.fullmatch(r"\[([a-z]+)\]", line.strip())
            if m:
                section = m.group(1)
                if section not in ("cases", "natives"):
                    raise Bad("unknown section [%s]" % section)
                continue
            if section == "natives":
                n = parse_native(line, variants)
                if natives and n.number < natives[-1].number:
                    raise Bad("not in ascending number order")
                if any(p.native == n.native for p in natives):
                    raise Bad("native %s twice" % n.native)
                natives.append(n)
                continue
            if section != "cases":
                raise Bad("a case outside the section [cases]")
            parts = line.split(" · ")
            m = re.fullmatch(r"([0-9]+) (MSG_[A-Z0-9_]+) (%s) (\(\S*\)\S+) fixed ([0-9]+)" % NAME, parts[0])
            if not m:
                raise Bad("a line begins: number, variant, handler, signature, fixed N")
            args = [] if parts[1:] == ["no values"] else [parse_arg(p) for p in parts[1:]]
            if parts[1:] != ["no values"] and not args:
                raise Bad("no arguments: write 'no values'")
            c = Case(int(m.group(1)), m.group(2), m.group(3), m.group(4), int(m.group(5)), args, lineno)
            check_case(c)
            v = variants.get(c.variant)
            if c.number not in numbers:
                raise Bad("number %d is not in the catalogue" % c.number)
            if v is None or v.number != c.number:
                raise Bad("the catalogue has no variant %s of number %d" % (c.variant, c.number))
            check_against_catalogue(c, v)
            if cases and c.number <= cases[-1].number:
                raise Bad("not in ascending number order, one case a number")
            if any(p.handler == c.handler for p in cases):
                raise Bad("handler %s twice" % c.handler)
            cases.append(c)
        except Bad as e:
            raise Bad("%s:%d: %s" % (path, lineno, e))
    # The method-id order: every _ret handler, then every _get handler, each by number.
    order = [c for c in cases if c.ret] + [c for c in cases if not c.ret]
    for i, c in enumerate(order):
        c.method = i
    return cases, order, natives


# ---------------------------------------------------------------------------------------------
# Outputs

GEN = "Generated by tools/gen_jbridge.py from tools/data/jbridge.txt; do not edit."
KIND_C = {"ctx": "kContext", "scalar": "kScalar", "text": "kText", "strings": "kStringTable",
          "texts": "kTextArray", "table": "kTable", "fixed": "kFixedArray"}
TYPE_C = {"u8": "kU8", "i8": "kI8", "u16": "kU16", "i16": "kI16", "u32": "kU32", "i32": "kI32",
          "i64": "kI64", "f64": "kF64", None: "kU8"}
ARRAY_C = {None: "kNoArray", "[I": "kIntArray", "[J": "kLongArray", "[D": "kDoubleArray",
           "[B": "kByteArray", "[Z": "kBooleanArray"}


def local_refs(c):
    """The local references a case holds at once: its Strings and arrays, the class of a String
    array, one element text, and the exception it records."""
    n = 0
    for a in c.args:
        if a.kind in ("text", "table", "fixed"):
            n += 1
        elif a.kind in ("strings", "texts"):
            n += 3
    return n + 2


def gen_cpp(cases, order):
    ranges, rules, args = [], [], []
    rule_index = {}

    def rule_ref(rule):
        if rule is None:
            return -1
        key = rule.key()
        if key not in rule_index:
            rule_index[key] = len(rules)
            kind = {"ranges": "kRanges", "mask": "kMask", "noneof": "kNoneOf"}[rule.kind]
            rules.append("    {ValueRule::%s, %d, %d, 0x%XULL}," % (kind, len(ranges), len(rule.ranges), rule.mask))
            for lo, hi in rule.ranges:
                ranges.append("    {%dLL, %dLL}," % (lo, hi))
        return rule_index[key]

    case_rows = []
    for c in cases:
        first = len(args)
        for a in c.args:
            fail = '"%s"' % a.fail if a.fail else "nullptr"
            args.append("    {ArgKind::%s, Scalar::%s, JavaArray::%s, %s, %d, %d, %d, %d, %d, %s}, // %s"
                        % (KIND_C[a.kind], TYPE_C[a.type], ARRAY_C[a.array], "true" if a.nonzero else "false",
                           a.at, a.entry, a.member, a.count, rule_ref(a.rule), fail, a.name or c.variant))
        case_rows.append('    {%d, %d, %d, %s, "%s", %d, %d, %d},'
                         % (c.number, c.fixed, c.method, "true" if c.ret else "false", c.variant, first,
                            len(c.args), local_refs(c)))
    out = ["// " + GEN, "// The cases of DispatchMessageToJava (dispatch.h), sorted by number, and the handler",
           "// methods in the order of JavaMethodIdTable.", "",
           "inline constexpr ValueRange kDispatchRanges[] = {"] + ranges + ["    {0, 0}, // end", "};",
           "inline constexpr ValueRule kDispatchRules[] = {"] + rules + ["    {ValueRule::kRanges, 0, 0, 0}, // end", "};",
           "inline constexpr DispatchArg kDispatchArgs[] = {"] + args + [
           "    {ArgKind::kContext, Scalar::kU8, JavaArray::kNoArray, false, 0, 0, 0, 0, -1, nullptr}, // end",
           "};", "inline constexpr DispatchCase kDispatchCases[] = {"] + case_rows + ["};",
           "inline constexpr HandlerMethod kHandlerMethods[] = {"]
    for c in order:
        out.append('    {"%s", "%s"},' % (c.handler, c.signature))
    out += ["};", "inline constexpr std::size_t kHandlerMethodCount = %d;" % len(order), ""]
    return "\n".join(out)


JAVA_TYPE = {"I": "int", "J": "long", "D": "double", "Z": "boolean", "B": "byte",
             "Ljava/lang/String;": "String", "Ljava/lang/Object;": "Object",
             "[Ljava/lang/String;": "String[]", "[I": "int[]", "[J": "long[]", "[D": "double[]",
             "[B": "byte[]", "[Z": "boolean[]"}


def gen_java(order, natives):
    out = ["// " + GEN, "package pl.kestrovane.zorvalib;", "",
           "/**",
           " * The Java terminal's queue base class as the tests see it: one handler method for each",
           " * received case, recording its name and every argument (arrays element by element) in",
           " * TestLog.",
           " */",
           "public abstract class AbstractZorvaQueue {"]
    for c in sorted(order, key=lambda c: c.number):
        params, values = [], []
        for i, a in enumerate(c.args):
            t = JAVA_TYPE[a.java()]
            n = a.name if a.name and a.kind != "ctx" else ("ctx" if a.kind == "ctx" else "a%d" % i)
            if any(p.endswith(" " + n) for p in params):
                n = "%s%d" % (n, i)
            params.append("%s %s" % (t, n))
            values.append("TestLog.array(%s)" % n if t.endswith("[]") else n)
        out.append("    public void %s(%s) {" % (c.handler, ", ".join(params)))
        out.append('        TestLog.add("%s"%s);' % (c.handler, "".join(", " + v for v in values)))
        out.append("    }")
        out.append("")
    out.append("    // The natives of libwirelink.so that build a message and queue it (_put) or make a")
    out.append("    // synchronous call with it (_call).")
    for n in natives:
        out.append("    public native void %s(%s);" % (n.native, ", ".join(n.java_params())))
    out += ["}", ""]
    return "\n".join(out)

# ---------------------------------------------------------------------------------------------
# Section "natives": the natives that build an outgoing message.

JNI_KIND = {"int": ("jint", "I", "int"), "boolean": ("jboolean", "Z", "boolean"),
            "double": ("jdouble", "D", "double"), "long": ("jlong", "J", "long"),
            "String": ("jstring", "Ljava/lang/String;", "String"),
            "inout": ("jintArray", "[I", "int[]"), "partial": ("jstring", "Ljava/lang/String;", "String"),
            "int[]": ("jintArray", "[I", "int[]"), "double[]": ("jdoubleArray", "[D", "double[]"),
            "long[]": ("jlongArray", "[J", "long[]"), "boolean[]": ("jbooleanArray", "[Z", "boolean[]"),
            "String[]": ("jobjectArray", "[Ljava/lang/String;", "String[]"),
            "blocklen": ("jintArray", "[I", "int[]"), "blockoff": ("jint", "I", "int"),
            "block": ("jbyteArray", "[B", "byte[]"),
            "windowlen": ("jintArray", "[I", "int[]"), "windowoff": ("jint", "I", "int"),
            "window": ("jintArray", "[I", "int[]"),
            "int[n]": ("jintArray", "[I", "int[]"), "long[n]": ("jlongArray", "[J", "long[]")}
# A table column: one Java array per column of a table field.
COLUMN_KINDS = ("int[]", "double[]", "long[]", "boolean[]", "String[]")
# The fields a Java kind may fill: its widths, and for each whether an f64 is meant.
KIND_TYPES = {"int": ("u8", "i8", "u16", "i16", "u32", "i32"), "boolean": ("u8",),
              "double": ("f64",), "long": ("i64",)}
PUT_MASK, CALL_MASK = 0x0D84, 0x0C84


class Param:
    def __init__(self, kind, name, type, at, rule, entry=0, member=0):
        self.kind, self.name, self.type, self.at, self.rule = kind, name, type, at, rule
        self.entry, self.member = entry, member  # a table column: the entry size, its member
        self.item = -1  # the index of the catalogue's item it fills


class Native:
    def __init__(self, number, variant, native, fixed, params, zeros, base, lineno):
        self.number, self.variant, self.native, self.fixed = number, variant, native, fixed
        self.params, self.zeros, self.base, self.lineno = params, zeros, base, lineno
        self.call = native.endswith("_call")
        # The fill order: the catalogue's field order, the count-in/out item (a partial text, a byte
        # block, a window) last; a partial text's pInOutLen_ array is taken with its text; a
        # table's columns in the order of their members (numbers and texts where their members
        # stand).
        self.fill = sorted((i for i in range(len(params))
                            if params[i].kind not in ("inout", "blocklen", "blockoff", "windowlen", "windowoff")),
                           key=lambda i: (params[i].kind in ("partial", "block", "window"), params[i].item,
                                          params[i].member if params[i].kind in COLUMN_KINDS else 0))

    def jni_name(self):
        return "Java_pl_kestrovane_zorvalib_AbstractZorvaQueue_" + self.native.replace("_", "_1")

    def names(self):
        out = []
        for i, p in enumerate(self.params):
            n = ("pInOutLen_" + p.name) if p.kind in ("inout", "blocklen", "windowlen") else \
                ("offset_" + p.name) if p.kind in ("blockoff", "windowoff") else (p.name or "a%d" % i)
            if n in out or n in ("env", "self", "pContext", "pMessageFlags"):
                n = "%s%d" % (n, i)
            out.append(n)
        return out

    def java_params(self):
        out = ["Object pContext"] if self.call else []
        out.append("int pMessageFlags")
        out += ["%s %s" % (JNI_KIND[p.kind][2], n) for p, n in zip(self.params, self.names())]
        return out

    def c_params(self):
        out = ["JNIEnv* env", "jobject self"] + (["jobject pContext"] if self.call else [])
        out.append("jint pMessageFlags")
        out += ["%s %s" % (JNI_KIND[p.kind][0], n) for p, n in zip(self.params, self.names())]
        return out


def parse_param(text):
    m = re.fullmatch(r"(%s) String -> partial text at ([0-9]+)" % NAME, text.strip())
    if m:
        # Two Java parameters: int[2] pInOutLen_X, then String X.
        at = int(m.group(2))
        return [Param("inout", m.group(1), None, at, None), Param("partial", m.group(1), None, at, None)]
    m = re.fullmatch(r"(%s) (int|long)\[([0-9]+)\] -> (%s) at ([0-9]+)\[([0-9]+)\]" % (NAME, "|".join(SCALAR_TYPES)),
                     text.strip())
    if m:
        # A fixed array: n elements into n consecutive fields.
        kind, n, typ = m.group(2) + "[n]", int(m.group(3)), m.group(4)
        if int(m.group(6)) != n:
            raise Bad("a %s[%d] fills %d fields" % (m.group(2), n, n))
        if typ not in KIND_TYPES[m.group(2)]:
            raise Bad("a %s[] does not fill a %s" % (m.group(2), typ))
        return [Param(kind, m.group(1), typ, int(m.group(5)), None, n)]
    m = re.fullmatch(r"(%s) bytes -> block at ([0-9]+)" % NAME, text.strip())
    if m:
        # Three Java parameters: int[1] pInOutLen_X, int offset, byte[] X.
        at = int(m.group(2))
        return [Param("blocklen", m.group(1), None, at, None), Param("blockoff", m.group(1), None, at, None),
                Param("block", m.group(1), None, at, None)]
    m = re.fullmatch(r"(%s) int\[\] -> table at ([0-9]+) entry ([0-9]+) member (%s) at ([0-9]+) \(count in/out\)"
                     % (NAME, "|".join(SCALAR_TYPES)), text.strip())
    if m:
        # A window of an int array as the count-in/out table of its variant: three Java
        # parameters, int[1] pInOutLen_X, int offset, int[] X.
        typ = m.group(4)
        if typ not in KIND_TYPES["int"]:
            raise Bad("an int[] window does not fill a %s member" % typ)
        at, entry, member = int(m.group(2)), int(m.group(3)), int(m.group(5))
        return [Param("windowlen", m.group(1), None, at, None), Param("windowoff", m.group(1), None, at, None),
                Param("window", m.group(1), typ, at, None, entry, member)]
    m = re.fullmatch(r"(%s) (int|double|long|boolean|String)\[\] -> table at ([0-9]+) entry ([0-9]+) member (text|%s) at ([0-9]+)(.*)"
                     % (NAME, "|".join(SCALAR_TYPES)), text.strip())
    if m:
        kind, member_type = m.group(2) + "[]", m.group(5)
        if (kind == "String[]") != (member_type == "text"):
            raise Bad("a String[] column, and only it, fills a text member: %r" % text)
        if kind != "String[]" and member_type not in KIND_TYPES[m.group(2)]:
            raise Bad("a %s column does not fill a %s member" % (kind, member_type))
        rule = None
        if m.group(7).strip():
            # Each element checked as it is copied, in the Java int's signed value.
            if kind != "int[]":
                raise Bad("a value set is for an int[] column")
            rule = gen_msgcat.parse_rule(m.group(7), "i32")
        return [Param(kind, m.group(1), None if member_type == "text" else member_type, int(m.group(3)), rule,
                      int(m.group(4)), int(m.group(6)))]
    m = re.fullmatch(r"(?:(%s) )?(int|boolean|double|long|String) -> (.*)" % NAME, text.strip())
    if not m:
        raise Bad("bad parameter %r" % text)
    name, kind, target = m.group(1) or "", m.group(2), m.group(3)
    if kind == "String":
        t = re.fullmatch(r"text at ([0-9]+)", target)
        if not t:
            raise Bad("a String goes to a text: %r" % text)
        if not name:
            raise Bad("a String parameter is named (its null check names it)")
        return [Param(kind, name, None, int(t.group(1)), None)]
    t = re.fullmatch(r"(%s) at ([0-9]+)(.*)" % "|".join(SCALAR_TYPES), target)
    if not t:
        raise Bad("bad target %r" % target)
    typ = t.group(1)
    if typ not in KIND_TYPES[kind]:
        raise Bad("a %s parameter does not fill a %s" % (kind, typ))
    rule = None
    if t.group(3).strip():
        if kind != "int":
            raise Bad("a value set is for an int parameter")
        if not name:
            raise Bad("a checked parameter is named (its failure text names it)")
        # The Java int's value, signed 32-bit.
        rule = gen_msgcat.parse_rule(t.group(3), "i32")
    return [Param(kind, name, typ, int(t.group(2)), rule)]


def parse_native(line, variants):
    parts = line.split(" · ")
    m = re.fullmatch(r"([0-9]+) (MSG_[A-Z0-9_]+) (%s) fixed ([0-9]+)" % NAME, parts[0])
    if not m:
        raise Bad("a line begins: number, variant, native, fixed N")
    number, variant, native, fixed = int(m.group(1)), m.group(2), m.group(3), int(m.group(4))
    v = variants.get(variant)
    if v is None or v.number != number:
        raise Bad("the catalogue has no variant %s of number %d" % (variant, number))
    if v.sender == "logic":
        raise Bad("%s is sent by the logic" % variant)
    if native not in (variant + "_put", variant + "_call"):
        raise Bad("the native of %s is %s_put or %s_call" % (variant, variant, variant))
    if native.endswith("_call") and v.reply:
        raise Bad("a call native on the reply %s" % variant)
    if fixed != v.fixed:
        raise Bad("fixed %d, the catalogue's %s is %d" % (fixed, variant, v.fixed))
    rest = parts[1:]
    zeros = []
    while rest and rest[-1].startswith("zero "):
        z = re.fullmatch(r"zero ([0-9]+)\.\.([0-9]+)", rest.pop())
        if not z:
            raise Bad("zero A..B")
        zeros.insert(0, (int(z.group(1)), int(z.group(2))))
    if rest == ["header only"]:
        if fixed != 8:
            raise Bad("header only, but the fixed part is %d" % fixed)
        params = []
    else:
        if not rest:
            raise Bad("no parameters: write 'header only'")
        params = [q for p in rest for q in parse_param(p)]
    written = set()
    columns = {}  # a table's item: the members its column parameters fill
    for p in params:
        if p.kind in ("inout", "blocklen", "blockoff", "windowlen", "windowoff"):
            continue
        what = p.name or "parameter at %d" % p.at
        if p.kind in ("int[n]", "long[n]"):
            it = next((it for it in v.items if it.off == p.at and it.kind == "array"), None)
            if it is None or it.n != p.entry or CAT_WIDTH[it.type] != WIDTH[p.type] or \
                    (it.type == "i64") != (p.type == "i64") or it.type == "f64":
                raise Bad("%s: no fixed array of %d %s at %d in %s" % (what, p.entry, p.type, p.at, variant))
            if it.name != p.name:
                raise Bad("%s: the catalogue names the array at %d %s" % (what, p.at, it.name))
            p.item = v.items.index(it)
            written.add(p.item)
            continue
        if p.kind == "block":
            it = next((it for it in v.items if it.off == p.at and it.kind == "bytes"), None)
            if it is None:
                raise Bad("%s: no byte block at %d in %s" % (what, p.at, variant))
            if it.name != p.name:
                raise Bad("%s: the catalogue names the block at %d %s" % (what, p.at, it.name))
            p.item = v.items.index(it)
            p.entry = it.lenslot or it.off + 2  # the length slot
            written.add(p.item)
            continue
        if p.kind == "window":
            it = next((it for it in v.items if it.off == p.at and it.kind == "tab"), None)
            if it is None or not it.inout:
                raise Bad("%s: no count-in/out table at %d in %s" % (what, p.at, variant))
            if it.entry != p.entry:
                raise Bad("%s: entry %d, the catalogue's table at %d has %d" % (what, p.entry, p.at, it.entry))
            if len(it.cols) != 1 or it.cols[0].off != p.member or it.cols[0].type in ("str", "f64", "i64") or \
                    CAT_WIDTH[it.cols[0].type] != WIDTH[p.type]:
                raise Bad("%s: a window fills the one member of its table, of that width" % what)
            expected = (it.name + "_" + it.cols[0].name) if it.cols[0].name else it.name
            if p.name != expected:
                raise Bad("%s: the window is named %s" % (what, expected))
            p.item = v.items.index(it)
            written.add(p.item)
            continue
        if p.kind in COLUMN_KINDS:
            it = next((it for it in v.items if it.off == p.at and it.kind == "tab"), None)
            if it is None:
                raise Bad("%s: no table at %d in %s" % (what, p.at, variant))
            if it.inout:
                raise Bad("%s: the table at %d counts in and out: write its window" % (what, p.at))
            if it.entry != p.entry:
                raise Bad("%s: entry %d, the catalogue's table at %d has %d" % (what, p.entry, p.at, it.entry))
            col = next((c for c in it.cols if c.off == p.member), None)
            if col is None or (col.type == "str") != (p.kind == "String[]") or \
                    (col.type != "str" and (CAT_WIDTH[col.type] != WIDTH[p.type]
                                            or (col.type == "f64") != (p.type == "f64")
                                            or (col.type == "i64") != (p.type == "i64"))):
                raise Bad("%s: no member of that width and kind at %d of the table at %d" % (what, p.member, p.at))
            expected = (it.name + "_" + col.name) if col.name else it.name
            if p.name != expected:
                raise Bad("%s: the column is named %s" % (what, expected))
            p.item = v.items.index(it)
            done = columns.setdefault(p.item, set())
            if p.member in done:
                raise Bad("%s: the member at %d is written twice" % (what, p.member))
            done.add(p.member)
            written.add(p.item)
            continue
        for i, it in enumerate(v.items):
            if it.off != p.at:
                continue
            if p.kind == "String" and it.kind == "str":
                p.item = i
            elif p.kind == "partial" and it.kind == "text":
                p.item = i
            elif p.kind not in ("String", "partial") and it.kind == "scalar" and CAT_WIDTH[it.type] == WIDTH[p.type] \
                    and (it.type == "f64") == (p.type == "f64") and (it.type == "i64") == (p.type == "i64"):
                p.item = i
        if p.item < 0:
            raise Bad("%s: %s at %d is no item of %s of that width and kind"
                      % (what, p.type or "text", p.at, variant))
        it = v.items[p.item]
        if it.name and p.name and it.name != p.name:
            raise Bad("%s: the catalogue names the field at %d %s" % (what, p.at, it.name))
        if p.item in written:
            raise Bad("%s: the field at %d is written twice" % (what, p.at))
        written.add(p.item)
    for i, done in columns.items():
        missing = [c.off for c in v.items[i].cols if c.off not in done]
        if missing:
            raise Bad("the member at %d of the table at %d is written by no column" % (missing[0], v.items[i].off))
    zero_bytes = set()
    for lo, hi in zeros:
        zero_bytes.update(range(lo, hi + 1))
    for i, it in enumerate(v.items):
        if it.kind == "reserved":
            if not set(range(it.off, it.last + 1)) <= zero_bytes:
                raise Bad("bytes %d to %d of %s are marked 0 by no 'zero'" % (it.off, it.last, variant))
        elif i not in written:
            if it.kind not in ("scalar", "str", "text", "tab", "bytes", "array"):
                raise Bad("the %s at %d of %s is of a kind these natives do not write yet" % (it.kind, it.off, variant))
            raise Bad("the field at %d of %s is written by no parameter" % (it.off, variant))
        else:
            size = 4 if it.kind == "tab" else 2 if it.kind in ("str", "text", "bytes") else \
                CAT_WIDTH[it.type] * (it.n if it.kind == "array" else 1)
            if zero_bytes & set(range(it.off, it.off + size)):
                raise Bad("'zero' over the written field at %d" % it.off)
    return Native(number, variant, native, fixed, params, zeros, v.base, 0)


PARAM_C = {"int": "kInt", "boolean": "kBoolean", "double": "kDouble", "long": "kLong",
           "String": "kString", "inout": "kInOutLen", "partial": "kPartialText",
           "int[]": "kIntColumn", "double[]": "kDoubleColumn", "long[]": "kLongColumn",
           "boolean[]": "kBooleanColumn", "String[]": "kStringColumn",
           "blocklen": "kBlockLen", "blockoff": "kBlockOffset", "block": "kBlock",
           "windowlen": "kWindowLen", "windowoff": "kWindowOffset", "window": "kWindow",
           "int[n]": "kIntFixed", "long[n]": "kLongFixed"}


def gen_natives_cpp(natives):
    ranges, rules, params, fills, rows, funcs = [], [], [], [], [], []
    rule_index = {}

    def rule_ref(rule):
        if rule is None:
            return -1
        key = rule.key()
        if key not in rule_index:
            rule_index[key] = len(rules)
            kind = {"ranges": "kRanges", "mask": "kMask", "noneof": "kNoneOf"}[rule.kind]
            rules.append("    {ValueRule::%s, %d, %d, 0x%XULL}," % (kind, len(ranges), len(rule.ranges), rule.mask))
            for lo, hi in rule.ranges:
                ranges.append("    {%dLL, %dLL}," % (lo, hi))
        return rule_index[key]

    for k, n in enumerate(natives):
        first, first_fill = len(params), len(fills)
        for p, name in zip(n.params, n.names()):
            params.append('    {NativeKind::%s, Scalar::%s, %d, %d, "%s", %d, %d}, // %s'
                          % (PARAM_C[p.kind], TYPE_C[p.type], p.at, rule_ref(p.rule), p.name, p.entry,
                             p.member, name))
        fills.extend(str(i) for i in n.fill)
        rows.append('    {%d, %d, %s, "%s", "%s", %d, %d, %d, %d},'
                    % (n.number, n.fixed, "true" if n.call else "false", n.base, n.native, first,
                       first_fill, len(n.params), len(n.fill)))
        values = ", ".join("jv(%s)" % x for x in n.names())
        funcs.append("void %s(%s) noexcept {" % (n.jni_name(), ", ".join(n.c_params())))
        if n.params:
            funcs.append("    const jvalue args[] = {%s};" % values)
        funcs.append("    RunQueueNative(env, self, %s, pMessageFlags, kQueueNatives[%d], %s);"
                     % ("pContext" if n.call else "nullptr", k, "args" if n.params else "nullptr"))
        funcs.append("}")
    out = ["// " + GEN,
           "// The natives that build an outgoing message (queue_natives.h): their descriptions, in",
           "// the description's order, and the exported JNI functions that hand them to the engine.", "",
           "#ifdef ZORVA_QUEUE_NATIVES_TABLES",
           "inline constexpr ValueRange kNativeRanges[] = {"] + ranges + ["    {0, 0}, // end", "};",
           "inline constexpr ValueRule kNativeRules[] = {"] + rules + ["    {ValueRule::kRanges, 0, 0, 0}, // end", "};",
           "inline constexpr NativeParam kNativeParams[] = {"] + params + [
           '    {NativeKind::kInt, Scalar::kU8, 0, -1, "", 0, 0}, // end', "};",
           "inline constexpr std::uint8_t kNativeFillOrder[] = {" + ", ".join(fills + ["0"]) + "};",
           "inline constexpr QueueNative kQueueNatives[] = {"] + rows + ["};",
           "inline constexpr std::size_t kQueueNativeCount = %d;" % len(natives),
           "#endif", "", "#ifdef ZORVA_QUEUE_NATIVES_FUNCTIONS"] + funcs + ["#endif", ""]
    return "\n".join(out)


def gen_natives_header(natives):
    out = ["/* " + GEN + " */",
           "/* The natives of AbstractZorvaQueue that build a message from their Java arguments and",
           " * queue it (_put) or make a synchronous call with it (_call).  For the JVM only. */",
           "#ifndef ZORVA_JBRIDGE_QUEUE_NATIVES_INTERNAL_H", "#define ZORVA_JBRIDGE_QUEUE_NATIVES_INTERNAL_H", "",
           '#include "platform/api.h"', "", "#include <jni.h>", "", "ZORVA_BEGIN_DECLS", ""]
    for n in natives:
        out.append("ZORVA_API JNIEXPORT void JNICALL %s(%s) ZORVA_NOEXCEPT;" % (n.jni_name(), ", ".join(n.c_params())))
    out += ["", "ZORVA_END_DECLS", "", "#endif", ""]
    return "\n".join(out)


def gen_natives_exports(natives):
    out = ["# " + GEN, "# The natives of AbstractZorvaQueue that build outgoing messages."]
    out += [n.jni_name() for n in natives]
    return "\n".join(out) + "\n"


def main(argv):
    check = "--check" in argv[1:]
    args = [a for a in argv[1:] if a != "--check"]
    src = args[0] if args else DEFAULT_IN
    catalogue = args[1] if len(args) > 1 else DEFAULT_CATALOGUE
    cpp = args[2] if len(args) > 2 else DEFAULT_CPP
    java = args[3] if len(args) > 3 else DEFAULT_JAVA
    try:
        cases, order, natives = parse(src, catalogue)
    except Bad as e:
        print("gen_jbridge: %s" % e, file=sys.stderr)
        return 2
    files = {os.path.join(cpp, "dispatch_cases.inc"): gen_cpp(cases, order),
             os.path.join(cpp, "queue_natives.inc"): gen_natives_cpp(natives),
             os.path.join(cpp, "queue_natives_internal.h"): gen_natives_header(natives),
             os.path.join(cpp, "queue_natives.exports"): gen_natives_exports(natives),
             os.path.join(java, "AbstractZorvaQueue.java"): gen_java(order, natives)}
    status = 0
    for path, text in files.items():
        status |= gen_output.emit(text, src, path, check)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
