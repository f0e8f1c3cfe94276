#!/usr/bin/env python3
"""The include graph of src/ by folder: no cycle, and no include that leaves
its folder by a relative path, which the per-library include roots of the
build could not see. Prints the graph."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)


def graph(src):
    folders = sorted(f for f in os.listdir(src) if os.path.isdir(os.path.join(src, f)))
    edges = {f: set() for f in folders}
    problems = []
    for folder in folders:
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    if ".." in target.split("/"):
                        problems.append("%s: relative include %s" % (os.path.relpath(path, src), target))
                    head = target.split("/")[0]
                    if "/" in target and head in edges and head != folder:
                        edges[folder].add(head)
    return edges, problems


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
    for folder in sorted(edges, key=lambda f: (len(edges[f]), f)):
        print("%-12s -> %s" % (folder, ", ".join(sorted(edges[folder])) or "(nothing)"))
    found = cycle(edges)
    if found:
        problems.append("cycle: " + " -> ".join(found))
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
