"""End-to-end benchmark on loopback: erpsim, adrelon-sync --once and gwsim. Prints one table.

    ADRELON_SYNC=build/rel/cli/adrelon-sync python3 bench/e2e_import.py [options]

Cases: a full import of --customers customers and --suppliers suppliers with BlockSize 0 per
protocol kind and PoolSize 1 and 4; one block of 128 customers and one of 128 suppliers with
BlockSize 128; the import over RPCP with --delay seconds per server call;
then, on the RPCP store, a run with nothing changed and a run with --changed changed customers;
and the memory case, --memory-keys changed customers with BlockSize 0 (stopped with SIGTERM
after --memory-records records unless --memory-records is 0).

Failing records ("failing" cases): an ERP where one customer in --failing-every has no address
row (so it cannot be read): one block of 128 customers and 128 suppliers (BlockSize 128), and
an import of --failing-customers customers and --failing-suppliers suppliers over RPCP with
PoolSize 1 and 4; then --failing-keys customers that all fail (BlockSize 0, run through). These
rows also give the journal writes and fdatasyncs per created contact, counted by a second run on
a fresh store under strace.

Columns: wall time; CPU time (user + sys) of adrelon-sync, per record, and its share of the
wall time; CPU time of erpsim and of gwsim; peak memory (maximum resident set) of adrelon-sync;
statements the ERP received; calls the server received; bytes adrelon-sync wrote to disk
(blocks of the file system, so page-cache writes count once they are flushed) and its fsync and
fdatasync calls (counted by perf). GNU time (/usr/bin/time) measures the program. The simulators are much slower than real servers: judge the
program by its CPU time and round trips, the simulators by the wall time.
"""

import argparse
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from harness import CLI, World  # noqa: E402

KINDS = [("RPCP", 0), ("XML-RPC", 1), ("JSON-RPC", 2)]
CLK_TCK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User + system time of a running process, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def server_calls(world):
    db = sqlite3.connect("file:%s?mode=ro" % world.gw_store, uri=True, timeout=30)
    try:
        return db.execute("SELECT COUNT(*) FROM calls").fetchone()[0]
    finally:
        db.close()


def erp_statements(world):
    return sum(1 for s in world.erp.statements() if s.get("kind") in ("batch", "rpc"))


def have_perf():
    try:
        return subprocess.run(["perf", "stat", "-x,", "-e", "syscalls:sys_enter_fdatasync", "--", "true"],
                              capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


PERF = None


def descendants(pid):
    """Process ids below pid, nearest first."""
    out, queue = [], [pid]
    while queue:
        p = queue.pop(0)
        try:
            with open("/proc/%d/task/%d/children" % (p, p)) as f:
                kids = [int(k) for k in f.read().split()]
        except OSError:
            kids = []
        out += kids
        queue += kids
    return out


def journal_syscalls(world):
    """Runs adrelon-sync --once under strace and counts its write(2) calls on journals and its
    fdatasync/fsync calls; returns (writes, flushes). None when strace is missing."""
    if not shutil.which("strace"):
        return None
    tmp = tempfile.mkdtemp(prefix="adrelon-bench-")
    out = os.path.join(tmp, "strace")
    subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=write,writev,pwrite64,fdatasync,fsync", "-o", out,
                    CLI, "--once", "--settings", world.settings], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    writes = flushes = 0
    with open(out, errors="replace") as f:
        for line in f:
            if ".journal>" in line and ("write(" in line or "writev(" in line):
                writes += 1
            elif "fdatasync(" in line or "fsync(" in line:
                flushes += 1
    shutil.rmtree(tmp, ignore_errors=True)
    return writes, flushes


def mapped(world):
    """Contacts the sync logs name (their journals applied)."""
    return len(world.log("CustomerSync.log")) + len(world.log("SupplierSync.log"))


