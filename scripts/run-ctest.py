#!/usr/bin/env python3
"""Runs a build folder's tests with CTest and holds them to two lists.

    run-ctest.py BUILD [--retries FILE]... [--skips FILE]... [--label NAME]
                 [--ctest CTEST] -- [ctest arguments]

A failed test fails the run, unless a retries file names it: then it runs
once more, alone, and passes only if that second run passes; every such
retry is printed in the summary with its reason. A skipped test (a skip
return code, a skip message, a disabled test) fails the run too, unless a
skips file names it with its reason. A test that could not be run at all
(its program missing) is a failure, never a skip.

Each line of a list is a test name, or a shell pattern of names (*, ?,
[...]), then its reason; blank lines and lines starting with # are ignored.
An entry without a reason makes the list unusable (status 2). An entry that
matches no test of the run is only mentioned.

Status: 0 when every test passed or is excused, 1 otherwise, 2 when a list
or CTest itself could not be used.
"""

import argparse
import fnmatch
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


class ListError(Exception):
    pass


def read_list(path):
    """The (pattern, reason) entries of a list file, in order."""
    entries = []
    with open(path, encoding="utf-8") as listed:
        for number, line in enumerate(listed, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split(None, 1)
            if len(fields) < 2:
                raise ListError(f"{path}:{number}: {fields[0]} has no reason beside it")
            entries.append((fields[0], fields[1]))
    return entries


def reason_for(name, entries):
    for pattern, reason in entries:
        if fnmatch.fnmatchcase(name, pattern):
            return reason
    return None


# How CTest's JUnit report marks a test that was not run because it skipped,
# as opposed to one it could not run.
SKIP_MESSAGES = ("SKIP_RETURN_CODE=", "SKIP_REGULAR_EXPRESSION_MATCHED")


# Tests of one name (GoogleTest's parameterised names can repeat) count as
# the worst of them, so that a passing twin never hides a failure.
RANK = {"passed": 0, "skipped": 1, "failed": 2}


def run_ctest(ctest, build, arguments):
    """({test name: "passed" | "failed" | "skipped"}, [each test's outcome])
    of one CTest run."""
    with tempfile.TemporaryDirectory() as work:
        report = os.path.join(work, "junit.xml")
        command = [ctest, "--test-dir", build, "--output-junit", report] + arguments
        subprocess.run(command, check=False)
        if not os.path.exists(report):
            raise ListError(f"CTest wrote no report: {' '.join(command)}")
        outcomes, each = {}, []
        for case in ElementTree.parse(report).getroot().iter("testcase"):
            status = case.get("status")
            skipped = case.find("skipped")
            if status == "run":
                outcome = "passed"
            elif status == "disabled" or (
                    status == "notrun" and skipped is not None and
                    skipped.get("message", "").startswith(SKIP_MESSAGES)):
                outcome = "skipped"
            else:
                outcome = "failed"
            name = case.get("name")
            each.append(outcome)
            outcomes[name] = max(outcome, outcomes.get(name, outcome), key=RANK.get)
        return outcomes, each


def exact(name):
    """A CTest regular expression that matches name alone."""
    return "^" + re.sub(r"([][^$.*+?()|\\])", r"\\\1", name) + "$"


def unused(entries, names, kind):
    return [f"{kind} entry matches no test: {pattern}" for pattern, _ in entries
            if not any(fnmatch.fnmatchcase(name, pattern) for name in names)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--retries", action="append", default=[])
    parser.add_argument("--skips", action="append", default=[])
    parser.add_argument("--label", default="tests")
    parser.add_argument("--ctest", default="ctest")
    arguments = sys.argv[1:]
    ctest_arguments = []
    if "--" in arguments:
        at = arguments.index("--")
        arguments, ctest_arguments = arguments[:at], arguments[at + 1:]
    options = parser.parse_args(arguments)
    try:
        retries = [entry for path in options.retries for entry in read_list(path)]
        skips = [entry for path in options.skips for entry in read_list(path)]
        outcomes, each = run_ctest(options.ctest, options.build, ctest_arguments)
        if not outcomes:
            raise ListError(f"no tests in {options.build}")
        lines, failed = [], []
        for name, outcome in outcomes.items():
            if outcome == "skipped":
                reason = reason_for(name, skips)
                if reason is None:
                    failed.append(f"skipped, and no skips list names it: {name}")
                else:
                    lines.append(f"skipped: {name} ({reason})")
            elif outcome == "failed":
                reason = reason_for(name, retries)
                if reason is None:
                    failed.append(f"failed: {name}")
                    continue
                print(f"=== {options.label}: {name} failed; run once more ({reason}) ===",
                      flush=True)
                again, _ = run_ctest(options.ctest, options.build,
                                     ctest_arguments + ["-R", exact(name)])
                if again.get(name) == "passed":
                    lines.append(f"retried: {name} failed, then passed ({reason})")
                else:
                    failed.append(f"failed twice: {name} ({reason})")
    except (ListError, OSError, ElementTree.ParseError) as error:
        print(f"run-ctest: {error}", file=sys.stderr)
        return 2
    names = list(outcomes)
    lines += unused(retries, names, "retries") + unused(skips, names, "skips")
    passed = each.count("passed")
    print(f"=== {options.label} summary: {len(each)} tests, {passed} passed at once ===")
    for line in lines + failed:
        print(line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
