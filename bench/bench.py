#!/usr/bin/env python3
"""KAPSUL's benchmarks: generates the data, runs each measurement several times and
prints one table of medians, each beside the reference measured in the same run.

    bench.py BUILD_DIR DATA_DIR [--reps N] [--rounds N] [--only NAME,...] [--compare KAPSUL]

BUILD_DIR holds kapsul and mkpkt; DATA_DIR is created, filled and removed afterwards.
--compare times another build's kapsul beside this one where a row allows it (select1g's
--move), alternating which goes first. A group of rows whose spread straddles a target
is measured again, --rounds times at most (3 by default); see settled().
"""

import argparse
import curses
import errno
import fcntl
import os
import platform
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

TERM = "xterm-256color"


# ---------------------------------------------------------------- processes

TIME = "/usr/bin/time"


def run_timed(argv, cwd=None, stdout=subprocess.DEVNULL):
    """Runs argv to its end: (wall seconds, peak RSS in KiB or None, exit code).

    The peak comes from GNU time's report: the rusage of a child forked from this
    interpreter would count the interpreter's own pages from before the exec."""
    rss_file = None
    if os.access(TIME, os.X_OK):
        rss_file = os.path.join(os.environ.get("TMPDIR", "/tmp"), "kapsul-bench-rss.%d" % os.getpid())
        argv = [TIME, "-f", "%M", "-o", rss_file] + argv
    t0 = time.perf_counter()
    p = subprocess.run(argv, cwd=cwd, stdout=stdout, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - t0
    rss = None
    if rss_file:
        with open(rss_file) as f:
            rss = int(f.read().split()[-1])
        os.unlink(rss_file)
    return wall, rss, p.returncode


def sync_all():
    os.sync()


def mkpkt_gen(build, out, *opts):
    r = subprocess.run([os.path.join(build, "mkpkt"), "gen", out, *opts],
                       check=True, capture_output=True, text=True)
    packets, marked, size, kept = (int(x) for x in r.stdout.split())
    return {"packets": packets, "marked": marked, "bytes": size, "kept": kept}


# ---------------------------------------------------------------- the program on a pty

# System calls a process makes while it waits for a key.
WAIT_CALLS = {0, 7, 23, 270, 271}  # read, poll, select, pselect6, ppoll


class pty_run:
    """The real binary on a pseudo-terminal of 80x24: keys in, bytes out counted, and
    the moments it waits for a key found from /proc."""

    def __init__(self, argv, cwd, strace_out=None):
        self.argv = argv
        if strace_out:
            argv = ["strace", "-qq", "-e", "trace=read,pread64", "-y", "-o", strace_out] + argv
        self.t0 = time.perf_counter()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
                env = dict(os.environ, TERM=TERM, LC_ALL="C.UTF-8", ESCDELAY="25")
                env.pop("WWIV_NET", None)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.target = pid if not strace_out else None
        self.out_bytes = 0
        self.last_out = self.t0
        self.idle_at = self.t0
        self.rusage = None

    def _target(self):
        # Under a wrapper (strace) the program is the wrapper's child that runs our binary;
        # the wrapper may fork short-lived children of its own first.
        if self.target is None:
            try:
                with open(f"/proc/{self.pid}/task/{self.pid}/children") as f:
                    kids = f.read().split()
            except OSError:
                kids = []
            for k in kids:
                try:
                    if os.readlink(f"/proc/{k}/exe") == os.path.realpath(self.argv[0]):
                        self.target = int(k)
                        break
                except OSError:
                    pass
        return self.target

    def _read_some(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return 0
        try:
            data = os.read(self.fd, 65536)
        except OSError as e:
            if e.errno == errno.EIO:
                return -1
            raise
        if data:
            self.out_bytes += len(data)
            self.last_out = time.perf_counter()
        return len(data)

    def waiting_for_key(self):
        t = self._target()
        if t is None:
            return False
        try:
            with open(f"/proc/{t}/syscall") as f:
                fields = f.read().split()
        except OSError:
            return False
        if not fields or fields[0] == "running":
            return False
        call = int(fields[0])
        if call == 0:
            return int(fields[1], 16) == 0  # read on standard input
        return call in WAIT_CALLS

    def settle(self, deadline=60.0):
        """Reads output until the program waits for a key with nothing left to read.
        Returns the time of the last output byte."""
        end = time.perf_counter() + deadline
        while time.perf_counter() < end:
            n = self._read_some(0.0005)
            if n < 0:
                raise RuntimeError("the program ended: " + " ".join(self.argv))
            if n == 0 and self.waiting_for_key():
                # Confirm: nothing arrived and the program did not run while we looked
                # (a wait inside an escape sequence is short and is followed by work).
                seen = time.perf_counter()
                c0 = self.cpu_ns()
                if self._read_some(0.002) == 0 and self.waiting_for_key() and self.cpu_ns() == c0:
                    self.idle_at = seen  # the first look that found it waiting
                    return self.last_out
        t = self._target()
        state = "?"
        try:
            with open(f"/proc/{t}/syscall") as f:
                state = f.read().strip()
        except (OSError, TypeError):
            pass
        raise RuntimeError("no key wait within %.0f s: %s (pid %s, system call %s)"
                           % (deadline, " ".join(self.argv), t, state))

    def cpu_ns(self):
        with open(f"/proc/{self._target()}/schedstat") as f:
            return int(f.read().split()[0])

    def key(self, seq):
        """Sends a key and waits for its effect: (bytes written by the program, CPU ns)."""
        b0, c0 = self.out_bytes, self.cpu_ns()
        os.write(self.fd, seq)
        self.settle()
        return self.out_bytes - b0, self.cpu_ns() - c0

    def peak_rss_kib(self):
        with open(f"/proc/{self._target()}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def quit(self):
        """Ends the program with q; returns its peak resident memory in KiB."""
        peak = self.peak_rss_kib()
        os.write(self.fd, b"q")
        end = time.perf_counter() + 10
        while time.perf_counter() < end:
            if self._read_some(0.01) < 0:
                break
            done, status, ru = os.wait4(self.pid, os.WNOHANG)
            if done:
                self.rusage = ru
                break
        if self.rusage is None:
            os.kill(self.pid, signal.SIGKILL)
            _, _, self.rusage = os.wait4(self.pid, 0)
        os.close(self.fd)
        return peak


def keyseq(cap):
    return curses.tigetstr(cap)


# ---------------------------------------------------------------- measurements

class check:
    """A row's target and the samples it is judged by (per-pair ratios, or the values of
    each run): met when every sample meets the target, missed when none does; in between
    the spread is wider than the margin and the row has not settled."""

    def __init__(self, samples, limit, at_least=False):
        self.samples = list(samples)
        self.limit = limit
        self.at_least = at_least

    def state(self):
        meets = [(x >= self.limit) if self.at_least else (x <= self.limit) for x in self.samples]
        if meets and all(meets):
            return "ok"
        if not any(meets):
            return "MISSED"
        return "unsettled"


class row:
    def __init__(self, name, value, reference, ratio, floor, target, judged):
        self.name, self.value, self.reference, self.ratio = name, value, reference, ratio
        self.floor, self.target, self.judged = floor, target, judged
        self.state = judged.state() if judged else ""
        self.round = 1

    def cells(self):
        verdict = self.state
        if verdict in ("ok", "MISSED") and self.round > 1:
            verdict += ", round %d" % self.round
        return (self.name, self.value, self.reference, self.ratio, self.floor, self.target, verdict)


class table:
    HEAD = ("measurement", "median", "reference", "ratio", "floor", "target", "")

    def __init__(self):
        self.rows = []

    def add(self, name, value, reference="", ratio="", target="", judged=None, floor=""):
        self.rows.append(row(name, value, reference, ratio, floor, target, judged))

    def print(self):
        cells = [r.cells() for r in self.rows]
        widths = [max(len(str(c[i])) for c in cells + [self.HEAD]) for i in range(len(self.HEAD))]
        line = lambda c: "  ".join(str(x).ljust(widths[i]) for i, x in enumerate(c)).rstrip()
        print(line(self.HEAD))
        print("  ".join("-" * w for w in widths).rstrip())
        for c in cells:
            print(line(c))


def settled(t, rounds, measure):
    """Runs measure (which adds a group of rows to the table it is given) again while any
    of its rows has not settled, at most rounds times in all. Each row keeps the first
    round it settled in; one that never did shows its last round, marked noisy."""
    kept, order = {}, []
    for n in range(1, rounds + 1):
        sub = table()
        measure(sub)
        order = [r.name for r in sub.rows]
        for r in sub.rows:
            r.round = n
            if r.name not in kept or kept[r.name].state == "unsettled" or not r.judged:
                kept[r.name] = r
        if all(kept[name].state != "unsettled" for name in order):
            break
        print("  round %d left %s unsettled" % (n, ", ".join(repr(name.strip()) for name in order
                                                             if kept[name].state == "unsettled")),
              file=sys.stderr)
    for name in order:
        r = kept[name]
        if r.state == "unsettled":
            r.state = "noisy"
        t.rows.append(r)


def secs(x):
    return "%.3f s" % x


def pair_ratio(values, refs):
    """The median of the per-pair ratios of interleaved runs (each run beside the reference
    measured right after it), and their spread: a noisy stretch of a shared machine moves
    one pair, not the ratio."""
    ratios = sorted(v / r for v, r in zip(values, refs))
    return statistics.median(ratios), ratios[0], ratios[-1]


def pair_ratios(values, refs):
    return [v / r for v, r in zip(values, refs)]


def floor_text(floors, refs, what):
    """A floor column: the least the work could cost, timed in the same rounds as the
    reference, and its ratio to that reference."""
    return "%s %s %s" % (secs(statistics.median(floors)), what, ratio_text(pair_ratio(floors, refs)))


def ratio_text(r):
    return "%.2f (%.2f-%.2f)" % r


def mib(kib):
    return "%.1f MiB" % (kib / 1024.0)


def overwrite_twice(src, targets):
    """Seconds to write src's bytes over each existing target in turn, each flushed: the
    disk work of a move in place whose every byte goes through the journal first, without
    any of the move's own work."""
    t0 = time.perf_counter()
    for target in targets:
        with open(src, "rb") as inp:
            fd = os.open(target, os.O_WRONLY)
            try:
                while True:
                    block = inp.read(1 << 20)
                    if not block:
                        break
                    os.write(fd, block)
                os.fdatasync(fd)
            finally:
                os.close(fd)
    return time.perf_counter() - t0


def bench_compact(t, args, data, label, src, ratio_target, floor=False):
    """kapsul --compact on a fresh copy of src against cp + sync of src; the peak RSS. With
    floor, also the bytes written twice in place and flushed, against the same reference:
    the least any move through a journal can cost."""
    work = os.path.join(data, "WORK.NET")
    copy = os.path.join(data, "copy.tmp")
    walls, refs, rss, floors = [], [], [], []
    for _ in range(args.reps):
        shutil.copyfile(src, work)
        sync_all()
        wall, peak, code = run_timed([args.kapsul, "--compact", "work"], cwd=data)
        if code != 0:
            raise RuntimeError("kapsul --compact failed with %d" % code)
        walls.append(wall)
        if peak is not None:
            rss.append(peak)
        sync_all()
        t0 = time.perf_counter()
        subprocess.run(["cp", src, copy], check=True)
        subprocess.run(["sync", copy], check=True)
        refs.append(time.perf_counter() - t0)
        if floor:
            sync_all()
            floors.append(overwrite_twice(src, [copy, work]))
        os.unlink(copy)
        sync_all()
    os.unlink(work)
    m, r = statistics.median(walls), statistics.median(refs)
    t.add("compact " + label, secs(m), secs(r) + " cp+sync", ratio_text(pair_ratio(walls, refs)),
          "<= %.2f" % ratio_target, check(pair_ratios(walls, refs), ratio_target),
          floor=floor_text(floors, refs, "written twice") if floor else "")
    if not rss:
        t.add("  peak RSS of that compaction", "n/a (no %s)" % TIME, "", "", "<= 16 MiB")
    else:
        t.add("  peak RSS of that compaction", mib(max(rss)), "", "", "<= 16 MiB", check(rss, 16 * 1024))


def bench_list(t, args, data, name, packets):
    walls = []
    with open(os.devnull, "wb") as null:
        for _ in range(args.reps):
            wall, _, code = run_timed([args.kapsul, "--list", name], cwd=data, stdout=null)
            if code != 0:
                raise RuntimeError("kapsul --list failed with %d" % code)
            walls.append(wall)
    m = statistics.median(walls)
    rate = packets / m
    t.add("list 2,000,000 packets > /dev/null", "%.2fM lines/s" % (rate / 1e6),
          secs(m), "%.2f" % (rate / 2e6), ">= 2.00M lines/s", check([packets / w for w in walls], 2e6, at_least=True))


def drop_cached(data, name):
    """Takes the file's pages out of the page cache, so the next run reads it from disk."""
    fd = os.open(os.path.join(data, name.upper() + ".NET"), os.O_RDONLY)
    try:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def first_page(args, data, name, cold=False):
    """(seconds from the start to the first page, CPU seconds until the program waited for
    a key with nothing left to do, peak RSS KiB, seconds until then). The count of old
    marks after the first page writes nothing when there are none."""
    if cold:
        sync_all()
        drop_cached(data, name)
    run = pty_run([args.kapsul, name], data)
    last = run.settle(deadline=300)
    idle = run.idle_at
    cpu = run.cpu_ns() / 1e9
    rss = run.quit()
    return last - run.t0, cpu, rss, idle - run.t0


def first_page_rows(t, label, big, small, ref_label):
    col = lambda runs, i: statistics.median(r[i] for r in runs)
    pick = lambda runs, i: [r[i] for r in runs]
    t.add(label, secs(col(big, 0)), secs(col(small, 0)) + " " + ref_label,
          ratio_text(pair_ratio(pick(big, 0), pick(small, 0))), "<= 1.10",
          check(pair_ratios(pick(big, 0), pick(small, 0)), 1.1))


def bench_first_page(t, args, data):
    runs = {"big": [], "small": []}
    for _ in range(args.reps):
        for name in runs:
            runs[name].append(first_page(args, data, name))
    first_page_rows(t, "first page, 20 x 200 MB bodies (4 GB)", runs["big"], runs["small"], "20 small")
    col = lambda name, i: statistics.median(r[i] for r in runs[name])
    pairs = lambda i: pair_ratio([r[i] for r in runs["big"]], [r[i] for r in runs["small"]])
    m, r = col("big", 1), col("small", 1)
    t.add("  its CPU time until idle (no start-up pause)", "%.1f ms" % (m * 1e3), "%.1f ms 20 small" % (r * 1e3),
          ratio_text(pairs(1)))
    rb, rs = col("big", 2), col("small", 2)
    t.add("peak RSS interactive, 4 GB file", mib(rb), mib(rs) + " 20 small",
          "%+.2f MiB" % ((rb - rs) / 1024.0), "<= +2 MiB",
          check([b[2] - s[2] for b, s in zip(runs["big"], runs["small"])], 2048))


CTRL_HOME = b"\x1b[1;5H"
ALT_G = b"\x1bg"


def bench_many_packets(t, args, data, packets):
    """The first page of a 4 GiB file of many packets against the small file's, with the
    page cache warm and with both files' pages dropped first (read from disk); the time
    until the start-up's walk over the headers (the count of old marks, the page table)
    is done; then Ctrl-End and Alt-G to the last packet, timed from the key (Enter) to the
    last byte written for it."""
    warm, small, cold, small_cold, ends, gos = [], [], [], [], [], []
    for _ in range(args.reps):
        warm.append(first_page(args, data, "many"))
        small.append(first_page(args, data, "small"))
        cold.append(first_page(args, data, "many", cold=True))
        small_cold.append(first_page(args, data, "small", cold=True))
        run = pty_run([args.kapsul, "many"], data)
        run.settle(deadline=300)
        ends.append(timed_key(run, CTRL_END))
        run.key(CTRL_HOME)
        run.key(ALT_G)
        run.key(str(packets).encode())
        gos.append(timed_key(run, b"\r"))
        run.quit()
    label = "first page, %s packets (4 GiB)" % format(packets, ",")
    first_page_rows(t, label + ", cached", warm, small, "20 small")
    first_page_rows(t, label + ", from disk", cold, small_cold, "20 small")
    for name, runs in (("  the header walk done, cached", warm), ("  the header walk done, from disk", cold)):
        t.add(name, secs(statistics.median(r[3] for r in runs)), "", "", "")
    e, g = statistics.median(ends), statistics.median(gos)
    t.add("Ctrl-End there, the page table known", "%.1f ms" % (e * 1e3), "", "", "<= 100 ms", check(ends, 0.1))
    t.add("Alt-G to its last packet, from page 1", "%.1f ms" % (g * 1e3), "", "", "<= 100 ms", check(gos, 0.1))


def bench_paging(t, args, data, turns):
    """PgDn through the file: CPU per turn near page 1 and near the last page, and the
    bytes the program writes to its terminal for Down, the help box and PgDn."""
    pgdn, down, f1 = keyseq("knp"), keyseq("kcud1"), keyseq("kf1")
    near1, nearlast, pg_bytes, per_run = [], [], [], []
    down_bytes, help_bytes = [], []
    window = 50
    for rep in range(max(1, args.reps // 2)):
        run = pty_run([args.kapsul, "pages"], data)
        run.settle()
        b, _ = run.key(down)
        down_bytes.append(b)
        b, _ = run.key(f1)
        help_bytes.append(b)
        run.key(b"q")  # Q closes the help box on any page; a lone Esc would wait for more bytes
        first, last = [], []
        for i in range(turns):
            b, ns = run.key(pgdn)
            pg_bytes.append(b)
            if 1 <= i <= window:
                first.append(ns)
            elif i >= turns - window:
                last.append(ns)
        run.quit()
        near1 += first
        nearlast += last
        per_run.append(statistics.median(last) / statistics.median(first))
    a, z = statistics.median(near1), statistics.median(nearlast)
    # Judged by each run's turns near the last page against its own turns near page 1: the
    # ratio shown is theirs, so it lies within the spread beside it (the ratio of the medians
    # of all runs' turns together need not).
    t.add("page turn near page %d (CPU)" % turns, "%.0f us" % (z / 1e3), "%.0f us near page 1" % (a / 1e3),
          "%.2f (%.2f-%.2f)" % (statistics.median(per_run), min(per_run), max(per_run)), "<= 1.20",
          check(per_run, 1.2))
    t.add("bytes to the terminal: Down in a page", "%d" % statistics.median(down_bytes), "", "",
          "<= 400", check(down_bytes, 400))
    # The box lists every key and covers most of the screen: it may cost what a page turn does.
    t.add("bytes to the terminal: help box", "%d" % statistics.median(help_bytes), "", "",
          "<= 4000", check(help_bytes, 4000))
    t.add("bytes to the terminal: PgDn", "%d (max %d)" % (statistics.median(pg_bytes), max(pg_bytes)),
          "", "", "<= 4000", check(pg_bytes, 4000))


ALT_F = b"\x1bf"
CTRL_END = b"\x1b[1;5F"
ABSENT_TEXT = "zq#not-in-any-body#qz"
ABSENT_NODE = "999@1"  # the generator's users are below 500


def timed_key(run, seq):
    """Seconds from sending seq to the last byte the program wrote for it."""
    b0 = run.out_bytes
    t0 = time.perf_counter()
    os.write(run.fd, seq)
    last = run.settle(deadline=300)
    if run.out_bytes == b0:
        raise RuntimeError("the program showed nothing for the key %r" % seq)
    return last - t0


def find_wall(run, term):
    """Alt-F, the term and Enter: seconds from Enter to the screen that says the search
    ended (the "Not found." box); the box is closed afterwards."""
    run.key(ALT_F)
    run.key(term.encode())
    wall = timed_key(run, b"\r")
    run.key(b" ")
    return wall


def timed_run(argv, env=None):
    t0 = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, env=env)
    return time.perf_counter() - t0


GREP_LOCALES = ("C", "C.UTF-8")


def bench_find_body(t, args, data, name, src):
    """A body text that is in no packet against grep -c -F -i of it in each locale (the
    faster is the reference), page cache warm; its floor, reading the file through once
    (cat > /dev/null); and the peak memory of that run against a run that does not search."""
    subprocess.run(["cat", src], check=True, stdout=subprocess.DEVNULL)
    walls, peaks, idle, floors = [], [], [], []
    greps = {loc: [] for loc in GREP_LOCALES}
    for _ in range(args.reps):
        run = pty_run([args.kapsul, name], data)
        run.settle()
        walls.append(find_wall(run, ABSENT_TEXT))
        peaks.append(run.quit())
        for loc in GREP_LOCALES:
            greps[loc].append(timed_run(["grep", "-c", "-F", "-i", ABSENT_TEXT, src], dict(os.environ, LC_ALL=loc)))
        floors.append(timed_run(["cat", src]))
        run = pty_run([args.kapsul, name], data)
        run.settle()
        idle.append(run.quit())
    fast = min(GREP_LOCALES, key=lambda loc: statistics.median(greps[loc]))
    refs = greps[fast]
    m, r = statistics.median(walls), statistics.median(refs)
    t.add("find a body text not in 1 GiB, 100,000 packets", secs(m), "%s grep -c -F -i, %s" % (secs(r), fast),
          ratio_text(pair_ratio(walls, refs)), "<= 1.00", check(pair_ratios(walls, refs), 1.0),
          floor=floor_text(floors, refs, "cat"))
    for loc in GREP_LOCALES:
        if loc != fast:
            t.add("  grep -c -F -i in the %s locale" % loc, secs(statistics.median(greps[loc])), "", "", "")
    pk, pi = statistics.median(peaks), statistics.median(idle)
    t.add("  peak RSS of that run", mib(pk), mib(pi) + " no search", "%+.2f MiB" % ((pk - pi) / 1024.0),
          "<= +2 MiB", check([p - i for p, i in zip(peaks, idle)], 2048))


def bench_find_field(t, args, data, name, src, large_name, large_src):
    """A title that no mail or post has, on the 1 GiB file (three packets in four carry
    text fields), against a body search for the same text and a node term no packet has,
    with reading the file once (cat) as its floor: one read a packet costs more than
    copying the bytes of packets this small, so the field search reads the file through
    as the others do, and scans at most 1 KiB of each body of mail or post. Then the same
    title in 1 GiB of packets of 24-40 KB, where it reads each header and the 1 KiB after
    it alone, against reading that file once."""
    subprocess.run(["cat", src], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cat", large_src], check=True, stdout=subprocess.DEVNULL)
    fields, bodies, nodes, floors, larges, large_floors = [], [], [], [], [], []
    for _ in range(args.reps):
        run = pty_run([args.kapsul, name], data)
        run.settle()
        fields.append(find_wall(run, "title " + ABSENT_TEXT))
        bodies.append(find_wall(run, ABSENT_TEXT))
        nodes.append(find_wall(run, ABSENT_NODE))
        run.quit()
        floors.append(timed_run(["cat", src]))
        run = pty_run([args.kapsul, large_name], data)
        run.settle()
        larges.append(find_wall(run, "title " + ABSENT_TEXT))
        run.quit()
        large_floors.append(timed_run(["cat", large_src]))
    f, b, n = statistics.median(fields), statistics.median(bodies), statistics.median(nodes)
    t.add("find a title no mail has, same 1 GiB file", secs(f), secs(b) + " body search",
          ratio_text(pair_ratio(fields, bodies)), "<= 1.00", check(pair_ratios(fields, bodies), 1.0),
          floor=floor_text(floors, bodies, "cat"))
    t.add("  against a node term no packet has", secs(f), secs(n) + " node term", ratio_text(pair_ratio(fields, nodes)))
    t.add("  in 1 GiB of packets of 24-40 KB", secs(statistics.median(larges)),
          secs(statistics.median(large_floors)) + " cat", ratio_text(pair_ratio(larges, large_floors)), "<= 0.75",
          check(pair_ratios(larges, large_floors), 0.75))


def bench_jump_and_find_node(t, args, data, name):
    """Ctrl-End on the 2,000,000-packet file, from the first page once the start-up's walk
    over the headers is done: wall time from the key to the last page on the terminal,
    against kapsul --list of the same file; then a search for a node term that no packet
    has, against that start-up walk (from the first page to the first wait for a key with
    nothing left to do), which reads the same headers. The file has no old marks, so the
    walk writes nothing to the terminal and the last byte written is the first page's."""
    ends, lists, finds, walks = [], [], [], []
    with open(os.devnull, "wb") as null:
        for _ in range(args.reps):
            run = pty_run([args.kapsul, name], data)
            run.settle()
            ends.append(timed_key(run, CTRL_END))
            run.quit()
            page, _, _, done = first_page(args, data, name)
            walks.append(done - page)
            run = pty_run([args.kapsul, name], data)
            run.settle()
            finds.append(find_wall(run, ABSENT_NODE))
            run.quit()
            wall, _, code = run_timed([args.kapsul, "--list", name], cwd=data, stdout=null)
            if code != 0:
                raise RuntimeError("kapsul --list failed with %d" % code)
            lists.append(wall)
    e, l, f, w = (statistics.median(x) for x in (ends, lists, finds, walks))
    t.add("Ctrl-End, 2,000,000 packets", secs(e), "", "", "<= 0.500 s", check(ends, 0.5))
    t.add("  against --list of the file", secs(e), secs(l) + " --list", ratio_text(pair_ratio(ends, lists)),
          "<= 1.20", check(pair_ratios(ends, lists), 1.2))
    t.add("find a node term no packet has, same file", secs(f), secs(w) + " start-up walk",
          ratio_text(pair_ratio(finds, walks)), "<= 1.20", check(pair_ratios(finds, walks), 1.2))


ALT_S = b"\x1bs"
DEL_KEY = b"\x1b[3~"
HEADER = struct.Struct("<HHHHHHHIIH")


def packet_headers(path):
    """(offset, header bytes, main type, minor type, size) of every packet of a file."""
    out = []
    with open(path, "rb") as f:
        f.seek(0, os.SEEK_END)
        end = f.tell()
        pos = 0
        while pos + 24 <= end:
            f.seek(pos)
            raw = f.read(24)
            h = HEADER.unpack(raw)
            size = 24 + 2 * h[6] + h[8]
            out.append((pos, raw, h[4], h[5], size))
            pos += size
    return out


def mark_spread(path, headers, count):
    """Gives count packets spread evenly through the file (none marked deleted) a type of
    their own, 2/9 (the generator's minor types are below 4); returns the term that finds
    them and their (offset, new header, ...) records."""
    live = [h for h in headers if h[2] != 0xDEAD]
    step = len(live) / float(count)
    chosen = []
    with open(path, "r+b") as f:
        for i in range(count):
            off, raw, _, _, size = live[int(i * step)]
            fields = list(HEADER.unpack(raw))
            fields[4], fields[5] = 2, 9
            new = HEADER.pack(*fields)
            f.seek(off)
            f.write(new)
            chosen.append((off, new, 2, 9, size))
    return "type 2/9", chosen


def mark_chosen(path, chosen):
    """Marks the chosen packets deleted (KAPSUL's 0xDEAD), as a move of them leaves them."""
    with open(path, "r+b") as f:
        for off, _, _, _, _ in chosen:
            f.seek(off + 8)
            f.write(struct.pack("<H", 0xDEAD))


def move_against_copy_and_compact(args, data, term, chosen, work, pristine, ref_src, walls, refs, compacts,
                                  old_walls=None):
    """One pair: --move of term out of a fresh copy of the file (it compacts the source
    after its marks), against cp + sync of ref_src plus --compact of the same file with
    the same packets already marked, the two in turn; the file is put back afterwards."""
    programs = [(args.kapsul, walls)] + ([(args.compare, old_walls)] if args.compare else [])
    for program, into in programs if len(walls) % 2 else reversed(programs):
        wall, _, code = run_timed([program, "--move", term, os.path.basename(work), "selout"], cwd=data)
        if code != 0:
            raise RuntimeError("%s --move failed with %d" % (program, code))
        into.append(wall)
        shutil.copyfile(pristine, work)
        os.unlink(os.path.join(data, "SELOUT.NET"))
        sync_all()
    mark_chosen(work, chosen)
    sync_all()
    wall, _, code = run_timed([args.kapsul, "--compact", os.path.basename(work)], cwd=data)
    if code != 0:
        raise RuntimeError("--compact failed with %d" % code)
    shutil.copyfile(pristine, work)
    sync_all()
    t0 = time.perf_counter()
    subprocess.run(["sh", "-c", "cp %s ref.dst && sync" % os.path.basename(ref_src)], cwd=data, check=True)
    copy = time.perf_counter() - t0
    os.unlink(os.path.join(data, "ref.dst"))
    compacts.append(wall)
    refs.append(copy + wall)


def put_back(path, chosen):
    """Writes the chosen packets' headers back as they were, taking back the marks."""
    with open(path, "r+b") as f:
        for off, raw, _, _, _ in chosen:
            f.seek(off)
            f.write(raw)


def select_wall(run, term):
    """Alt-S, the term and Enter: seconds from Enter to the page row that says how many
    (no box: the next key acts at once)."""
    run.key(ALT_S)
    run.key(term.encode())
    return timed_key(run, b"\r")


def bench_select(t, args, data, name, src):
    """Alt-S of a body text no packet has against Alt-F of it (page cache warm); Del of
    about 10,000 selected packets spread through the file; --move of them against cp and
    sync of their bytes."""
    subprocess.run(["cat", src], check=True, stdout=subprocess.DEVNULL)
    sels, finds = [], []
    for _ in range(args.reps):
        run = pty_run([args.kapsul, name], data)
        run.settle()
        finds.append(find_wall(run, ABSENT_TEXT))
        sels.append(select_wall(run, ABSENT_TEXT))
        run.quit()
    s_, f_ = statistics.median(sels), statistics.median(finds)
    t.add("Alt-S of a body text not in 1 GiB, 100,000 packets", secs(s_), secs(f_) + " Alt-F",
          ratio_text(pair_ratio(sels, finds)), "<= 1.20", check(pair_ratios(sels, finds), 1.2))

    work = os.path.join(data, "SELWORK.NET")
    shutil.copyfile(src, work)
    term, chosen = mark_spread(work, packet_headers(work), 10000)
    # --move compacts the source after its marks, so each --move is given the file afresh.
    pristine = os.path.join(data, "selwork.orig")
    shutil.copyfile(work, pristine)
    ref_src = os.path.join(data, "ref.src")
    with open(work, "rb") as f, open(ref_src, "wb") as out:
        for off, _, _, _, size in chosen:
            f.seek(off)
            out.write(f.read(size))
    dels, moves, old_moves, refs, compacts = [], [], [], [], []
    for _ in range(args.reps):
        run = pty_run([args.kapsul, "selwork"], data)
        run.settle()
        select_wall(run, term)
        run.key(DEL_KEY)
        dels.append(timed_key(run, b"y"))
        # Killed, not quit: the compaction at the end is not what is measured.
        os.kill(run.pid, signal.SIGKILL)
        os.waitpid(run.pid, 0)
        os.close(run.fd)
        put_back(work, chosen)
        sync_all()
        move_against_copy_and_compact(args, data, term, chosen, work, pristine, ref_src, moves, refs, compacts,
                                      old_moves)
    d, m, r = statistics.median(dels), statistics.median(moves), statistics.median(refs)
    mb = os.path.getsize(ref_src) / 1e6
    t.add("Del of %d selected packets spread through that file" % len(chosen), secs(d), "", "", "<= 1.000 s",
          check(dels, 1.0))
    t.add("--move of those %d packets (%.0f MB), its compaction after" % (len(chosen), mb), secs(m),
          secs(r) + " cp+sync+compact", ratio_text(pair_ratio(moves, refs)), "<= 1.50",
          check(pair_ratios(moves, refs), 1.5))
    t.add("  of that reference, the --compact", secs(statistics.median(compacts)), "", "", "")
    if args.compare:
        t.add("  the same with %s" % os.path.basename(args.compare), secs(statistics.median(old_moves)),
              secs(r) + " cp+sync+compact", ratio_text(pair_ratio(old_moves, refs)))
    os.unlink(work)
    os.unlink(pristine)
    os.unlink(ref_src)


def bench_move_million(t, args, data, src):
    """--move of 10,000 packets spread through a file of 1,000,000 small ones against cp
    + sync of the whole file plus --compact of it with the same packets already marked:
    there the marks, a page each, outweigh the bytes moved."""
    work = os.path.join(data, "MOVEM.NET")
    shutil.copyfile(src, work)
    term, chosen = mark_spread(work, packet_headers(work), 10000)
    pristine = os.path.join(data, "movem.orig")
    shutil.copyfile(work, pristine)
    sync_all()
    moves, refs, compacts = [], [], []
    for _ in range(args.reps):
        move_against_copy_and_compact(args, data, term, chosen, work, pristine, pristine, moves, refs, compacts)
    m, r = statistics.median(moves), statistics.median(refs)
    t.add("--move of 10000 of 1,000,000 small packets (%.0f MB)" % (os.path.getsize(work) / 1e6), secs(m),
          secs(r) + " cp+sync+compact", ratio_text(pair_ratio(moves, refs)), "<= 2.00",
          check(pair_ratios(moves, refs), 2.0))
    t.add("  of that reference, the --compact", secs(statistics.median(compacts)), "", "", "")
    os.unlink(work)
    os.unlink(pristine)


def bench_selection_memory(t, args, data):
    """The peak memory of a run that selects 1,000,000 packets against one whose Alt-S
    selects none; of Del on them, and of --move and --copy of them, against the same with
    none selected; --copy of them against cp + sync of their bytes."""
    path = os.path.join(data, "MILLION.NET")
    pristine = os.path.join(data, "million.orig")
    with open(pristine, "wb") as f:
        one = HEADER.pack(1, 1, 2, 1, 2, 0, 0, 0, 0, 0)
        f.write(one * 1000000)
    shutil.copyfile(pristine, path)
    full, none, dels, del_none = [], [], [], []
    batch = {mode: ([], []) for mode in ("--move", "--copy")}
    copies, refs = [], []
    out = os.path.join(data, "OUT.NET")
    for _ in range(args.reps):
        for term, peaks in (("type 2", full), ("type 3", none)):
            run = pty_run([args.kapsul, "million"], data)
            run.settle()
            select_wall(run, term)
            peaks.append(run.quit())
        run = pty_run([args.kapsul, "million"], data)
        run.settle()
        select_wall(run, "type 2")
        run.key(DEL_KEY)
        run.key(b"y")
        dels.append(run.peak_rss_kib())
        # Killed, not quit: the compaction at the end is not what is measured.
        os.kill(run.pid, signal.SIGKILL)
        os.waitpid(run.pid, 0)
        os.close(run.fd)
        shutil.copyfile(pristine, path)
        for mode, (peaks, nones) in batch.items():
            for term, into in (("type 2", peaks), ("type 3", nones)):
                sync_all()
                wall, rss, code = run_timed([args.kapsul, mode, term, "million", "out"], cwd=data)
                if code != 0:
                    raise RuntimeError("kapsul %s failed with %d" % (mode, code))
                into.append(rss or 0)
                if mode == "--copy" and term == "type 2":
                    copies.append(wall)
                if os.path.exists(out):
                    os.unlink(out)
                shutil.copyfile(pristine, path)
        sync_all()
        t0 = time.perf_counter()
        subprocess.run(["sh", "-c", "cp million.orig ref.dst && sync"], cwd=data, check=True)
        refs.append(time.perf_counter() - t0)
        os.unlink(os.path.join(data, "ref.dst"))
    pf, pn = statistics.median(full), statistics.median(none)
    t.add("selection of 1,000,000 packets, peak RSS", mib(pf), mib(pn) + " none selected",
          "%+.1f MiB" % ((pf - pn) / 1024.0), "<= +16 MiB", check([f - n for f, n in zip(full, none)], 16 * 1024))
    pd = statistics.median(dels)
    t.add("  Del of them, peak RSS", mib(pd), mib(pn) + " none selected", "%+.1f MiB" % ((pd - pn) / 1024.0),
          "<= +32 MiB", check([d - n for d, n in zip(dels, none)], 32 * 1024))
    for mode, (peaks, nones) in batch.items():
        if not any(peaks):
            t.add("  %s of them, peak RSS" % mode, "n/a (no %s)" % TIME, "", "", "<= +32 MiB")
            continue
        a, b = statistics.median(peaks), statistics.median(nones)
        t.add("  %s of them, peak RSS" % mode, mib(a), mib(b) + " none selected", "%+.1f MiB" % ((a - b) / 1024.0),
              "<= +32 MiB", check([p - n for p, n in zip(peaks, nones)], 32 * 1024))
    c, r = statistics.median(copies), statistics.median(refs)
    t.add("--copy of 1,000,000 packets of 24 bytes (24 MB)", secs(c), secs(r) + " cp + sync",
          ratio_text(pair_ratio(copies, refs)), "<= 2.00", check(pair_ratios(copies, refs), 2.0))
    os.unlink(path)
    os.unlink(pristine)


def bench_delete(t, args, data, label, src, count):
    """--delete of count packets spread through a copy of src (a term of their own) against
    --compact of the same file with those packets already marked, in interleaved pairs:
    both remove the same packets (the file's own marks among them)."""
    work = os.path.join(data, "DELWORK.NET")
    pristine = os.path.join(data, "delwork.orig")
    marked = os.path.join(data, "delwork.marked")
    shutil.copyfile(src, pristine)
    term, chosen = mark_spread(pristine, packet_headers(pristine), count)
    shutil.copyfile(pristine, marked)
    with open(marked, "r+b") as f:
        for off, raw, _, _, _ in chosen:
            fields = list(HEADER.unpack(raw))
            fields[4] = 0xDEAD
            f.seek(off)
            f.write(HEADER.pack(*fields))
    dels, comps = [], []
    for i in range(args.reps):
        runs = [(["--delete", term, "delwork"], pristine, dels), (["--compact", "delwork"], marked, comps)]
        for argv, start, walls in runs if i % 2 == 0 else reversed(runs):
            shutil.copyfile(start, work)
            sync_all()
            wall, _, code = run_timed([args.kapsul] + argv, cwd=data)
            if code != 0:
                raise RuntimeError("kapsul %s failed with %d" % (argv[0], code))
            walls.append(wall)
    kept = os.path.getsize(work)
    os.unlink(work)
    os.unlink(pristine)
    os.unlink(marked)
    t.add("--delete of %d packets of %s (%d bytes kept)" % (len(chosen), label, kept), secs(statistics.median(dels)),
          secs(statistics.median(comps)) + " --compact", ratio_text(pair_ratio(dels, comps)), "<= 1.10",
          check(pair_ratios(dels, comps), 1.1))


def bench_delete_memory(t, args, data):
    """The peak memory of --delete of 1,000,000 packets against --delete that matches none."""
    path = os.path.join(data, "DELMILL.NET")
    one = HEADER.pack(1, 1, 2, 1, 2, 0, 0, 0, 0, 0)
    full, none = [], []
    for _ in range(args.reps):
        for term, peaks in (("type 3", none), ("type 2", full)):
            with open(path, "wb") as f:
                f.write(one * 1000000)
            _, peak, code = run_timed([args.kapsul, "--delete", term, "delmill"], cwd=data)
            if code != 0:
                raise RuntimeError("kapsul --delete failed with %d" % code)
            if peak is None:
                t.add("--delete of 1,000,000 packets, peak RSS", "n/a (no %s)" % TIME, "", "", "<= +32 MiB")
                os.unlink(path)
                return
            peaks.append(peak)
    os.unlink(path)
    pf, pn = statistics.median(full), statistics.median(none)
    t.add("--delete of 1,000,000 packets, peak RSS", mib(pf), mib(pn) + " none matched",
          "%+.1f MiB" % ((pf - pn) / 1024.0), "<= +32 MiB", check([f - n for f, n in zip(full, none)], 32 * 1024))


def bench_header_reads(t, args, data, turns):
    """Reads of the packet file per page turn, counted with strace: the reads between two
    reads of the terminal belong to one key."""
    if not shutil.which("strace"):
        t.add("header reads per page turn", "strace not installed", "", "", "<= 20")
        return
    log = os.path.join(data, "strace.log")
    run = pty_run([args.kapsul, "pages"], data, strace_out=log)
    run.settle()
    pgdn = keyseq("knp")
    for _ in range(turns):
        run.key(pgdn)
    run.quit()
    counts, current, in_turn = [], 0, False
    pkt = re.compile(r'^(?:\d+ +)?(?:read|pread64)\(\d+<[^>]*PAGES\.NET>')
    tty = re.compile(r'^(?:\d+ +)?read\(\d+<(/dev/pts/[^>]*|/dev/tty[^>]*)>')
    with open(log, errors="replace") as f:
        for line in f:
            if tty.match(line):
                if current:
                    counts.append(current)
                current = 0
            elif pkt.match(line):
                current += 1
    if current:
        counts.append(current)
    os.unlink(log)
    # The first group is the start-up's first page, the others one page turn each.
    per_turn = counts[1:] or [0]
    worst = max(per_turn)
    t.add("packet file reads per page turn (max)", "%d" % worst,
          "%d turns" % len(per_turn), "", "<= 20", check(per_turn, 20))


# ---------------------------------------------------------------- main

def lay_glance_board(args, data, files, each):
    """A WWIV 5 board (mkpkt glance) whose network holds files outbound files of each
    packets more, and LIST.NET in data: the same packets in one file."""
    board = os.path.join(data, "glanceboard")
    subprocess.run([os.path.join(args.build, "mkpkt"), "glance", board], check=True)
    net = os.path.join(board, "nets", "glancenet")
    with open(os.path.join(data, "LIST.NET"), "wb") as whole:
        for i in range(files):
            out = os.path.join(net, "s%d.net" % (1000 + i))
            mkpkt_gen(args.build, out, "--count", str(each), "--body", "0-76", "--deleted", "0.05",
                      "--seed", str(100 + i))
            with open(out, "rb") as f:
                shutil.copyfileobj(f, whole)
    return board


def bench_glance(t, args, data, board, files, packets):
    """The glance of the board, to the moment the program waits for a key, and --summary of
    it, each beside --list of the same packets in one file (the walk both make)."""
    shown, summed, lists = [], [], []
    with open(os.devnull, "wb") as null:
        for _ in range(args.reps):
            run = pty_run([args.kapsul, "--bbsdir", board], data)
            last = run.settle(deadline=300)
            shown.append(last - run.t0)
            run.quit()
            wall, _, code = run_timed([args.kapsul, "--summary", "--bbsdir", board], cwd=data, stdout=null)
            if code != 0:
                raise RuntimeError("kapsul --summary failed with %d" % code)
            summed.append(wall)
            wall, _, code = run_timed([args.kapsul, "--list", "list"], cwd=data, stdout=null)
            if code != 0:
                raise RuntimeError("kapsul --list failed with %d" % code)
            lists.append(wall)
    label = "glance of %d files, %s packets" % (files, format(packets, ","))
    t.add(label, secs(statistics.median(shown)), secs(statistics.median(lists)) + " --list",
          ratio_text(pair_ratio(shown, lists)), "<= 1.000 s", check(shown, 1.0))
    t.add("  --summary of the same board", secs(statistics.median(summed)), secs(statistics.median(lists)) + " --list",
          ratio_text(pair_ratio(summed, lists)), "<= 1.000 s", check(summed, 1.0))


def machine():
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores, %s %s" % (cpu or platform.processor(), os.cpu_count(), platform.system(),
                                  platform.release())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("data")
    ap.add_argument("--reps", type=int, default=int(os.environ.get("BENCH_REPS", "5")))
    ap.add_argument("--rounds", type=int, default=int(os.environ.get("BENCH_ROUNDS", "3")),
                    help="times a group of rows is measured at most while one of them has not settled")
    ap.add_argument("--only", default="")
    ap.add_argument("--keep", action="store_true", help="leave the data directory behind")
    ap.add_argument("--compare", default="", help="another kapsul binary timed beside this one (select1g's --move)")
    args = ap.parse_args()
    args.kapsul = os.path.abspath(os.path.join(args.build, "kapsul"))
    args.compare = os.path.abspath(args.compare) if args.compare else ""
    args.build = os.path.abspath(args.build)
    only = set(filter(None, args.only.split(",")))
    want = lambda name: not only or name in only
    curses.setupterm(TERM)

    data = os.path.abspath(args.data)
    os.makedirs(data, exist_ok=True)
    t = table()
    group = lambda measure: settled(t, args.rounds, measure)
    try:
        print("generating data in %s ..." % data, file=sys.stderr)
        if want("compact1g") or want("find1g") or want("findfield") or want("select1g") or want("delete1g"):
            c1 = os.path.join(data, "c1g.src")
            info = mkpkt_gen(args.build, c1, "--count", "100000", "--body", "0-21426",
                             "--deleted", "0.1", "--lists", "0.05", "--seed", "11")
        if want("find1g"):
            os.link(c1, os.path.join(data, "FIND.NET"))
            group(lambda t: bench_find_body(t, args, data, "find", c1))
            os.unlink(os.path.join(data, "FIND.NET"))
        if want("findfield"):
            os.link(c1, os.path.join(data, "FIELD.NET"))
            large = os.path.join(data, "LARGE.NET")
            mkpkt_gen(args.build, large, "--count", "33000", "--body", "24000-40000", "--seed", "12")
            group(lambda t: bench_find_field(t, args, data, "field", c1, "large", large))
            os.unlink(os.path.join(data, "FIELD.NET"))
            os.unlink(large)
        if want("select1g"):
            os.link(c1, os.path.join(data, "SEL.NET"))
            group(lambda t: bench_select(t, args, data, "sel", c1))
            os.unlink(os.path.join(data, "SEL.NET"))
        if want("compact1g"):
            label = "1 GiB, %d packets, %d marked" % (info["packets"], info["marked"])
            group(lambda t: bench_compact(t, args, data, label, c1, 1.25))
        if want("delete1g"):
            group(lambda t: bench_delete(t, args, data, "1 GiB, 100,000", c1, 10000))
        if want("compact1g") or want("find1g") or want("findfield") or want("select1g") or want("delete1g"):
            os.unlink(c1)
        if want("delete1m"):
            d1 = os.path.join(data, "d1m.src")
            mkpkt_gen(args.build, d1, "--count", "1000000", "--body", "0-76", "--seed", "17")
            group(lambda t: bench_delete(t, args, data, "1,000,000 small", d1, 10000))
            os.unlink(d1)
        if want("deletemem"):
            group(lambda t: bench_delete_memory(t, args, data))
        if want("selectmem"):
            group(lambda t: bench_selection_memory(t, args, data))
        if want("move1m"):
            m1 = os.path.join(data, "m1m.src")
            mkpkt_gen(args.build, m1, "--count", "1000000", "--body", "0-76", "--seed", "17")
            group(lambda t: bench_move_million(t, args, data, m1))
            os.unlink(m1)
        if want("compact1gfirst"):
            # Only the first packet marked: the gap never grows, so every byte goes
            # through the journal first (the worst case for a move in place).
            c1 = os.path.join(data, "c1f.src")
            info = mkpkt_gen(args.build, c1, "--count", "100000", "--body", "0-21426",
                             "--first-marked", "--lists", "0.05", "--seed", "11")
            label = "1 GiB, %d packets, only the first marked" % info["packets"]
            group(lambda t: bench_compact(t, args, data, label, c1, 1.3, floor=True))
            os.unlink(c1)
        if want("compact2m") or want("list2m") or want("jump2m"):
            c2 = os.path.join(data, "c2m.src")
            info = mkpkt_gen(args.build, c2, "--count", "2000000", "--body", "0-76",
                             "--deleted", "0.1", "--seed", "12")
            if want("list2m"):
                os.link(c2, os.path.join(data, "LIST.NET"))
                group(lambda t: bench_list(t, args, data, "list", info["packets"]))
                os.unlink(os.path.join(data, "LIST.NET"))
            if want("jump2m"):
                # The same packets, none of them marked (see bench_jump_and_find_node).
                mkpkt_gen(args.build, os.path.join(data, "JUMP.NET"), "--count", "2000000", "--body", "0-76",
                          "--seed", "12")
                group(lambda t: bench_jump_and_find_node(t, args, data, "jump"))
                os.unlink(os.path.join(data, "JUMP.NET"))
            if want("compact2m"):
                label = "2,000,000 packets of 24-100 bytes, %d marked" % info["marked"]
                group(lambda t: bench_compact(t, args, data, label, c2, 2.0))
            os.unlink(c2)
        if want("glance200"):
            board = lay_glance_board(args, data, 200, 10000)
            group(lambda t: bench_glance(t, args, data, board, 200, 200 * 10000))
            shutil.rmtree(board)
            os.unlink(os.path.join(data, "LIST.NET"))
        if want("firstpage") or want("firstpage400k"):
            mkpkt_gen(args.build, os.path.join(data, "SMALL.NET"), "--count", "20",
                      "--body", "24-100", "--seed", "14")
        if want("firstpage"):
            mkpkt_gen(args.build, os.path.join(data, "BIG.NET"), "--count", "20",
                      "--body", "200000000-200000000", "--sparse", "--seed", "13")
            group(lambda t: bench_first_page(t, args, data))
            os.unlink(os.path.join(data, "BIG.NET"))
        if want("firstpage400k"):
            # Just over 4 GiB: the last packets lie past what 32 bits can count.
            many = mkpkt_gen(args.build, os.path.join(data, "MANY.NET"), "--count", "400000",
                             "--body", "10714-10714", "--sparse", "--seed", "16")
            group(lambda t: bench_many_packets(t, args, data, many["packets"]))
            os.unlink(os.path.join(data, "MANY.NET"))
        if want("paging") or want("reads"):
            mkpkt_gen(args.build, os.path.join(data, "PAGES.NET"), "--count", "100000",
                      "--body", "0-2000", "--lists", "0.05", "--seed", "15")
            if want("paging"):
                group(lambda t: bench_paging(t, args, data, 5000))
            if want("reads"):
                group(lambda t: bench_header_reads(t, args, data, 5000))
    finally:
        if not args.keep:
            shutil.rmtree(data, ignore_errors=True)
    print()
    print("KAPSUL benchmarks, medians of %d runs, on %s; a ratio is the median of the" % (args.reps, machine()))
    print("ratios of interleaved pairs of runs, their spread (min-max) beside it; the floor, timed in the")
    print("same rounds, is the least the work could cost. A row is met (ok) or MISSED when every pair")
    print("(or run) is; one whose spread straddles its target is measured again, up to %d rounds," % args.rounds)
    print("and is noisy when it never settles: the machine was too busy to tell.")
    print()
    t.print()
    load = os.getloadavg()
    print()
    print("load average at the end: %.2f %.2f %.2f on %d cores" % (load[0], load[1], load[2], os.cpu_count()))


if __name__ == "__main__":
    main()
