#!/usr/bin/env python3
"""Checks every #include under src/ against the order of the modules.

Usage: check-includes.py [REPO]   (default: the repository this script is in)

REPO/cmake/module-order.txt lists the modules lowest first (a folder of src/, or the
stem of a file placed straight under src/); "name: a b" narrows a module to the modules
named after the colon. A file may include its own module and the modules listed above
its own; the platform backends (src/platform/linux, src/platform/win32) are private to
themselves. Both forms are read: #include "..." (beside the file, then src/) and
#include <...> naming a file of src/ (the build gives src/ as an include folder, so an
angled include reaches a module as surely as a quoted one). Each break is printed as "FILE:LINE: ..." naming the two modules, and the
exit status is 1 when there is any.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
BACKENDS = ("linux", "win32")


def read_rules(path):
    """Returns (order, narrowed): the modules lowest first, and the allowed set of each
    module that names one."""
    order, narrowed = [], {}
    with open(path, encoding="utf-8") as rules:
        for number, line in enumerate(rules, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, colon, allowed = line.partition(":")
            name = name.strip()
            if not re.fullmatch(r"[A-Za-z0-9_]+", name) or name in order:
                raise SystemExit(f"{path}:{number}: not a new module name: {line!r}")
            order.append(name)
            if colon:
                narrowed[name] = set(allowed.split())
    for name, allowed in narrowed.items():
        for other in allowed:
            if other not in order or order.index(other) >= order.index(name):
                raise SystemExit(f"{path}: {name} may only name modules listed above it, not {other}")
    return order, narrowed


def module_of(relative):
    parts = relative.split("/")
    return parts[0] if len(parts) > 1 else os.path.splitext(parts[0])[0]


def backend_of(relative):
    parts = relative.split("/")
    return parts[1] if len(parts) > 2 and parts[0] == "platform" and parts[1] in BACKENDS else None


def check(repo):
    src = os.path.join(repo, "src")
    rules_path = os.path.join(repo, "cmake", "module-order.txt")
    order, narrowed = read_rules(rules_path)
    rank = {name: i for i, name in enumerate(order)}
    files = {}
    for folder, _, names in os.walk(src):
        for name in names:
            if name.endswith(SOURCE_SUFFIXES):
                full = os.path.join(folder, name)
                files[os.path.relpath(full, src).replace(os.sep, "/")] = full
    problems = []
    for relative in sorted(files):
        own = module_of(relative)
        shown = "src/" + relative
        if own not in rank:
            problems.append(f"{shown}:1: {own} is not named in cmake/module-order.txt")
            continue
        with open(files[relative], encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                found = INCLUDE.match(line)
                if not found:
                    continue
                quoted, angled = found.groups()
                if quoted:
                    wanted = quoted
                    near = os.path.normpath(os.path.join(os.path.dirname(relative), wanted)).replace(os.sep, "/")
                    target = near if near in files else wanted if wanted in files else None
                else:
                    # An angled include is only looked for in the include folders, never beside the file.
                    wanted = os.path.normpath(angled).replace(os.sep, "/")
                    target = wanted if wanted in files else None
                if target is None:
                    continue  # a system or generated header
                other = module_of(target)
                where = f"{shown}:{number}"
                backend = backend_of(target)
                if backend and backend_of(relative) != backend:
                    problems.append(f"{where}: {own} includes {target}, which is private to the {backend} backend")
                if other == own:
                    continue
                if other not in rank:
                    problems.append(f"{where}: {own} includes {other}, which cmake/module-order.txt does not name")
                elif rank[other] > rank[own]:
                    problems.append(f"{where}: {own} includes {other}, which is above it in cmake/module-order.txt")
                elif own in narrowed and other not in narrowed[own]:
                    problems.append(f"{where}: {own} includes {other}, which it is not allowed to include")
    return problems


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(repo)
    for problem in problems:
        print(problem)
    print(f"includes: {len(problems)} against the order")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
