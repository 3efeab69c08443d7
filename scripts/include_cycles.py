#!/usr/bin/env python3
"""Fails when src/ has an include circle: between two files, or between two
rooms (a room is a folder of src/, e.g. status/cache). Tests are left out of
the rooms' graph: a test may use a room above its own to set things up.

Usage: scripts/include_cycles.py [src-dir]"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def graphs(src):
    files, rooms = {}, {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        name = path.relative_to(src).as_posix()
        included = [i for i in INCLUDE.findall(path.read_text()) if (src / i).is_file()]
        files[name] = set(included)
        if not path.stem.endswith(("_test", "_perftest")):
            room = rooms.setdefault(str(pathlib.PurePosixPath(name).parent), set())
            room.update(str(pathlib.PurePosixPath(i).parent) for i in included)
    for room, below in rooms.items():
        below.discard(room)
    return files, rooms


def circle(graph):
    """One circle of the graph as a list of its nodes, or None."""
    state = {}  # absent: not seen; 1: on the path; 2: done

    def visit(node, path):
        state[node] = 1
        path.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path)
                if found:
                    return found
        path.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    files, rooms = graphs(src)
    failed = False
    for what, graph in (("files", files), ("rooms", rooms)):
        found = circle(graph)
        if found:
            print(f"include circle between {what}: " + " -> ".join(found), file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
