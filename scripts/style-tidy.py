#!/usr/bin/env python3
"""The clang-tidy pass of scripts/style: the checks of .clang-tidy (the names of
DEVELOPERS.md "Names" and the families that find faults) over the whole of the
project's own code, src/, db/ and bench/.

   git diff -U0 BASE -- FILES | scripts/style-tidy.py BUILD [JOBS]

Prints the findings, one per line, and nothing else. A finding of the names is
kept on the lines of the diff only (code older than the scheme keeps its names
until it is edited); every other finding is kept wherever it is. A clang-tidy
that does not end as it does normally (its own status 0 or 1), killed by a
signal or ending with another status, leaves its unit unchecked: an "ERROR:"
line on standard error names the unit and how clang-tidy ended, the exit status
is 1, and the findings of the other units are still printed.

The pass costs the same whatever a change touched: every file is parsed once per
run. Parsing a translation unit costs far more than checking it, and the units
of one library parse the same headers, so the .cpp files of a library are
checked together, all in one unit that includes them one after the other
(DEVELOPERS.md: a library's files are written to allow that). The units of a
unity build (KESTRO_UNITY_BUILD), which its compile commands name, are joined
so; otherwise the units are made here as the unity build would make them, eight
files to a unit, and joined alike. Files that must compile alone
(SKIP_UNITY_BUILD_INCLUSION) are checked alone, and so are the files of db/ and
bench/ that a unity build does not join. Headers are checked where the units
include them (.clang-tidy's HeaderFilterRegex). A library that does not compile
as one unit is checked again unit by unit, and a unit that does not compile
file by file, so a finding is never lost to a unit's failure. JOBS units run at
once (default: the processors this process may use), the largest first.

The findings of a unit are kept in a cache (KESTRO_STYLE_CACHE, default
~/.cache/kestro-style) under a digest of everything they follow from: this
script, clang-tidy's version, .clang-tidy, the unit's arguments and the content
of every file the unit includes (as the compiler lists them), with the paths of
the tree and the build folder written alike in every clone. A unit whose digest
is there is not checked again: a run on a fresh clone of code that another clone
checked takes its findings. KESTRO_STYLE_CACHE= (empty) checks every unit. A
unit with a clang-tidy that did not end normally, in its own run or in a
fallback's, is not kept; nor is one whose digest cannot be made (its includes
cannot be listed, or clang-tidy does not give its version), which is checked
each time.
"""
import hashlib
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

UNIT_FILES = 8
NAMES_CHECK = "readability-identifier-naming"
# Findings not looked up for this long are dropped from the cache.
CACHE_DAYS = 30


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


