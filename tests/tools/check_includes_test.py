#!/usr/bin/env python3
"""The include checker against a small tree that breaks the order in every way it knows."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
CHECKER = os.path.join(REPO, "scripts", "check-includes.py")
FIXTURE = os.path.join(REPO, "tests", "fixtures", "include_order")


def run(tree):
    done = subprocess.run([sys.executable, CHECKER, tree], capture_output=True, text=True, check=False)
    return done.returncode, [line for line in done.stdout.splitlines() if not line.startswith("includes:")]


class CheckIncludes(unittest.TestCase):
    def test_every_break_is_told_with_its_file_line_and_modules(self):
        status, lines = run(FIXTURE)
        self.assertEqual(status, 1)
        expected = [
            # an upward include, written plainly and through a relative path
            "src/low/upward.cpp:2: low includes high, which is above it in cmake/module-order.txt",
            "src/low/relative.cpp:2: low includes high, which is above it in cmake/module-order.txt",
            # the angled form reaches src/ as well (a system header beside it is not a module)
            "src/low/angled.cpp:2: low includes high, which is above it in cmake/module-order.txt",
            # a plain file under src/ is a module of its own
            "src/tool.h:2: tool includes high, which is above it in cmake/module-order.txt",
            # a lower module that the narrowed one may not reach
            "src/mid/narrowed.cpp:2: mid includes platform, which it is not allowed to include",
            "src/mid/backend.cpp:1: mid includes platform, which it is not allowed to include",
            # the backends are private, even to each other
            "src/mid/backend.cpp:1: mid includes platform/linux/clock.cpp, which is private to the linux backend",
            "src/platform/linux/clock.cpp:2: platform includes platform/win32/shared.h, which is private to the win32 backend",
            # a module the order does not name, included or including
            "src/high/c.h:4: high includes stray, which cmake/module-order.txt does not name",
            "src/stray.h:1: stray is not named in cmake/module-order.txt",
        ]
        self.assertEqual(sorted(lines), sorted(expected))

    def test_the_tree_passes_once_its_breaks_are_mended(self):
        with tempfile.TemporaryDirectory() as home:
            tree = os.path.join(home, "tree")
            shutil.copytree(FIXTURE, tree)
            for broken in ("low/upward.cpp", "low/relative.cpp", "low/angled.cpp", "mid/narrowed.cpp", "mid/backend.cpp",
                           "platform/linux/clock.cpp", "stray.h"):
                os.remove(os.path.join(tree, "src", broken))
            with open(os.path.join(tree, "src", "high", "c.h"), "w", encoding="utf-8") as header:
                header.write('#pragma once\n#include "mid/b.h"\n#include "tool.h"\n')
            with open(os.path.join(tree, "src", "tool.h"), "w", encoding="utf-8") as header:
                header.write('#pragma once\n#include "low/a.h"\n')
            self.assertEqual(run(tree), (0, []))

    def test_a_rule_naming_a_module_below_is_refused(self):
        with tempfile.TemporaryDirectory() as home:
            tree = os.path.join(home, "tree")
            shutil.copytree(FIXTURE, tree)
            with open(os.path.join(tree, "cmake", "module-order.txt"), "a", encoding="utf-8") as rules:
                rules.write("top: high later\nlater\n")
            done = subprocess.run([sys.executable, CHECKER, tree], capture_output=True, text=True, check=False)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("top may only name modules listed above it, not later", done.stderr)

    def test_the_program_keeps_the_order(self):
        self.assertEqual(run(REPO), (0, []))


if __name__ == "__main__":
    unittest.main()
