#!/usr/bin/env python3
"""Counts what the unit-test stage of test.sh ran: the GoogleTest tests of every test executable and
the other CTest tests.

    test_summary.py BUILD_DIR CTEST_LOG

BUILD_DIR/testresults holds one JSON report per test process (ZEVO_TEST_SHARDS processes per
executable, see cmake/Zevo.cmake); CTEST_LOG is CTest's own output with --output-on-failure. A test
counts as failed when any of its runs failed (a report holds only the last of the repeated runs, so
the failures are also read from the output). A process that failed without naming a failed test (a
sanitizer, a crash, a time-out) counts as one failure of its own. Prints the failures, then a last
line "PASSED FAILED".
"""
import json
import os
import re
import sys


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    build, log_path = sys.argv[1], sys.argv[2]
    results = os.path.join(build, "testresults")
    total = 0
    failed = set()
    reported = set()  # CTest names of the processes that left a report
    if os.path.isdir(results):
        for name in sorted(os.listdir(results)):
            if not name.endswith(".json"):
                continue
            try:
                with open(os.path.join(results, name), encoding="utf-8") as f:
                    report = json.load(f)
            except (OSError, ValueError) as error:
                print(f"unreadable test report {name}: {error}")
                continue
            binary, shard = name[: -len(".json")].rsplit(".", 1)
            reported.add(f"{binary}/{shard}")
            for suite in report.get("testsuites", []):
                for test in suite.get("testsuite", []):
                    if test.get("result") == "SUPPRESSED" or test.get("status") == "NOTRUN":
                        continue
                    total += 1
                    if test.get("failures"):
                        failed.add(f"{binary}: {suite.get('name')}.{test.get('name')}")

    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            log = f.read()
    except OSError:
        log = ""
    # The output of a failed process: its binary comes from the CTest line that starts it.
    current = None
    named = set()
    for line in log.splitlines():
        started = re.search(r"Test\s+#\d+: (\S+) ", line)
        if started:
            current = started.group(1).split("/")[0]
            continue
        m = re.match(r"\[  FAILED  \] (\S+\.\S+)", line)
        if m and current:
            failed.add(f"{current}: {m.group(1)}")
            named.add(current)

    # Every CTest test: the executables' processes (name/shard) and the plain ones.
    other = 0
    m = re.search(r"tests passed, (\d+) tests? failed out of (\d+)", log)
    ctest_total = int(m.group(2)) if m else 0
    processes = len(re.findall(r"Test\s+#\d+: \S+/\d+ ", log))
    other = max(ctest_total - processes, 0)
    failed_entries = re.findall(r"^\s*\d+ - (\S+) \((?:Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|"
                                r"Child aborted|Not Run)[^)]*\)", log, re.M)
    other_failed = 0
    for entry in failed_entries:
        if "/" in entry:
            binary = entry.split("/")[0]
            if binary not in named:
                failed.add(f"{entry}: ended without naming a failed test (see its output above)")
                if entry not in reported:
                    total += 1
        else:
            other_failed += 1
            failed.add(entry)
    for f in sorted(failed):
        print(f"FAILED {f}")
    failures = len(failed)
    passed = max(total + other - failures, 0)
    print(f"{passed} {failures}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