def command_words(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def compile_arguments(entry):
    """The arguments of a compile command without the compiler, output and source."""
    kept, skip = [], False
    for arg in command_words(entry)[1:]:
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


def without_dependency_files(arguments):
    """The arguments without those that write a dependency file (the build's own)."""
    kept, skip = [], False
    for arg in arguments:
        if skip:
            skip = False
        elif arg in ("-MT", "-MQ", "-MF"):
            skip = True
        elif arg not in ("-MD", "-MMD"):
            kept.append(arg)
    return kept


def unity_members(path):
    """The files a unity unit that CMake generated includes, in order."""
    return [os.path.normpath(m) for m in re.findall(r'^#include "([^"]+)"', open(path).read(), re.M)]


def abnormal_end(status):
    """How a clang-tidy that ended with this status ended, when that is not as it
    ends normally (0, or 1 when it finds something or a file does not compile);
    None when it is."""
    if status < 0:
        try:
            name = f" ({signal.Signals(-status).name})"
        except ValueError:
            name = ""
        return f"was killed by signal {-status}{name}"
    if status > 1:
        return f"ended with status {status}"
    return None


def kept(finding, root, lines, generated):
    """Whether a finding line is reported: the names on the changed lines only, and
    nothing of the units themselves (which include .cpp files on purpose), which
    lie in the build folder."""
    match = re.match(r"^(.*?):(\d+):\d+: (?:warning|error): .*\[([^\]]*)\]$", finding)
    if not match:
        return True
    path, line, checks = match.group(1), int(match.group(2)), match.group(3)
    if os.path.normpath(os.path.join(root, path)).startswith(generated + "/"):
        return False
    if NAMES_CHECK not in checks.split(","):
        return True
    name = os.path.relpath(os.path.normpath(os.path.join(root, path)), root)
    return any(first <= line <= last for first, last in lines.get(name, []))


class FindingsCache:
    """The findings of units already checked, by the digest of what they follow from."""

    def __init__(self, root, build):
        folder = os.environ.get("KESTRO_STYLE_CACHE")
        if folder is None:
            folder = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "kestro-style")
        self.folder = folder
        # Longest first: the build folder may lie in the tree.
        self.places = sorted([(build, "@BUILD@"), (root, "@ROOT@")], key=lambda p: -len(p[0]))
        self.file_digests = {}
        common = hashlib.sha256()
        common.update(open(os.path.abspath(__file__), "rb").read())
        version = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True)
        common.update(version.stdout.encode())
        common.update(open(os.path.join(root, ".clang-tidy"), "rb").read())
        # Without clang-tidy's version no digest says what the findings follow from.
        self.common = common.hexdigest() if version.returncode == 0 and version.stdout.strip() else None

    def enabled(self):
        return bool(self.folder) and self.common is not None

    def neutral(self, text):
        for place, mark in self.places:
            text = text.replace(place, mark)
        return text

    def placed(self, text):
        for place, mark in self.places:
            text = text.replace(mark, place)
        return text

    def file_digest(self, path):
        digest = self.file_digests.get(path)
        if digest is None:
            with open(path, "rb") as f:
                data = f.read()
            for place, mark in self.places:
                data = data.replace(place.encode(), mark.encode())
            digest = self.file_digests[path] = hashlib.sha256(data).hexdigest()
        return digest

    def digest(self, path, compiler, arguments):
        """The digest of a unit, or None when its includes cannot be listed."""
        listed = subprocess.run([compiler, *without_dependency_files(arguments), "-w", "-M", path],
                                capture_output=True, text=True)
        rule = listed.stdout.replace("\\\n", " ")
        files = rule.split(":", 1)[1].split() if ":" in rule else []
        # A rule that does not list the unit itself lists none of what it includes.
        if listed.returncode != 0 or not files or os.path.normpath(files[0]) != os.path.normpath(path):
            return None
        h = hashlib.sha256(self.common.encode())
        h.update(self.neutral(path + "\0" + "\0".join(arguments)).encode())
        for f in files:
            h.update(self.neutral(os.path.normpath(f)).encode())
            h.update(self.file_digest(os.path.normpath(f)).encode())
        return h.hexdigest()

    def entry(self, digest):
        return os.path.join(self.folder, digest[:2], digest)

    def get(self, digest):
        try:
            with open(self.entry(digest)) as f:
                text = f.read()
        except OSError:
            return None
        os.utime(self.entry(digest))
        return self.placed(text)

    def put(self, digest, output):
        entry = self.entry(digest)
        os.makedirs(os.path.dirname(entry), exist_ok=True)
        with tempfile.NamedTemporaryFile("w", dir=os.path.dirname(entry), delete=False) as f:
            f.write(self.neutral(output))
        os.replace(f.name, entry)

    def prune(self):
        limit = time.time() - CACHE_DAYS * 86400
        for folder, _, files in os.walk(self.folder):
            for name in files:
                path = os.path.join(folder, name)
                try:
                    if os.path.getmtime(path) < limit:
                        os.remove(path)
                except OSError:
                    pass


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] else len(os.sched_getaffinity(0))
    lines = changed_lines(sys.stdin.read())
    commands = json.load(open(os.path.join(build, "compile_commands.json")))
    entries = {os.path.normpath(e["file"]): e for e in commands}
    alone = alone_in_unity_builds(root)
    own = tuple(os.path.join(root, folder) + "/" for folder in ("src", "db", "bench"))

    units = []  # (unit file, [member paths], compile entry, arguments)
    singles = []  # (path, compile entry, arguments)
    groups = {}  # (library, arguments) -> [path]
    for path, entry in sorted(entries.items()):
        arguments = compile_arguments(entry)
        if path.startswith(build + "/") and re.match(r"unity_\d+_cxx\.cxx$", os.path.basename(path)):
            members = unity_members(path)
            if members and all(m.startswith(own) for m in members):
                units.append((path, members, entry, arguments))
            continue
        name = os.path.relpath(path, root)
        parts = name.split("/")
        if parts[0] not in ("src", "db", "bench") or not name.endswith(".cpp"):
            continue
        if parts[0] == "src" and len(parts) > 2 and path not in alone:
            groups.setdefault((parts[1], tuple(arguments)), []).append((path, entry))
        else:
            singles.append((path, entry, arguments))
    unit_folder = os.path.join(build, "style-units")
    shutil.rmtree(unit_folder, ignore_errors=True)
    os.makedirs(unit_folder)
    for (lib, arguments), members in sorted(groups.items()):
        for i in range(0, len(members), UNIT_FILES):
            chunk = members[i : i + UNIT_FILES]
            unit = os.path.join(unit_folder, f"{lib}-{len(units)}.cpp")
            with open(unit, "w") as out:
                out.writelines(f'#include "{member}"\n' for member, _ in chunk)
            units.append((unit, [m for m, _ in chunk], chunk[0][1], list(arguments)))

    def unit_name(path, members=()):
        """A unit as its line of failure names it: its file, and the files it includes."""
        name = os.path.relpath(path, root) if path.startswith(root + "/") else path
        if not members:
            return name
        if len(members) == 1:
            return f"{name} ({os.path.relpath(members[0], root)})"
        return f"{name} ({len(members)} files of {os.path.relpath(os.path.commonpath(members), root)})"

    # A check gives (output, failures): the failures name each clang-tidy that did not
    # end normally, whose partial output is dropped.
    def tidy(path, arguments, members=()):
        command = ["clang-tidy", "-quiet", f"--config-file={root}/.clang-tidy", path, "--", *arguments, "-w"]
        run = subprocess.run(command, cwd=root, capture_output=True, text=True)
        ended = abnormal_end(run.returncode)
        if ended:
            return "", [f"clang-tidy {ended} on {unit_name(path, members)}"]
        return run.stdout + run.stderr, []

    def joined(checks):
        checks = list(checks)
        return "".join(c[0] for c in checks), [f for c in checks for f in c[1]]

    def check_unit(path, members, arguments):
        output, failures = tidy(path, arguments, members)
        if failures or "clang-diagnostic-error" not in output:
            return output, failures
        # The unit does not compile as one: each member on its own.
        return joined(tidy(m, arguments) for m in members)

    cache = FindingsCache(root, build)

    def cached(path, entry, arguments, check):
        digest = cache.digest(path, command_words(entry)[0], arguments) if cache.enabled() else None
        if digest:
            output = cache.get(digest)
            if output is not None:
                return output, []
        output, failures = check()
        if digest and not failures:
            cache.put(digest, output)
        return output, failures

    # The units of one library (one folder of src/, one set of arguments) are checked as one:
    # a library's files parse the same headers, which cost far more than checking
    # the code (a library of 32 files: 246 s of processor time in units of 8, 70 s
    # in one). A library that does not compile as one unit falls back to its units.
    libraries = {}
    for unit in units:
        folder = os.path.relpath(unit[1][0], root).split("/")
        library = folder[:2] if folder[0] == "src" else folder[:1]
        libraries.setdefault((tuple(library), tuple(unit[3])), []).append(unit)
    merged = []
    for arguments, parts in sorted(libraries.items(), key=lambda item: item[1][0][0]):
        if len(parts) == 1:
            merged.append((parts[0], []))
            continue
        first = parts[0]
        path = os.path.join(unit_folder, f"library-{len(merged)}.cpp")
        members = [m for part in parts for m in part[1]]
        with open(path, "w") as out:
            out.writelines(f'#include "{member}"\n' for member in members)
        merged.append(((path, members, first[2], first[3]), parts))

    def check_library(library, parts):
        path, members, _, arguments = library
        if not parts:
            return check_unit(path, members, arguments)
        output, failures = tidy(path, arguments, members)
        if failures or "clang-diagnostic-error" not in output:
            return output, failures
        return joined(check_unit(p[0], p[1], p[3]) for p in parts)

    # The largest first, so that the last to finish is a small one.
    merged.sort(key=lambda m: -len(m[0][1]))
    work = [lambda m=m: cached(m[0][0], m[0][2], m[0][3], lambda: check_library(*m)) for m in merged]
    work += [lambda s=s: cached(s[0], s[1], s[2], lambda: tidy(s[0], s[2])) for s in singles]
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        checks = list(pool.map(lambda job: job(), work))
    if cache.enabled():
        cache.prune()
    findings = {line for output, _ in checks for line in output.splitlines() if re.search(r"(warning|error):", line)}
    failures = [f for _, unit_failures in checks for f in unit_failures]
    for line in sorted(findings):
        if kept(line, root, lines, build):
            print(line)
    for failure in sorted(failures):
        print(f"ERROR: style: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
