#!/usr/bin/env python3
"""Writes phrasebook's message table (src/phrasebook/message_table.inc) from its description,
tools/data/messages.txt.

The description holds one record a line (its header explains the format).  The generator
refuses a description that breaks a rule the library relies on:
  * acronyms are 1 to 58 characters of A-Z, a-z, 0-9 and _, in strictly ascending byte order;
  * flag bit 0 (the acronym ends in its error number) only on an acronym that ends in digits;
  * every text is made of characters of the Mazovia code page below 0xFC, so that it is one
    byte a character, and is stored in that code page;
  * a context text uses the placeholders %Nr, %Nl and %Nd with one letter for each N, numbers
    them from 0 without a gap and uses at most nine of them;
  * every acronym of the list of reported acronyms (reported_acronyms.txt beside the
    description) is in the table, has words of its own or a note saying why not, and has a
    context text that takes exactly the parameters its reports pass where the list names them.

Usage: tools/gen_message_table.py [--check] [--reported list] [description] [output]
With --check nothing is written: the exit status is 1 when the output is not what the
description gives (a table edited by hand, or a description changed without regenerating).
"""

import os
import re
import sys

from gen_output import emit

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_IN = os.path.join(HERE, "data", "messages.txt")
DEFAULT_OUT = os.path.join(HERE, "..", "src", "phrasebook", "message_table.inc")

# The Mazovia code page is code page 437 with these positions holding the Polish letters.
POLISH = {
    "ą": 0x86, "ć": 0x8D, "Ą": 0x8F, "Ę": 0x90, "ę": 0x91, "ł": 0x92, "Ć": 0x95, "Ś": 0x98,
    "Ł": 0x9C, "ś": 0x9E, "Ź": 0xA0, "Ż": 0xA1, "Ó": 0xA3, "ń": 0xA4, "Ń": 0xA5, "ź": 0xA6,
    "ż": 0xA7, "ó": 0xA2,
}
REPLACED = set(POLISH.values())

MAX_ACRONYM = 58
PLACEHOLDER = re.compile(r"%([0-9])([rld])")
ACRONYM = re.compile(r"[A-Za-z0-9_]+")


class Bad(Exception):
    pass


def to_mazovia(text):
    out = bytearray()
    for ch in text:
        if ch in POLISH:
            out.append(POLISH[ch])
            continue
        try:
            b = ch.encode("cp437")
        except UnicodeEncodeError:
            raise Bad("character %r is not in the Mazovia code page" % ch)
        if b[0] in REPLACED or b[0] >= 0xFC or b[0] == 0:
            raise Bad("character %r is not a one-byte Mazovia character" % ch)
        out += b
    return bytes(out)


def read_text(s, pos):
    """A text field starting at s[pos]: returns (text or None, position after it)."""
    if s.startswith("-", pos) and (pos + 1 == len(s) or s[pos + 1] == " "):
        return None, pos + 1
    if not s.startswith('"', pos):
        raise Bad("a text must be quoted or -")
    out = []
    i = pos + 1
    while True:
        if i >= len(s):
            raise Bad("unterminated text")
        c = s[i]
        if c == '"':
            return "".join(out), i + 1
        if c == "\\":
            i += 1
            e = s[i] if i < len(s) else ""
            if e == "n":
                out.append("\n")
            elif e == "t":
                out.append("\t")
            elif e in ('"', "\\"):
                out.append(e)
            else:
                raise Bad("unknown escape \\%s" % e)
        else:
            out.append(c)
        i += 1


def context_letters(text):
    """The letter of each parameter of a context text, in parameter order."""
    letters = {}
    for m in PLACEHOLDER.finditer(text.replace("%%", "")):
        letters.setdefault(int(m.group(1)), m.group(2))
    return [letters.get(n, "?") for n in range(max(letters) + 1)] if letters else []


def check_context(text):
    letters = {}
    for m in PLACEHOLDER.finditer(text.replace("%%", "")):
        n, letter = int(m.group(1)), m.group(2)
        if letters.setdefault(n, letter) != letter:
            raise Bad("parameter %d has two letters" % n)
    if letters:
        top = max(letters)
        if sorted(letters) != list(range(top + 1)):
            raise Bad("parameters are not numbered from 0 without a gap")
        if top > 8:
            raise Bad("more than nine parameters")


def data_lines(path):
    """The lines of a data file that are neither empty nor comments, with their numbers."""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                yield number, line


