#!/usr/bin/env python3
"""The names check of scripts/style: clang-tidy (.clang-tidy, the scheme of
DEVELOPERS.md "Names") over the lines a change wrote in the project's own code.

   git diff -U0 BASE -- FILES | scripts/style-names.py BUILD

Prints the findings on the changed lines, one per line, and nothing else.

Parsing a translation unit costs far more than checking its names, and the
units of one library parse the same headers. The .cpp files of a library are
therefore checked together, eight to a unit that includes them one after the
other, as the unity build of scripts/demo compiles them (DEVELOPERS.md: a
library's files are written to allow that); those that must compile alone
(SKIP_UNITY_BUILD_INCLUSION) are checked alone. A changed header is checked in
a unit of its library too, included after the .cpp files. Every unit is given
the changed lines of all files, so a name is judged in whichever unit it is
parsed. Files of db/ and bench/ (programs, not libraries) are checked one by one.
A unit that does not compile is checked again file by file, so a finding is
never lost to a unit's failure.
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


def changed_lines(diff):
    """{path: [[first, last], ...]} of the added lines of a -U0 diff."""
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
                lines.setdefault(name, []).append([first, first + count - 1])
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


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1])
    lines = changed_lines(sys.stdin.read())
    if not lines:
        return 0
    entries = {os.path.normpath(e["file"]): e for e in json.load(open(os.path.join(build, "compile_commands.json")))}
    alone = alone_in_unity_builds(root)
    line_filter = json.dumps([{"name": n, "lines": r} for n, r in sorted(lines.items())], separators=(",", ":"))

    # A library: src/<name>/; its units share the compile arguments of its files.
    def library(path):
        parts = path.split("/")
        return parts[1] if parts[0] == "src" and len(parts) > 2 else None

    singles = []  # (path, arguments or None for the compilation database's)
    groups = {}  # (library, arguments) -> [absolute path]
    headers = {}  # library -> [absolute path]
    for name in sorted(lines):
        path = os.path.join(root, name)
        lib = library(name)
        if lib is None or path in alone:
            singles.append(name)
        elif name.endswith(".h"):
            headers.setdefault(lib, []).append(path)
        elif path in entries:
            groups.setdefault((lib, tuple(compile_arguments(entries[path]))), []).append(path)
        else:
            singles.append(name)
    units = []  # (unit file, [member paths], arguments)
    unit_folder = os.path.join(build, "style-units")
    shutil.rmtree(unit_folder, ignore_errors=True)
    os.makedirs(unit_folder)
    for lib in sorted(headers):
        if not any(key[0] == lib for key in groups):
            # No changed .cpp in the library: its headers go with the arguments of any of its files.
            for path, entry in sorted(entries.items()):
                if path.startswith(os.path.join(root, "src", lib) + "/") and path not in alone:
                    groups[(lib, tuple(compile_arguments(entry)))] = []
                    break
            else:
                singles.extend(os.path.relpath(h, root) for h in headers[lib])
                continue
    for (lib, arguments), members in sorted(groups.items()):
        chunks = [members[i : i + UNIT_FILES] for i in range(0, len(members), UNIT_FILES)] or [[]]
        chunks[-1] = chunks[-1] + headers.pop(lib, [])
        for chunk in chunks:
            unit = os.path.join(unit_folder, f"{lib}-{len(units)}.cpp")
            with open(unit, "w") as out:
                out.writelines(f'#include "{member}"\n' for member in chunk)
            units.append((unit, chunk, list(arguments)))

    def tidy(path, arguments=None):
        command = ["clang-tidy", "-quiet", f"--config-file={root}/.clang-tidy", f"-line-filter={line_filter}", path]
        command += ["--", *arguments, "-w"] if arguments is not None else [f"-p={build}", "-extra-arg=-w"]
        run = subprocess.run(command, cwd=root, capture_output=True, text=True)
        return run.stdout + run.stderr

    def check_unit(unit):
        path, members, arguments = unit
        output = tidy(path, arguments)
        if "clang-diagnostic-error" not in output:
            return output
        # The unit does not compile as one: each member on its own.
        return "".join(tidy(m, compile_arguments(entries[m]) if m in entries else None) for m in members)

    jobs = [lambda u=u: check_unit(u) for u in units] + [lambda s=s: tidy(s) for s in singles]
    with ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        outputs = list(pool.map(lambda job: job(), jobs))
    findings = sorted({line for output in outputs for line in output.splitlines() if re.search(r"(warning|error):", line)})
    for line in findings:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
