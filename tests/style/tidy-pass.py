#!/usr/bin/env python3
"""The clang-tidy pass of the style check (scripts/style-tidy.py, run by scripts/style)
with stand-ins for clang-tidy, on a build of its own that names three small files of
the tree: two of src/platform in two unity units (checked as one library, then unit
by unit, then file by file) and one of db/ (checked alone). A stand-in that dies
fails the check, naming the unit, and leaves nothing of it in the findings cache, so
a later run finds what there is to find.

   tests/style/tidy-pass.py COMPILER

COMPILER lists the includes of each unit for the cache's digests, as the build's
compiler does. Exit status 0: passed; 77: skipped (no clang-tidy to answer
--version as the stand-ins do); anything else: failed.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COMPILER = sys.argv[1] if len(sys.argv) > 1 else "c++"
PHASE, THREAD_OWNED, SOURCE_FOLDER = "src/platform/Phase.cpp", "src/platform/ThreadOwned.cpp", "db/SourceFolder.cpp"
FILES = (PHASE, THREAD_OWNED, SOURCE_FOLDER)
REAL = shutil.which("clang-tidy")

# The stand-in acts on the file it is given as the first of STAND_IN_RULES' patterns
# that matches the file's name says ("--version" for that question): "finding" reports
# one finding per file of the tree the file is or includes, tagged STAND_IN_TAG, and
# ends with status 1 as clang-tidy does when it finds something; "error" reports that
# the file does not compile; "kill" and "status N" print half a finding and die so.
STAND_IN = r"""
import fnmatch, json, os, re, signal, sys

rules = json.loads(os.environ["STAND_IN_RULES"])
version = "--version" in sys.argv
path = "--version" if version else sys.argv[sys.argv.index("--") - 1]
act = next(a for p, a in rules.items() if p == path or fnmatch.fnmatch(os.path.basename(path), p))
if act == "real":
    os.execv(REAL, [REAL, *sys.argv[1:]])
if act in ("kill", "status 134"):
    sys.stderr.write(f"{path}:1:1: warning: planted finding cut sh")
    sys.stderr.flush()
    if act == "kill":
        os.kill(os.getpid(), signal.SIGKILL)
    sys.exit(134)
if act == "error":
    print(f"{path}:1:10: error: 'missing.h' file not found [clang-diagnostic-error]")
    sys.exit(1)
members = re.findall(r'^#include "(/[^"]+[.]cpp)"$', open(path).read(), re.M) or [path]
for member in members:
    print(f"{member}:1:1: warning: planted finding of {os.environ['STAND_IN_TAG']} [bugprone-planted]")
