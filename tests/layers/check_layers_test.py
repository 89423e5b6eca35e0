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
            "app/main.cpp": includes("nlohmann/json.hpp", "config/records.h", "greybox/box.h",
                                     "packet/pages.h", "ops/find.h") + '// #include "app/main.h"\n',
            "packet/pages.h": includes("console/screen.h"),
            "packet/pages.cpp": includes("packet/pages.h", "config/records.h"),
            "store/compact.cpp": includes("packet/pages.h", "greybox/box.h"),
            "run/runstate.h": includes("packet/pages.h", "store/compact.h"),
            "store/compact.h": "",
            "screens/pageview.cpp": includes("run/runstate.h", "listbox/list.h"),
            "ops/find.h": includes("screens/pageview.h"),
            "screens/pageview.h": "",
            "listbox/list.h": "",
        })
        self.assertEqual(check_layers.check(self.root), [])
        result = self.run_script()
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_the_layers_are_shown_bottom_first_with_what_each_includes(self):
        self.write({
            "packet/pages.cpp": includes("console/screen.h", "packet/pages.h"),
            "packet/pages.h": "",
            "console/screen.h": "",
            "ops/find.cpp": includes("packet/pages.h", "listbox/list.h"),
            "listbox/list.h": includes("console/screen.h"),
        })
        result = subprocess.run([sys.executable, str(TOOLS / "check_layers.py"), "--layers", str(self.root)],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = result.stdout.splitlines()
        self.assertEqual([l.split()[0] for l in lines], list(check_layers.MAY_INCLUDE))
        shown = {l.split()[0]: l.split("-> ")[1] for l in lines}
        self.assertEqual((shown["console"], shown["listbox"], shown["packet"], shown["ops"]),
                         ("(nothing)", "console", "console", "listbox packet"))

    def test_every_edge_that_points_up_or_sideways_is_named(self):
        cases = [
            ("console/tty.cpp", "run/runstate.h", "console may include no other folder"),
            ("console/tty.h", "config/records.h", "console may include no other folder"),
            ("config/records.cpp", "packet/packet.h", "config may include only console, io"),
            ("io/file.cpp", "console/screen.h", "io may include no other folder"),
            ("greybox/box.cpp", "listbox/list.h", "greybox may include only console"),
            ("listbox/list.h", "greybox/box.h", "listbox may include only console"),
            ("packet/pages.cpp", "listbox/list.h", "packet may include only config, console, io"),
            ("store/compact.cpp", "run/runstate.h", "store may include only config, console, greybox, io, packet"),
            ("run/runstate.h", "screens/pageview.h", "run may include only config, console, io, listbox, packet, store"),
            ("screens/pageview.cpp", "ops/find.h",
             "screens may include only config, console, greybox, io, listbox, packet, run, store"),
            ("ops/find.cpp", "app/browse.h",
             "ops may include only config, console, greybox, io, listbox, packet, run, screens, store"),
            ("app/odd.cpp", "extra/thing.h",
             "app may include only config, console, greybox, io, listbox, ops, packet, run, screens, store"),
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
            "app/browse.h": "",
            "app/browse.cpp": includes("app/browse.h", "app/startup.h"),
            "app/startup.h": "",
            "app/startup.cpp": includes("app/startup.h", "app/browse.h"),
        })
        want = ("cycle: app/browse -> app/startup -> app/browse "
                "(src/app/browse.cpp includes src/app/startup.h; "
                "src/app/startup.cpp includes src/app/browse.h)")
        self.assertEqual(check_layers.check(self.root), [want])
        result = self.run_script()
        self.assertEqual((result.returncode, result.stdout), (1, want + "\n"))

    def test_a_longer_cycle_is_named_once_with_every_step(self):
        self.write({
            "packet/header.h": includes("packet/pages.h"),
            "packet/pages.h": "",
            "packet/pages.cpp": includes("packet/pages.h", "packet/listline.h"),
            "packet/listline.h": "",
            "packet/listline.cpp": includes("packet/listline.h", "packet/header.h"),
            # Hangs off the cycle without being on it.
            "app/main.cpp": includes("packet/header.h"),
        })
        self.assertEqual(check_layers.check(self.root), [
            "cycle: packet/header -> packet/pages -> packet/listline -> packet/header "
            "(src/packet/header.h includes src/packet/pages.h; src/packet/pages.cpp includes "
            "src/packet/listline.h; src/packet/listline.cpp includes src/packet/header.h)"])

    def test_cycles_sharing_a_unit_are_each_named(self):
        self.write({
            "ops/a.h": includes("ops/b.h", "ops/c.h"),
            "ops/b.cpp": includes("ops/a.h"),
            "ops/c.cpp": includes("ops/a.h"),
            "ops/b.h": "",
            "ops/c.h": "",
        })
        found = check_layers.check(self.root)
        self.assertEqual([f.split(" (")[0] for f in found],
                         ["cycle: ops/a -> ops/b -> ops/a", "cycle: ops/a -> ops/c -> ops/a"])

    def test_an_upward_edge_that_closes_a_cycle_is_named_both_ways(self):
        self.write({
            "console/screen.cpp": includes("packet/packet.h"),
            "console/screen.h": "",
            "packet/packet.h": includes("console/screen.h"),
        })
        self.assertEqual(check_layers.check(self.root), [
            "layer: src/console/screen.cpp -> src/packet/packet.h: console may include no other folder",
            "cycle: console/screen -> packet/packet -> console/screen (src/console/screen.cpp includes "
            "src/packet/packet.h; src/packet/packet.h includes src/console/screen.h)"])


if __name__ == "__main__":
    unittest.main()
