#!/usr/bin/env python3
"""Checks that no source includes a header of a folder listed after its own in ZEVO_FOLDERS (the top
CMakeLists.txt): the folders are in dependency order, so such an include is a call upward. The folders of
ZEVO_SIM_FOLDERS are one layer (the simulation: its folders call each other both ways), so an include
between two of them is allowed either way. testkit/ is test infrastructure and may be included by any
test. Prints each offending include; exits 1 if any."""
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
top = open(os.path.join(root, "CMakeLists.txt")).read()
match = re.search(r"set\(ZEVO_FOLDERS(.*?)\)", top, re.S)
if not match:
    sys.exit("check_layers: no ZEVO_FOLDERS in CMakeLists.txt")
folders = match.group(1).split()
rank = {f: i for i, f in enumerate(folders)}
layer = re.search(r"set\(ZEVO_SIM_FOLDERS(.*?)\)", top, re.S)
if not layer:
    sys.exit("check_layers: no ZEVO_SIM_FOLDERS in CMakeLists.txt")
simulation = layer.group(1).split()
for f in simulation:
    if f not in rank:
        sys.exit(f"check_layers: {f} of ZEVO_SIM_FOLDERS is not in ZEVO_FOLDERS")
# Every folder of the layer ranks as the layer's last, so that the layer's folders may include each other
# and every folder after the layer may include them.
top_rank = max(rank[f] for f in simulation)
for f in simulation:
    rank[f] = top_rank


def folder_of(path):
    best = None
    for f in folders:
        if (path == f or path.startswith(f + "/")) and (best is None or len(f) > len(best)):
            best = f
    return best


include = re.compile(r'\s*#\s*include\s+"([^"]+)"')
bad = 0
for base, dirs, files in os.walk(root):
    dirs[:] = [d for d in dirs if not d.startswith(".") and not (base == root and d == "build")]
    for name in files:
        if not name.endswith((".cpp", ".h", ".c")):
            continue
        path = os.path.relpath(os.path.join(base, name), root)
        source = folder_of(path)
        if source is None:
            continue
        with open(os.path.join(root, path), errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = include.match(line)
                if not m:
                    continue
                target = folder_of(m.group(1))
                if target is None or target == "testkit" or rank[target] <= rank[source]:
                    continue
                print(f"{path}:{number}: includes {m.group(1)}, but {target} comes after {source}")
                bad += 1
if bad:
    print(f"check_layers: {bad} include(s) against the folder order")
sys.exit(1 if bad else 0)