sys.exit(1)
"""


def finding(name, tag):
    return f"{ROOT}/{name}:1:1: warning: planted finding of {tag} [bugprone-planted]"


class TidyPass(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kestro-tidy-pass-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.bin = os.path.join(self.folder, "bin")
        os.makedirs(self.bin)
        with open(os.path.join(self.bin, "clang-tidy"), "w") as f:
            # The interpreter that runs this test, without the site's packages: the stand-in
            # starts many times, and a python3 on PATH may be a wrapper that takes long to.
            f.write(f"#!{sys.executable} -S" + STAND_IN.replace("REAL", repr(REAL)))
        # A compiler that ends well and lists nothing: no digest can be made.
        with open(os.path.join(self.bin, "silent-compiler"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        for name in ("clang-tidy", "silent-compiler"):
            os.chmod(os.path.join(self.bin, name), 0o755)

    def make_build(self, compiler):
        """A build folder whose compile commands name two unity units of src/platform
        and db/SourceFolder.cpp; its path."""
        build = tempfile.mkdtemp(dir=self.folder, prefix="build-")
        os.makedirs(os.path.join(build, "platform"))
        commands = []
        for i, member in enumerate((PHASE, THREAD_OWNED)):
            commands.append(os.path.join(build, "platform", f"unity_{i}_cxx.cxx"))
            with open(commands[-1], "w") as f:
                f.write(f'#include "{ROOT}/{member}"\n')
        commands.append(os.path.join(ROOT, SOURCE_FOLDER))
        entries = [{"directory": build, "file": path,
                    "arguments": [compiler, f"-I{ROOT}/src", "-std=c++20", "-o", "unit.o", "-c", path]}
                   for path in commands]
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump(entries, f)
        return build

    def run_stand_in(self, command, rules, tag):
        environment = dict(os.environ, PATH=f"{self.bin}:{os.environ['PATH']}",
                           KESTRO_STYLE_CACHE=self.cache, STAND_IN_RULES=json.dumps(rules), STAND_IN_TAG=tag)
        return subprocess.run(command, cwd=ROOT, env=environment, input="", capture_output=True, text=True)

    def cached_files(self):
        return [os.path.join(d, f) for d, _, files in os.walk(self.cache) for f in files]

    def test_a_clang_tidy_that_dies_fails_its_unit_and_leaves_it_unchecked_next_time(self):
        library = "{build}/style-units/library-0.cpp (2 files of src/platform)"
        second_unit = f"{{build}}/platform/unity_1_cxx.cxx ({THREAD_OWNED})"
        killed = "clang-tidy was killed by signal 9 (SIGKILL) on "
        # (case, rules of the first run, compiler, its failures, the files it reports,
        #  the files the second run checks again rather than taking from the cache)
        cases = [
            ("every clang-tidy ends normally", {"*": "finding"}, COMPILER, [], FILES, ()),
            ("the library as one is killed", {"library-*": "kill", "*": "finding"}, COMPILER,
             [killed + library], [SOURCE_FOLDER], [PHASE, THREAD_OWNED]),
            ("a fallback unit ends with status 134",
             {"library-*": "error", "unity_1_cxx.cxx": "status 134", "*": "finding"}, COMPILER,
             [f"clang-tidy ended with status 134 on {second_unit}"], [PHASE, SOURCE_FOLDER], [PHASE, THREAD_OWNED]),
            ("a file of the file-by-file fallback is killed",
             {"library-*": "error", "unity_*": "error", "ThreadOwned.cpp": "kill", "*": "finding"}, COMPILER,
             [killed + THREAD_OWNED], [PHASE, SOURCE_FOLDER], [PHASE, THREAD_OWNED]),
            ("a file checked alone is killed", {"SourceFolder.cpp": "kill", "*": "finding"}, COMPILER,
             [killed + SOURCE_FOLDER], [PHASE, THREAD_OWNED], [SOURCE_FOLDER]),
            ("no unit's includes can be listed", {"*": "finding"}, os.path.join(self.bin, "silent-compiler"),
             [], FILES, FILES),
            ("clang-tidy gives no version", {"--version": "kill", "*": "finding"}, COMPILER, [], FILES, FILES),
        ]
        for case, rules, compiler, failures, reported, again in cases:
            with self.subTest(case):
                build = self.make_build(compiler)
                self.cache = os.path.join(build, "cache")
                command = [sys.executable, os.path.join(ROOT, "scripts", "style-tidy.py"), build, "2"]
                first = self.run_stand_in(command, {"--version": "real", **rules}, "the first run")
                self.assertEqual(first.stdout.splitlines(), sorted(finding(f, "the first run") for f in reported))
                self.assertEqual(first.stderr.splitlines(),
                                 [f"ERROR: style: {f}".replace("{build}", build) for f in failures])
                self.assertEqual(first.returncode, 1 if failures else 0)
                second = self.run_stand_in(command, {"--version": rules.get("--version", "real"), "*": "finding"},
                                           "the second run")
                self.assertEqual(second.stdout.splitlines(),
                                 sorted(finding(f, "the second run" if f in again else "the first run")
                                        for f in FILES))
                self.assertEqual((second.returncode, second.stderr), (0, ""))

    def test_the_style_check_fails_on_a_killed_clang_tidy_and_finds_what_there_is_next_time(self):
        if subprocess.run(["git", "rev-parse", "--git-dir"], cwd=ROOT, capture_output=True).returncode != 0:
            self.skipTest("not a git checkout: scripts/style checks nothing")
        build = self.make_build(COMPILER)
        self.cache = os.path.join(self.folder, "fresh-cache")
        command = ["bash", os.path.join(ROOT, "scripts", "style"), "HEAD", build]
        killed = self.run_stand_in(command, {"--version": "real", "*": "kill"}, "the first run")
        self.assertNotEqual(killed.returncode, 0)
        for unit in (f"{build}/style-units/library-0.cpp (2 files of src/platform)", SOURCE_FOLDER):
            self.assertIn(f"ERROR: style: clang-tidy was killed by signal 9 (SIGKILL) on {unit}\n", killed.stderr)
        self.assertIn("ERROR: style: the clang-tidy pass failed (status 1;", killed.stderr)
        self.assertNotIn("planted finding", killed.stdout)
        self.assertEqual(self.cached_files(), [])

        finds = self.run_stand_in(command, {"--version": "real", "*": "finding"}, "the second run")
        self.assertNotEqual(finds.returncode, 0)
        for name in FILES:
            self.assertIn(finding(name, "the second run") + "\n", finds.stdout)
        self.assertIn("ERROR: style: clang-tidy finds the above", finds.stderr)


if __name__ == "__main__":
    if not REAL:
        print("SKIPPED: no clang-tidy on PATH to answer --version as the stand-ins do")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