def run_program(world, stop_after=None):
    """Runs adrelon-sync --once under GNU time (for its own CPU time, peak memory and disk writes;
    a child forked from this Python process would count Python's memory as its own) and, when it
    is there, under perf (for its flushes). stop_after: called every 50 ms; True sends SIGTERM."""
    tmp = tempfile.mkdtemp(prefix="adrelon-bench-")
    time_out, perf_out = os.path.join(tmp, "time"), os.path.join(tmp, "perf")
    cmd = ["/usr/bin/time", "-f", "%U %S %M %O %x", "-o", time_out, CLI, "--once", "--settings", world.settings]
    if PERF:
        cmd = ["perf", "stat", "-x,", "-o", perf_out, "-e",
               "syscalls:sys_enter_fdatasync,syscalls:sys_enter_fsync", "--"] + cmd
    started = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stopped = False
    while proc.poll() is None:
        if stop_after and not stopped and stop_after():
            for pid in descendants(proc.pid):
                try:
                    with open("/proc/%d/comm" % pid) as f:
                        if f.read().strip() == os.path.basename(CLI)[:15]:
                            os.kill(pid, signal.SIGTERM)
                            stopped = True
                except OSError:
                    pass
        time.sleep(0.05)
    wall = time.monotonic() - started
    with open(time_out) as f:
        fields = f.read().split()[-5:]
    user, sys_, rss_kib, oublock, code = float(fields[0]), float(fields[1]), int(fields[2]), int(fields[3]), \
        int(fields[4])
    flushes = None
    if PERF:
        flushes = 0
        with open(perf_out) as f:
            for line in f:
                parts = line.strip().split(",")
                if len(parts) > 2 and parts[2].startswith("syscalls:") and parts[0].isdigit():
                    flushes += int(parts[0])
    shutil.rmtree(tmp, ignore_errors=True)
    return {"wall": wall, "cpu": user + sys_, "user": user, "sys": sys_, "rss": rss_kib / 1024.0,
            "disk": oublock * 512, "flushes": flushes, "code": code}


def measure(world, label, records, stop_after=None):
    world.erp.ctl("reset-log")
    calls_before = server_calls(world)
    erp_cpu, gw_cpu = cpu_seconds(world.erp.process.pid), cpu_seconds(world.gw.proc.pid)
    r = run_program(world, stop_after)
    r["erp_cpu"] = cpu_seconds(world.erp.process.pid) - erp_cpu
    r["gw_cpu"] = cpu_seconds(world.gw.proc.pid) - gw_cpu
    r["statements"] = erp_statements(world)
    r["calls"] = server_calls(world) - calls_before
    r["label"], r["records"] = label, records
    print_row(r)
    return r


HEADER = ("%-44s %8s %8s %7s %5s %7s %7s %7s %8s %7s %9s %7s" %
          ("case", "records", "wall s", "our s", "ms/r", "% wall", "erp s", "gw s", "peak MiB", "stmts",
           "calls", "flush"))


def exit_note(code):
    return "" if code == 0 else "  (exit %d: some records reported)" % code if code == 1 else "  (exit %d)" % code


def print_row(r):
    per = r["cpu"] * 1000.0 / r["records"] if r["records"] else 0.0
    if r["records"]:
        extra = "; ms/r user %.3f, sys %.3f" % (r["user"] * 1000.0 / r["records"], r["sys"] * 1000.0 / r["records"])
    else:
        extra = ""
    share = 100.0 * r["cpu"] / r["wall"] if r["wall"] else 0.0
    flushes = "-" if r["flushes"] is None else str(r["flushes"])
    print("%-44s %8d %8.2f %7.2f %5.3f %6.1f%% %7.2f %7.2f %8.1f %7d %9d %7s   user %.2f s, sys %.2f s, disk %d KiB%s" % (
        r["label"][:44], r["records"], r["wall"], r["cpu"], per, share, r["erp_cpu"], r["gw_cpu"], r["rss"],
        r["statements"], r["calls"], flushes, r["user"], r["sys"], r["disk"] // 1024,
        exit_note(r["code"])) + extra,
        flush=True)


def import_case(args, name, kind, pool, delay=0.0, customers=None, suppliers=None, follow_up=False):
    customers = args.customers if customers is None else customers
    suppliers = args.suppliers if suppliers is None else suppliers
    faults = ["delay seconds=%g method=*" % delay] if delay else []
    world = World(pool_size=pool, kind=kind, faults=faults)
    try:
        world.erp.generate(customers, suppliers)
        world.start()
        label = "import %s PoolSize %d%s" % (name, pool, ", %g ms per call" % (delay * 1000) if delay else "")
        measure(world, label, customers + suppliers)
        if follow_up:
            measure(world, "  then nothing changed", 0)
            world.erp.exec("UPDATE tKunde SET cWWW = cWWW WHERE kKunde <= %d" % args.changed)
            measure(world, "  then %d changed customers" % args.changed, args.changed)
    finally:
        world.close()


def block_case(name, customers, suppliers):
    """One run with BlockSize 128; the other kind's key query finds nothing (1 statement)."""
    world = World(pool_size=1, kind=0, block_size=128)
    try:
        world.erp.generate(customers, suppliers)
        world.start()
        measure(world, "one block of 128 %s, BlockSize 128" % name, 128)
    finally:
        world.close()


