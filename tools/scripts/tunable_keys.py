#!/usr/bin/env python3
"""Lists the tunable keys the game's own sources declare.

Every key the code reads is declared once, with its type, as a `Tunable<T>` (foundation/system/
tunable.h) in the product sources (every .cpp and .h outside tests, fuzz harnesses, benchmarks, the
test writers, the tools and the sample):

    Tunable<float> kBallGravity{"BALL_GRAVITY", ...};
    inline Tunable<int32_t> kStadium{"STADIUM", -1, TunableFlags::kCreatedAtLoad};
    Tunable<int32_t> kSides[2] = {Tunable<int32_t>{"A_HOME"}, Tunable<int32_t>{"A_AWAY"}};

A `TunableStem<T>` declares a family of keys built at run time ("OPTIONS/VIBRATION*"); its keys cannot
be listed, so stems are left out of the list.

Writes the sorted list of declared keys, one a line, to sample/ini/keys.txt, or with --check fails when
that file differs from what it would write. Either way it fails when one key (or one stem) is declared
twice, with the same type or another: a key has one declaration, shared through a header; and when a
product source reads a key by its name from the store (`Mirelin::Instance().GetInt("KEY")`,
`tunables().GetFloat("KEY")`) instead of through the key's declaration, which is the one read path.

Usage: tunable_keys.py [--check] [<source root>]
"""
import os
import re
import sys

import generated_files

SKIP_DIRS = {"build", "tests", "testkit", "tools", "sample", "bench", "fuzz", "docs", "cmake", ".git"}
DECLARATION = re.compile(
    r"\b(Tunable|TunableStem)\s*<\s*(int32_t|float|const\s+char\s*\*)\s*>\s*(?:\w+\s*)?\{\s*\"((?:[^\"\\]|\\.)*)\"")

# A read of the tunables store by a literal key; writes (Set*) stay allowed.
STRING_READ = re.compile(
    r"\b(?:Mirelin\s*::\s*Instance\s*\(\s*\)|tunables\s*\(\s*\))\s*\.\s*"
    r"(Get(?:Int|Float|String)(?:If)?|GetValue|Exists)\s*\(\s*\"((?:[^\"\\]|\\.)*)\"")


def strip_comments(text):
    """The text without comments; string literals (which may hold "//") are kept as they are."""
    out = []
    pos = 0
    for m in re.finditer(r"\"(?:[^\"\\\n]|\\.)*\"|//[^\n]*|/\*.*?\*/", text, re.S):
        out.append(text[pos:m.start()])
        out.append(m.group(0) if m.group(0).startswith('"') else " ")
        pos = m.end()
    out.append(text[pos:])
    return "".join(out)


def declarations_in(text):
    """(kind, type, key) of every declaration in the text."""
    found = []
    for m in DECLARATION.finditer(strip_comments(text)):
        kind = "stem" if m.group(1) == "TunableStem" else "key"
        found.append((kind, re.sub(r"\s+", " ", m.group(2)), m.group(3)))
    return found


def string_reads_in(text):
    """(call, key, line) of every read of the store by a literal key in the text."""
    stripped = strip_comments(text)
    return [(m.group(1), m.group(2), stripped.count("\n", 0, m.start()) + 1) for m in STRING_READ.finditer(stripped)]


def scan(root, reads=None):
    """Every declaration of the product sources: a list of (kind, type, key, file). Reads by a literal key
    are appended to reads as (call, key, file, line) when it is given."""
    declarations = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("."))
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for kind, type_, key in declarations_in(text):
                declarations.append((kind, type_, key, relative))
            if reads is not None:
                for call, key, line in string_reads_in(text):
                    reads.append((call, key, relative, line))
    return declarations


def duplicates(declarations):
    """Messages for each key or stem declared more than once."""
    seen = {}
    messages = []
    for kind, type_, key, where in declarations:
        first = seen.get((kind, key))
        if first is None:
            seen[(kind, key)] = (type_, where)
        else:
            messages.append("tunable_keys: %s %s is declared twice, as %s in %s and as %s in %s" %
                            (kind, key, first[0], first[1], type_, where))
    return messages


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    reads = []
    declarations = scan(root, reads)
    problems = duplicates(declarations)
    for call, key, where, line in reads:
        problems.append("tunable_keys: %s:%d reads \"%s\" by name (%s); read it through its Tunable declaration" %
                        (where, line, key, call))
    for message in problems:
        print(message)
    keys = sorted({key for kind, _, key, _ in declarations if kind == "key"})
    text = "".join(k + "\n" for k in keys)
    path = os.path.join(root, "sample", "ini", "keys.txt")
    if generated_files.update({path: text}, check):
        print("tunable_keys: sample/ini/keys.txt is out of date; run tools/scripts/tunable_keys.py")
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
