"""Checked-in files that a script generates: write those whose text changed, or with --check only name
them, so that a test can fail when a source changed and the script was not run again."""

import os


def update(files, check):
    """files maps a path to the text it should hold. Without check, writes every file whose text differs
    and returns []; with check, writes nothing and returns the paths that differ."""
    stale = []
    for path, text in files.items():
        current = open(path).read() if os.path.exists(path) else None
        if current == text:
            continue
        if check:
            stale.append(path)
        else:
            with open(path, "w") as f:
                f.write(text)
    return stale
