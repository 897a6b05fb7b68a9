#!/usr/bin/env python3
"""Lists the tunable keys the game's own sources read.

Scans the product sources (every .cpp and .h outside tests, fuzz harnesses, benchmarks, the test
writers, the tools and the sample) for the keys named as string literals in

  - the tunable database's reads and bindings: GetInt, GetIntOr, GetIntIf, GetFloat, GetFloatOr,
    GetFloatIf, GetString, GetStringOr, GetStringIf, GetData, GetDataIf, GetListInt, Exists, BindInt,
    BindFloat, BindString, BindData, GetTunableInt and the like (every literal of the first argument,
    so "RAIN_X" and "X" of `rain ? "RAIN_X" : "X"` are both read);
  - binding tables: any macro or brace entry whose name ends in BIND, BIND_I or BIND_F, and the
    key arrays named ...Keys (`const char* const GAME_boundIntKeys[] = {...}`);
  - key tables of the form {"KEY", ...} in files that read tunables through a table's key field.

A key built at run time (a prefix plus a number or a name) is not seen; its fixed stem is listed
when it is a literal of its own. Keys ending in "/" or "_" are such stems and are left out.

Writes the sorted list, one key a line, to sample/ini/keys.txt, or with --check fails when that
file differs from what it would write.

Usage: tunable_keys.py [--check] [<source root>]
"""
import os
import re
import sys

import generated_files

# The tunable database's own code names prefixes and types, not keys the game reads.
SKIP_FILES = {os.path.join("foundation", "tunables", "mirelin.cpp")}
SKIP_DIRS = {"build", "tests", "testkit", "tools", "sample", "bench", "fuzz", "docs", "cmake", ".git"}
READS = (r"GetInt|GetIntOr|GetIntIf|GetFloat|GetFloatOr|GetFloatIf|GetString|GetStringOr|GetStringIf|"
         r"GetData|GetDataIf|GetListInt|GetListFloat|Exists|BindInt|BindFloat|BindString|BindData|"
         r"GetTunableInt|GetTunableFloat|GetTunableString|tunable|tunableInt|tunableFloat|tunableOr|keySet")
CALL = re.compile(r"\b(?:" + READS + r")\s*\(")
BIND_MACRO = re.compile(r"\b[A-Z_]*BIND(?:_[A-Z])?\s*\(\s*\"([^\"]+)\"")
KEY_ARRAY = re.compile(r"\b\w*Keys\w*\s*\[[^\]]*\]\s*=\s*\{(.*?)\};", re.S)
TABLE_ENTRY = re.compile(r"\{\s*\"([A-Z][A-Z0-9_/]*)\"\s*,")
LITERAL = re.compile(r"\"((?:[^\"\\]|\\.)*)\"")
KEY = re.compile(r"^[A-Za-z][A-Za-z0-9_]*(?:/[A-Za-z0-9_]+)*$")
TUNABLE_READER = re.compile(r"tunables/|tunable_access|Mirelin|\btunable\w*\s*\(")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def first_argument(text, start):
    """The text of the call's first argument, from just after its opening parenthesis."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return text[start:i]
            depth -= 1
        elif c == "," and depth == 0:
            return text[start:i]
        i += 1
    return text[start:]


def keys_in(text):
    text = COMMENT.sub("", text)
    found = set()
    for m in CALL.finditer(text):
        for literal in LITERAL.findall(first_argument(text, m.end())):
            found.add(literal)
    found.update(BIND_MACRO.findall(text))
    for m in KEY_ARRAY.finditer(text):
        found.update(LITERAL.findall(m.group(1)))
    # Tables of keys that a loop reads by their key field, in files that read the tunables at all (the
    # UI runtime's keyword tables have the same shape and are no tunables).
    if re.search(r"\.\s*key\b", text) and CALL.search(text) and TUNABLE_READER.search(text):
        found.update(TABLE_ENTRY.findall(text))
    return {k for k in found if KEY.match(k) and not k.endswith(("/", "_")) and k.upper() == k}


def scan(root):
    keys = set()
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("."))
        for name in sorted(files):
            relative = os.path.relpath(os.path.join(folder, name), root)
            if name.endswith((".cpp", ".h")) and relative not in SKIP_FILES:
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    keys |= keys_in(f.read())
    return sorted(keys)


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    text = "".join(k + "\n" for k in scan(root))
    path = os.path.join(root, "sample", "ini", "keys.txt")
    if generated_files.update({path: text}, check):
        print("tunable_keys: sample/ini/keys.txt is out of date; run tools/scripts/tunable_keys.py")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
