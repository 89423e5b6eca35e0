#!/usr/bin/env python3
"""Checks that the #include "..." lines of a source tree keep its layers.

    tools/check_layers.py [--layers] [SRC]     (SRC defaults to the src folder beside tools)

Each folder of SRC is a layer and may include only itself and the folders listed for it
below. A header and its source file (a/b.h, a/b.cpp) are one unit; no chain of includes
may lead from a unit back to itself. Prints one line for each faulty edge and for each
cycle, and exits 1 when there is any; exits 0 silently when the tree is clean. With
--layers it first prints each layer, bottom first, with the layers its files include.
"""

import re
import sys
from pathlib import Path

# The folders each folder may include besides itself, bottom first: the console (the
# terminal) and io (files) under everything, the application on top. Each of the program's folders sees those before it,
# except that packets and the store draw nothing (the store's one box is the board lock's
# waiting box) and the run state owns the list box but draws with nothing else.
BASE = {"console", "io", "config", "listbox", "greybox"}
MAY_INCLUDE = {
    "console": set(),
    "io": set(),
    "config": {"console", "io"},
    "listbox": {"console"},
    "greybox": {"console"},
    "packet": {"console", "io", "config"},
    "store": {"console", "io", "config", "greybox", "packet"},
    "run": {"console", "io", "config", "listbox", "packet", "store"},
    "screens": BASE | {"packet", "store", "run"},
    "ops": BASE | {"packet", "store", "run", "screens"},
    "app": BASE | {"packet", "store", "run", "screens", "ops"},
}

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def include_edges(root):
    """(including file, included file) for every quoted include that names a file of root,
    as paths relative to root. An include is looked up from root, then beside the file."""
    root = root.resolve()
    edges = []
    for path in sorted(p for p in root.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file()):
        for name in INCLUDE.findall(path.read_text(errors="replace")):
            for candidate in ((root / name).resolve(), (path.parent / name).resolve()):
                if candidate.is_file() and candidate.is_relative_to(root):
                    edges.append((path.relative_to(root), candidate.relative_to(root)))
                    break
    return edges


def folder(rel):
    return rel.parts[0] if len(rel.parts) > 1 else ""


def unit(rel):
    return rel.with_suffix("").as_posix()


def layer_faults(edges, shown):
    faults = []
    for a, b in edges:
        fa, fb = folder(a), folder(b)
        if fa not in MAY_INCLUDE:
            faults.append(f"layer: {shown(a)} is in no layer (folders: {', '.join(MAY_INCLUDE)})")
        elif fa != fb and fb not in MAY_INCLUDE[fa]:
            allowed = "only " + ", ".join(sorted(MAY_INCLUDE[fa])) if MAY_INCLUDE[fa] else "no other folder"
            faults.append(f"layer: {shown(a)} -> {shown(b)}: {fa} may include {allowed}")
    return list(dict.fromkeys(faults))


def strongly_connected(graph):
    """Tarjan's algorithm: the sets of units that reach each other."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.add(w)
                if w == v:
                    break
            groups.append(group)

    sys.setrecursionlimit(max(1000, 4 * len(graph) + 100))
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return groups


def shortest_cycle(graph, start, group):
    """The shortest chain of units from start back to start inside group, breadth first."""
    came_from = {start: None}
    frontier = [start]
    while frontier:
        following = []
        for v in frontier:
            for w in sorted(graph.get(v, ())):
                if w == start:
                    chain = [v]
                    while came_from[chain[-1]] is not None:
                        chain.append(came_from[chain[-1]])
                    return list(reversed(chain)) + [start]
                if w in group and w not in came_from:
                    came_from[w] = v
                    following.append(w)
        frontier = following
    return []


def cycle_faults(edges, shown):
    """One line for the shortest cycle through each unit that lies on one, each cycle once,
    naming the include that makes each step."""
    graph, witness = {}, {}
    for a, b in edges:
        ua, ub = unit(a), unit(b)
        if ua != ub:
            graph.setdefault(ua, set()).add(ub)
            witness.setdefault((ua, ub), (a, b))
    faults, seen = [], set()
    for group in strongly_connected(graph):
        if len(group) < 2:
            continue
        for start in sorted(group):
            chain = shortest_cycle(graph, start, group)
            # Told from its least unit, so a cycle found from any of its units reads alike.
            first = chain.index(min(chain[:-1]))
            chain = chain[first:-1] + chain[:first + 1]
            if tuple(chain) in seen:
                continue
            seen.add(tuple(chain))
            steps = [witness[(chain[i], chain[i + 1])] for i in range(len(chain) - 1)]
            faults.append("cycle: " + " -> ".join(chain) + " (" +
                          "; ".join(f"{shown(a)} includes {shown(b)}" for a, b in steps) + ")")
    return faults


def check(root):
    """Every fault found in the tree at root, one text a fault."""
    root = Path(root)
    edges = include_edges(root)

    def shown(rel):
        return f"{root.name}/{rel.as_posix()}"

    return layer_faults(edges, shown) + cycle_faults(edges, shown)


def layer_uses(root):
    """One line a layer of MAY_INCLUDE, bottom first: the other folders its files include."""
    uses = {name: set() for name in MAY_INCLUDE}
    for a, b in include_edges(Path(root)):
        fa, fb = folder(a), folder(b)
        if fa in uses and fb != fa:
            uses[fa].add(fb)
    width = max(len(name) for name in uses)
    return [f"{name:<{width}} -> {' '.join(sorted(used)) or '(nothing)'}" for name, used in uses.items()]


def main(argv):
    args = argv[1:]
    show_layers = "--layers" in args
    args = [a for a in args if a != "--layers"]
    if len(args) > 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = Path(args[0]) if args else Path(__file__).resolve().parent.parent / "src"
    if not root.is_dir():
        print(f"check_layers: {root} is not a directory", file=sys.stderr)
        return 2
    if show_layers:
        for line in layer_uses(root):
            print(line)
    faults = check(root)
    for line in faults:
        print(line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