def parse(path):
    records = []
    for number, line in data_lines(path):
        try:
            parts = line.split(" ", 2)
            if len(parts) < 3:
                raise Bad("a record needs an acronym, flags and texts")
            acr, flags_text, rest = parts
            if not ACRONYM.fullmatch(acr) or len(acr) > MAX_ACRONYM:
                raise Bad("bad acronym %r" % acr)
            flags = int(flags_text, 16)
            if not 0 <= flags <= 0xFFFFFFFF:
                raise Bad("flags out of range")
            if flags & 1 and not acr[-1].isdigit():
                raise Bad("flag bit 0 on an acronym that does not end in digits")
            texts = []
            pos = 0
            while pos < len(rest):
                t, pos = read_text(rest, pos)
                texts.append(t)
                if pos < len(rest):
                    if rest[pos] != " ":
                        raise Bad("texts are separated by one blank")
                    pos += 1
            if len(texts) not in (2, 3):
                raise Bad("a record has a message text, a context text and maybe a template")
            sense, cntx = texts[0], texts[1]
            tmpl = texts[2] if len(texts) == 3 else None
            if cntx is not None:
                check_context(cntx)
            enc = [None if t is None else to_mazovia(t) for t in (tmpl, sense, cntx)]
            if records and records[-1][0].encode() >= acr.encode():
                raise Bad("%s does not sort after %s" % (acr, records[-1][0]))
            records.append((acr, flags, enc[0], enc[1], enc[2]))
        except (Bad, ValueError) as e:
            raise SystemExit("%s:%d: %s" % (path, number, e))
    return records


def parse_reported(path):
    """The reported acronyms: a list of (line number, acronym, call or None, note or None)."""
    out = []
    for number, line in data_lines(path):
        body, _, note = line.partition(" # ")
        words = body.split()
        if not 1 <= len(words) <= 2 or not ACRONYM.fullmatch(words[0]):
            raise SystemExit("%s:%d: a line is an acronym, a call and a note" % (path, number))
        call = words[1] if len(words) == 2 else None
        if call is not None and call != "-" and not re.fullmatch(r"[td]{1,9}", call):
            raise SystemExit("%s:%d: a call is - or letters t and d" % (path, number))
        out.append((number, words[0], call, note.strip() or None))
    return out


def check_reported(path, records):
    by_acr = {r[0]: r for r in records}
    for number, acr, call, note in parse_reported(path):
        where = "%s:%d: %s" % (path, number, acr)
        if acr not in by_acr:
            raise SystemExit("%s is not in the table" % where)
        _, _, _, sense, cntx = by_acr[acr]
        # A context text alone can carry the words (the message text is then absent), but
        # one beside a message text that is still the acronym does not tell what happened.
        own_words = sense != acr.encode() and (sense is not None or bool(cntx))
        if not own_words and not note:
            raise SystemExit("%s still shows its acronym and the list does not say why" % where)
        if own_words and note:
            raise SystemExit("%s has words of its own; its note is stale" % where)
        if call is not None:
            letters = context_letters(cntx.decode("cp437")) if cntx else []
            kinds = ["d" if x == "d" else "t" for x in letters]
            wanted = [] if call == "-" else list(call)
            if kinds != wanted:
                raise SystemExit("%s: its context text takes %s, its reports pass %s"
                                 % (where, "".join(kinds) or "-", call))


def c_string(b):
    if b is None:
        return "nullptr"
    out = ['"']
    for x in b:
        c = chr(x)
        if c == '"' or c == "\\":
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif 0x20 <= x < 0x7F:
            out.append(c)
        else:
            out.append("\\%03o" % x)
    out.append('"')
    return "".join(out)


def render(records):
    lines = [
        "// Generated by tools/gen_message_table.py from tools/data/messages.txt; do not edit.",
        "// Records {acronym, template, flags, message text, context text}, texts in the",
        "// Mazovia code page, sorted by acronym in byte order.",
    ]
    for acr, flags, tmpl, sense, cntx in records:
        lines.append("{%s, %s, 0x%02Xu, %s, %s}," % (c_string(acr.encode()), c_string(tmpl), flags,
                                                     c_string(sense), c_string(cntx)))
    return "\n".join(lines) + "\n"


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    reported = None
    if "--reported" in args:
        i = args.index("--reported")
        if i + 1 >= len(args):
            raise SystemExit("--reported needs a file")
        reported = args[i + 1]
        del args[i:i + 2]
    src = args[0] if args else DEFAULT_IN
    dst = args[1] if len(args) > 1 else DEFAULT_OUT
    if reported is None:
        reported = os.path.join(os.path.dirname(os.path.abspath(src)), "reported_acronyms.txt")
    records = parse(src)
    if os.path.exists(reported):
        check_reported(reported, records)
    return emit(render(records), src, dst, check)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
