#!/usr/bin/env python3
"""The include graph of src/ by library (a folder of src/, or a room of
src/host): no cycle, no include that leaves its folder by a relative path,
which the per-library include roots of the build could not see, and no
include of a header that is not there. Also the naming rule for the code
that calls the system: only files of src/host named posix_* include a
system header, each posix_ source includes one, and every source of the
host offers what it defines in the header of its name (x.h for x.cpp or
posix_x.cpp). Given the tests folder too, its host tests stand in the
folders of the rooms they test, as the build finds them nowhere else.
Prints the graph."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
# Angle includes that are the compiler's, not the system's.
COMPILER_HEADERS = {"emmintrin.h"}
SYSTEM_PREFIX = "posix_"


def is_system_header(target):
    # The C++ standard library's headers have no ".h" and no folder.
    return (target.endswith(".h") or "/" in target) and target not in COMPILER_HEADERS


def sources(src):
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(root, name)
                yield os.path.relpath(root, src), name, path


def graph(src):
    libraries = sorted({lib for lib, _, _ in sources(src) if lib != "."})
    tops = {lib.split("/")[0] for lib in libraries}
    edges = {lib: set() for lib in libraries}
    problems = []
    headers_by_name = {}
    for lib, name, _ in sources(src):
        headers_by_name.setdefault(name, []).append(lib + "/" + name)
    for lib, name, path in sources(src):
        rel = os.path.relpath(path, src)
        if lib in tops and any(other.startswith(lib + "/") for other in libraries):
            problems.append("%s: %s holds rooms; this file belongs in one" % (rel, lib))
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        system = []
        for kind, target in INCLUDE.findall(text):
            if ".." in target.split("/"):
                problems.append("%s: relative include %s" % (rel, target))
                continue
            if kind == "<":
                if is_system_header(target):
                    system.append(target)
                continue
            if "/" not in target or target.split("/")[0] not in tops:
                continue
            if not os.path.isfile(os.path.join(src, target)):
                found = headers_by_name.get(os.path.basename(target), [])
                hint = " (now %s)" % " or ".join(found) if found else ""
                problems.append("%s: includes %s, which is not there%s" % (rel, target, hint))
                continue
            head = os.path.dirname(target)
            if head in edges and head != lib:
                edges[lib].add(head)
        named = name.startswith(SYSTEM_PREFIX)
        if system and not (named and lib.startswith("host/")):
            problems.append("%s: includes %s; only files of src/host named %s* call the system"
                            % (rel, ", ".join(system), SYSTEM_PREFIX))
        if named and name.endswith(".cpp") and not system:
            problems.append("%s: named %s* but includes no system header" % (rel, SYSTEM_PREFIX))
        if lib.startswith("host/") and name.endswith(".cpp"):
            stem = name[:-4]
            offered = {stem + ".h"}
            if named:
                offered.add(stem[len(SYSTEM_PREFIX):] + ".h")
            if not any(os.path.isfile(os.path.join(src, lib, h)) for h in offered):
                problems.append("%s: no header of its name beside it (%s)" % (rel, " or ".join(sorted(offered))))
    return edges, problems


def misplaced_host_tests(src, tests):
    rooms = set(os.listdir(os.path.join(src, "host")))
    problems = []
    for root, _, files in os.walk(os.path.join(tests, "host")):
        room = os.path.relpath(root, os.path.join(tests, "host"))
        for name in sorted(files):
            if room not in rooms:
                problems.append("%s: not in a folder of a room of src/host (%s)"
                                % (os.path.relpath(os.path.join(root, name), tests), ", ".join(sorted(rooms))))
    return problems


def cycle(edges):
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(edges[node]):
            if state.get(nxt) == "open":
                loop = trail + [node]
                return loop[loop.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, trail + [node])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    edges, problems = graph(src)
    if len(sys.argv) > 2:
        problems += misplaced_host_tests(src, sys.argv[2])
    for lib in sorted(edges, key=lambda f: (len(edges[f]), f)):
        print("%-16s -> %s" % (lib, ", ".join(sorted(edges[lib])) or "(nothing)"))
    found = cycle(edges)
    if found:
        problems.append("cycle: " + " -> ".join(found))
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
