#!/usr/bin/env python3
"""Lists the include cycles between the components of a source tree and fails when there is one.

A component is a source file and its header together (a.cpp and a.h), so a.cpp including b.h
while b.cpp includes a.h is a cycle of a and b. Usage: include_cycles.py [SRC_DIR]."""
import os, re, sys

root = sys.argv[1] if len(sys.argv) > 1 else 'src'
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
graph = {}
for folder, _, names in os.walk(root):
    for name in names:
        if not name.endswith(('.h', '.cpp')):
            continue
        path = os.path.join(folder, name)
        comp = os.path.relpath(os.path.splitext(path)[0], root)
        edges = graph.setdefault(comp, set())
        with open(path, encoding='utf-8') as f:
            for target in include.findall(f.read()):
                other = os.path.splitext(target)[0]
                if other != comp:
                    edges.add(other)
for comp in graph:
    graph[comp] &= graph.keys()

# Tarjan's strongly connected components; each one with more than one member holds a cycle.
index, low, stack, on, sccs = {}, {}, [], set(), []
def visit(v):
    index[v] = low[v] = len(index); stack.append(v); on.add(v)
    for w in sorted(graph[v]):
        if w not in index:
            visit(w); low[v] = min(low[v], low[w])
        elif w in on:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        scc = []
        while True:
            w = stack.pop(); on.discard(w); scc.append(w)
            if w == v: break
        if len(scc) > 1: sccs.append(sorted(scc))
sys.setrecursionlimit(10000)
for v in sorted(graph):
    if v not in index: visit(v)
for scc in sccs:
    print('cycle: ' + ' '.join(scc))
sys.exit(1 if sccs else 0)
