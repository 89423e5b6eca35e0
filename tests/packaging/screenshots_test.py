#!/usr/bin/env python3
"""make screenshots' script on the real binary: each picture is well-formed SVG of
80x24 cells, shows the screen it names, its frames as lines and its colours as the
program set them.

usage: screenshots_test.py SOURCE_DIR BUILD_DIR"""

import html
import os
import re
import subprocess
import sys
import tempfile
import xml.dom.minidom

src, build = sys.argv[1], sys.argv[2]
# What each screen must show, and a background colour of its own (xterm's palette).
want = {
    "main": (["Network Packet Editor", "Demonet", "1@    1 to    3@   12  Email"], "#00cdcd"),
    "viewer": (["PgUp back, any other key: next", "Welcome to the demo packet file."], "#0000ee"),
    "edithdr": (["ENTER or TAB to move cursor", "---[ESC to exit]---"], "#0000ee"),
}
failed = False
with tempfile.TemporaryDirectory() as out:
    r = subprocess.run([os.path.join(src, "tools", "screenshots.py"), build, out], capture_output=True, text=True)
    if r.returncode != 0:
        print(r.stdout, r.stderr)
        sys.exit(1)
    for name, (texts, bg) in want.items():
        path = os.path.join(out, name + ".svg")
        body = open(path, encoding="utf-8").read()
        svg = xml.dom.minidom.parseString(body).documentElement
        if (svg.getAttribute("width"), svg.getAttribute("height")) != ("800", "480"):
            print("FAIL: %s is %sx%s" % (name, svg.getAttribute("width"), svg.getAttribute("height")))
            failed = True
        # The text of each row, the runs put back at their cells.
        rows = {}
        for t in svg.getElementsByTagName("text"):
            x, y = int(t.getAttribute("x")) // 10, int(t.getAttribute("y")) // 20
            line = rows.setdefault(y, [" "] * 80)
            for i, c in enumerate(t.firstChild.data):
                line[x + i] = c
        screen = "\n".join("".join(rows.get(y, [" "] * 80)) for y in range(24))
        for text in texts:
            if text not in screen:
                print("FAIL: %s does not show %r:\n%s" % (name, text, screen))
                failed = True
        if 'fill="%s"' % bg not in body:
            print("FAIL: %s has no background %s" % (name, bg))
            failed = True
        if name != "viewer" and not re.search(r'<path d="M', body):
            print("FAIL: %s draws no frame" % name)
            failed = True
sys.exit(1 if failed else 0)
