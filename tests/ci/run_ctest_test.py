#!/usr/bin/env python3
"""scripts/run-ctest.py on a small real CTest suite (fake/): which runs pass,
which fail, and what the summary says about each retry and skip.

    run_ctest_test.py RUN_CTEST CTEST CMAKE
"""

import os
import subprocess
import sys
import tempfile

RUN_CTEST, CTEST, CMAKE = sys.argv[1:4]
FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake")

# (case, tests selected, retries list, skips list, status, lines the output
# must hold, lines it must not)
CASES = [
    ("all pass", "^passes$", "", "", 0, ["tests summary: 1 tests, 1 passed at once"], []),
    ("a failure not listed fails", "^(passes|fails)$", "", "", 1, ["failed: fails"], ["retried"]),
    ("failing once, not listed, is not run again", "^fails_once$", "", "", 1,
     ["failed: fails_once"], ["run once more"]),
    ("failing once, listed, passes on its retry", "^(passes|fails_once)$",
     "fails_once  wine's start-up once failed it\n", "", 0,
     ["retried: fails_once failed, then passed (wine's start-up once failed it)"], ["failed:"]),
    ("a pattern names a parameterised test; its name is matched literally",
     "^(passes|Rows/)", "Rows/Chunk.*  the engine's cases\n", "", 0,
     ["retried: Rows/Chunk.Case/a+b failed, then passed (the engine's cases)"], []),
    ("failing twice, listed, fails", "^fails$", "fails  listed\n", "", 1,
     ["failed twice: fails (listed)"], []),
    ("the retry list excuses no other test", "^(fails|fails_once)$",
     "fails_once  listed\n", "", 1, ["failed: fails", "retried: fails_once"], []),
    ("a skip not listed fails", "^(passes|skipped)$", "", "", 1,
     ["skipped, and no skips list names it: skipped"], []),
    ("a GoogleTest skip not listed fails", "^gtest_skipped$", "", "", 1,
     ["skipped, and no skips list names it: gtest_skipped"], []),
    ("a skip listed with its reason passes and is shown", "^(passes|skipped|gtest_skipped)$", "",
     "# the line database's test needs root\nskipped  no cluster as a user\n"
     "gtest_skipped  root reads every file\n", 0,
     ["skipped: skipped (no cluster as a user)",
      "skipped: gtest_skipped (root reads every file)"], []),
    ("a skip list does not excuse a failure", "^fails$", "", "fails  listed as a skip\n", 1,
     ["failed: fails"], []),
    ("a program that is missing is a failure, whatever the lists", "^missing$",
     "", "missing  listed\n", 1, ["failed: missing"], []),
    ("an entry with no reason makes its list unusable", "^passes$", "passes\n", "", 2,
     ["passes has no reason beside it"], []),
    ("of two tests with one name, the one that fails fails the run", "^twin$", "", "", 1,
     ["failed: twin", "tests summary: 2 tests, 1 passed at once"], []),
    ("an entry that names no test is mentioned", "^passes$", "gone  once flaky\n", "", 0,
     ["retries entry matches no test: gone"], []),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        build = os.path.join(work, "build")
        subprocess.run([CMAKE, "-S", FAKE, "-B", build], check=True, stdout=subprocess.DEVNULL)
        for name, selected, retries, skips, status, present, absent in CASES:
            for mark in ("once", "once-param"):
                if os.path.exists(os.path.join(build, mark)):
                    os.remove(os.path.join(build, mark))
            command = [sys.executable, RUN_CTEST, build, "--ctest", CTEST]
            for option, text in (("--retries", retries), ("--skips", skips)):
                path = os.path.join(work, option.strip("-") + ".txt")
                with open(path, "w", encoding="utf-8") as listed:
                    listed.write(text)
                command += [option, path]
            command += ["--", "-R", selected]
            run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, check=False)
            problems = []
            if run.returncode != status:
                problems.append(f"status {run.returncode}, wanted {status}")
            problems += [f"missing: {line}" for line in present if line not in run.stdout]
            problems += [f"unwanted: {line}" for line in absent if line in run.stdout]
            if problems:
                failures += 1
                print(f"FAIL {name}: " + "; ".join(problems) + "\n" + run.stdout)
            else:
                print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
