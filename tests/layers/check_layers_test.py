"""The layer check on small trees: a clean one, upward edges, include cycles."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS))
import check_layers  # noqa: E402


def includes(*names):
    return "".join(f'#include "{n}"\n' for n in names)


class layer_tree(unittest.TestCase):
    # A fresh tree under a temporary src folder; files maps a path under src to its text.
    def write(self, files):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.root = Path(temp.name) / "src"
        for rel, text in files.items():
            path = self.root / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

    def run_script(self):
        return subprocess.run([sys.executable, str(TOOLS / "check_layers.py"), str(self.root)],
                              capture_output=True, text=True)

    def test_a_clean_tree_passes(self):
        self.write({
            "console/screen.h": "#pragma once\n#include <cstdint>\n",
            "console/screen.cpp": includes("console/screen.h"),
            # Found beside the including file.
            "console/tty.cpp": includes("screen.h"),
            "config/records.h": includes("console/screen.h"),
            "config/records.cpp": includes("config/records.h", "console/screen.h"),
            "greybox/box.h": includes("console/screen.h"),
            "listbox/list.cpp": includes("console/screen.h"),
            # Not in the tree: a library's header.
            "kapsul/main.cpp": includes("nlohmann/json.hpp", "config/records.h", "greybox/box.h",
                                        "kapsul/pages.h") + '// #include "kapsul/main.h"\n',
            "kapsul/pages.h": includes("console/screen.h"),
            "kapsul/pages.cpp": includes("kapsul/pages.h", "listbox/list.h"),
            "listbox/list.h": "",
        })
        self.assertEqual(check_layers.check(self.root), [])
        result = self.run_script()
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_every_edge_that_points_up_or_sideways_is_named(self):
        cases = [
            ("console/tty.cpp", "kapsul/runstate.h", "console may include no other folder"),
            ("console/tty.h", "config/records.h", "console may include no other folder"),
            ("config/records.cpp", "kapsul/packet.h", "config may include only console"),
            ("greybox/box.cpp", "listbox/list.h", "greybox may include only console"),
            ("listbox/list.h", "greybox/box.h", "listbox may include only console"),
            ("kapsul/odd.cpp", "extra/thing.h", "kapsul may include only config, console, greybox, listbox"),
        ]
        for source, target, rule in cases:
            with self.subTest(source=source, target=target):
                self.write({source: includes(target), target: ""})
                self.assertEqual(check_layers.check(self.root), [f"layer: src/{source} -> src/{target}: {rule}"])

    def test_a_file_outside_the_layers_is_named(self):
        self.write({"tools/helper.cpp": includes("console/screen.h"), "console/screen.h": ""})
        found = check_layers.check(self.root)
        self.assertEqual(len(found), 1)
        self.assertTrue(found[0].startswith("layer: src/tools/helper.cpp is in no layer"), found)

    def test_two_units_that_include_each_other_through_their_headers(self):
        self.write({
            "kapsul/browse.h": "",
            "kapsul/browse.cpp": includes("kapsul/browse.h", "kapsul/compact.h"),
            "kapsul/compact.h": "",
            "kapsul/compact.cpp": includes("kapsul/compact.h", "kapsul/browse.h"),
        })
        want = ("cycle: kapsul/browse -> kapsul/compact -> kapsul/browse "
                "(src/kapsul/browse.cpp includes src/kapsul/compact.h; "
                "src/kapsul/compact.cpp includes src/kapsul/browse.h)")
        self.assertEqual(check_layers.check(self.root), [want])
        result = self.run_script()
        self.assertEqual((result.returncode, result.stdout), (1, want + "\n"))

    def test_a_longer_cycle_is_named_once_with_every_step(self):
        self.write({
            "kapsul/browse.h": includes("kapsul/pages.h"),
            "kapsul/pages.h": "",
            "kapsul/pages.cpp": includes("kapsul/pages.h", "kapsul/listline.h"),
            "kapsul/listline.h": "",
            "kapsul/listline.cpp": includes("kapsul/listline.h", "kapsul/browse.h"),
            # Hangs off the cycle without being on it.
            "kapsul/main.cpp": includes("kapsul/browse.h"),
        })
        self.assertEqual(check_layers.check(self.root), [
            "cycle: kapsul/browse -> kapsul/pages -> kapsul/listline -> kapsul/browse "
            "(src/kapsul/browse.h includes src/kapsul/pages.h; src/kapsul/pages.cpp includes "
            "src/kapsul/listline.h; src/kapsul/listline.cpp includes src/kapsul/browse.h)"])

    def test_cycles_sharing_a_unit_are_each_named(self):
        self.write({
            "kapsul/a.h": includes("kapsul/b.h", "kapsul/c.h"),
            "kapsul/b.cpp": includes("kapsul/a.h"),
            "kapsul/c.cpp": includes("kapsul/a.h"),
            "kapsul/b.h": "",
            "kapsul/c.h": "",
        })
        found = check_layers.check(self.root)
        self.assertEqual([f.split(" (")[0] for f in found],
                         ["cycle: kapsul/a -> kapsul/b -> kapsul/a", "cycle: kapsul/a -> kapsul/c -> kapsul/a"])

    def test_an_upward_edge_that_closes_a_cycle_is_named_both_ways(self):
        self.write({
            "console/screen.cpp": includes("kapsul/packet.h"),
            "console/screen.h": "",
            "kapsul/packet.h": includes("console/screen.h"),
        })
        self.assertEqual(check_layers.check(self.root), [
            "layer: src/console/screen.cpp -> src/kapsul/packet.h: console may include no other folder",
            "cycle: console/screen -> kapsul/packet -> console/screen (src/console/screen.cpp includes "
            "src/kapsul/packet.h; src/kapsul/packet.h includes src/console/screen.h)"])


if __name__ == "__main__":
    unittest.main()
