#!/usr/bin/env python3
"""The clang-tidy pass of scripts/style: the checks of .clang-tidy (the names of
DEVELOPERS.md "Names" and the families that find faults) over the whole of the
project's own code, src/, db/ and bench/.

   git diff -U0 BASE -- FILES | scripts/style-tidy.py BUILD [JOBS]

Prints the findings, one per line, and nothing else. A finding of the names is
kept on the lines of the diff only (code older than the scheme keeps its names
until it is edited); every other finding is kept wherever it is.

The pass costs the same whatever a change touched: every file is parsed once per
run. Parsing a translation unit costs far more than checking it, and the units
of one library parse the same headers, so the .cpp files of a library are
checked together, eight to a unit that includes them one after the other, as
the unity build of scripts/demo compiles them (DEVELOPERS.md: a library's files
are written to allow that); those that must compile alone
(SKIP_UNITY_BUILD_INCLUSION) are checked alone, and so are the files of db/ and
bench/ (programs, not libraries). Headers are checked where the units include
them (.clang-tidy's HeaderFilterRegex). A unit that does not compile is checked
again file by file, so a finding is never lost to a unit's failure. JOBS units
run at once (default: the processors this process may use).
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

UNIT_FILES = 8
NAMES_CHECK = "readability-identifier-naming"


def changed_lines(diff):
    """{path: [(first, last), ...]} of the added lines of a -U0 diff."""
    lines, name = {}, None
    for line in diff.splitlines():
        match = re.match(r"^\+\+\+ \"?b/([^\t\n\"]*)", line)
        if match:
            name = match.group(1)
            continue
        match = re.match(r"^@@.*\+(\d+)(,(\d+))?", line)
        if match and name:
            first, count = int(match.group(1)), int(match.group(3) or 1)
            if count:
                lines.setdefault(name, []).append((first, first + count - 1))
    return lines


def compile_arguments(entry):
    """The arguments of a compile command without the compiler, output and source."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept, skip = [], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-c"):
            skip = arg == "-o"
        elif os.path.normpath(os.path.join(entry["directory"], arg)) != os.path.normpath(entry["file"]):
            kept.append(arg)
    return kept


def alone_in_unity_builds(root):
    """The .cpp files a library's CMakeLists keeps out of its unity build."""
    alone = set()
    for folder, _, files in os.walk(os.path.join(root, "src")):
        if "CMakeLists.txt" not in files:
            continue
        text = open(os.path.join(folder, "CMakeLists.txt")).read()
        for call in re.findall(r"set_source_files_properties\(([^)]*)\)", text):
            if "SKIP_UNITY_BUILD_INCLUSION" in call:
                for name in call.split("PROPERTIES")[0].split():
                    alone.add(os.path.normpath(os.path.join(folder, name)))
    return alone


def kept(finding, root, lines, unit_folder):
    """Whether a finding line is reported: the names on the changed lines only, and
    nothing of the units themselves (which include .cpp files on purpose)."""
    match = re.match(r"^(.*?):(\d+):\d+: (?:warning|error): .*\[([^\]]*)\]$", finding)
    if not match:
        return True
    path, line, checks = match.group(1), int(match.group(2)), match.group(3)
    if os.path.normpath(os.path.join(root, path)).startswith(unit_folder + "/"):
        return False
    if NAMES_CHECK not in checks.split(","):
        return True
    name = os.path.relpath(os.path.normpath(os.path.join(root, path)), root)
    return any(first <= line <= last for first, last in lines.get(name, []))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else len(os.sched_getaffinity(0))
    lines = changed_lines(sys.stdin.read())
    entries = {os.path.normpath(e["file"]): e for e in json.load(open(os.path.join(build, "compile_commands.json")))}
    alone = alone_in_unity_builds(root)

    singles = []  # (path, arguments)
    groups = {}  # (library, arguments) -> [path]
    for path, entry in sorted(entries.items()):
        name = os.path.relpath(path, root)
        parts = name.split("/")
        if parts[0] not in ("src", "db", "bench") or not name.endswith(".cpp"):
            continue
        arguments = compile_arguments(entry)
        if parts[0] == "src" and len(parts) > 2 and path not in alone:
            groups.setdefault((parts[1], tuple(arguments)), []).append(path)
        else:
            singles.append((path, arguments))
    units = []  # (unit file, [member paths], arguments)
    unit_folder = os.path.join(build, "style-units")
    shutil.rmtree(unit_folder, ignore_errors=True)
    os.makedirs(unit_folder)
    for (lib, arguments), members in sorted(groups.items()):
        for i in range(0, len(members), UNIT_FILES):
            chunk = members[i : i + UNIT_FILES]
            unit = os.path.join(unit_folder, f"{lib}-{len(units)}.cpp")
            with open(unit, "w") as out:
                out.writelines(f'#include "{member}"\n' for member in chunk)
            units.append((unit, chunk, list(arguments)))

    def tidy(path, arguments):
        command = ["clang-tidy", "-quiet", f"--config-file={root}/.clang-tidy", path, "--", *arguments, "-w"]
        run = subprocess.run(command, cwd=root, capture_output=True, text=True)
        return run.stdout + run.stderr

    def check_unit(unit):
        path, members, arguments = unit
        output = tidy(path, arguments)
        if "clang-diagnostic-error" not in output:
            return output
        # The unit does not compile as one: each member on its own.
        return "".join(tidy(m, compile_arguments(entries[m])) for m in members)

    work = [lambda u=u: check_unit(u) for u in units] + [lambda s=s: tidy(*s) for s in singles]
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        outputs = list(pool.map(lambda job: job(), work))
    findings = {line for output in outputs for line in output.splitlines() if re.search(r"(warning|error):", line)}
    for line in sorted(findings):
        if kept(line, root, lines, unit_folder):
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