def memory_case(args):
    world = World(pool_size=1, kind=0)
    try:
        world.erp.generate(args.memory_keys, 0)
        world.start()
        stop = None
        records = args.memory_keys
        label = "memory: %d keys, BlockSize 0" % args.memory_keys
        if args.memory_records:
            records = args.memory_records
            base = server_calls(world)
            stop = lambda: server_calls(world) - base >= args.memory_records  # noqa: E731
            label += ", first %d" % args.memory_records
        measure(world, label, records, stop)
    finally:
        world.close()


def break_customers(world, every):
    """Customers whose key is a multiple of every lose their address rows: they cannot be read."""
    world.erp.exec("DELETE FROM tAdresse WHERE kKunde %% %d = 0" % every)


def per_contact(label, world, created):
    counted = journal_syscalls(world)
    if counted is None or not created:
        print("  %s: strace unavailable or nothing created" % label, flush=True)
        return
    writes, flushes = counted
    print("  %s: %d created contacts, journal writes %.2f and fdatasync/fsync %.2f per created contact" % (
        label, created, writes / created, flushes / created), flush=True)


def failing_cases(args, pools):
    every = args.failing_every
    world = World(pool_size=1, kind=0, block_size=128)
    try:
        world.erp.generate(300, 300)
        break_customers(world, every)
        world.start()
        measure(world, "failing 1/%d: block of 128+128, BlockSize 128" % every, 256)
    finally:
        world.close()
    n = args.failing_customers + args.failing_suppliers
    for pool in pools:
        world = World(pool_size=pool, kind=0)
        try:
            world.erp.generate(args.failing_customers, args.failing_suppliers)
            break_customers(world, every)
            world.start()
            measure(world, "failing 1/%d: import RPCP PoolSize %d" % (every, pool), n)
            created = mapped(world)
        finally:
            world.close()
        # The same import on a fresh store, under strace.
        world = World(pool_size=pool, kind=0)
        try:
            world.erp.generate(args.failing_customers, args.failing_suppliers)
            break_customers(world, every)
            world.start()
            per_contact("PoolSize %d" % pool, world, created)
        finally:
            world.close()
    if args.failing_keys:
        world = World(pool_size=1, kind=0)
        try:
            world.erp.generate(args.failing_keys, 0)
            break_customers(world, 1)
            world.start()
            measure(world, "failing all: %d customers, BlockSize 0" % args.failing_keys, args.failing_keys)
        finally:
            world.close()


def main():
    global PERF
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--customers", type=int, default=10000)
    parser.add_argument("--suppliers", type=int, default=1000)
    parser.add_argument("--changed", type=int, default=1000)
    parser.add_argument("--delay", type=float, default=0.02, help="seconds per server call (0: no delay case)")
    parser.add_argument("--delay-customers", type=int, default=None, help="customers of the delay case")
    parser.add_argument("--delay-suppliers", type=int, default=None, help="suppliers of the delay case")
    parser.add_argument("--memory-keys", type=int, default=100000, help="0: no memory case")
    parser.add_argument("--memory-records", type=int, default=2000,
                        help="stop the memory case after this many server calls (0: run it through)")
    parser.add_argument("--failing-every", type=int, default=6, help="one customer in this many cannot be read")
    parser.add_argument("--failing-customers", type=int, default=2000)
    parser.add_argument("--failing-suppliers", type=int, default=300)
    parser.add_argument("--failing-keys", type=int, default=100000, help="customers that all fail (0: no such case)")
    parser.add_argument("--only", default=None, help="run only cases whose name starts with this (RPCP, "
                        "XML-RPC, JSON-RPC, block, delay, memory, failing)")
    parser.add_argument("--pools", default="1,4", help="PoolSize values of the imports")
    args = parser.parse_args()
    PERF = have_perf()
    pools = [int(p) for p in args.pools.split(",") if p]
    print("adrelon-sync: %s%s" % (CLI, "" if PERF else "  (perf unavailable: no flush counts)"))
    print(HEADER, flush=True)

    def wanted(name):
        return not args.only or name.startswith(args.only)

    for name, kind in KINDS:
        if not wanted(name):
            continue
        for n, pool in enumerate(pools):
            import_case(args, name, kind, pool, follow_up=(kind == 0 and n == 0))
    if wanted("block"):
        block_case("customers", 300, 0)
        block_case("suppliers", 0, 300)
    if args.delay and wanted("delay"):
        for pool in pools:
            import_case(args, "RPCP", 0, pool, delay=args.delay, customers=args.delay_customers,
                        suppliers=args.delay_suppliers)
    if args.memory_keys and wanted("memory"):
        memory_case(args)
    if wanted("failing"):
        failing_cases(args, pools)


if __name__ == "__main__":
    main()
