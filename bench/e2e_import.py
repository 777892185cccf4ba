"""Time of a full import of N customers (default 2,000) per protocol kind, end to end on loopback:
erpsim, adrelon-sync --once with BlockSize 0, gwsim. Prints one line per transport.

    ADRELON_SYNC=build/release/cli/adrelon-sync python3 bench/e2e_import.py [--customers N] [--only NAME]
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from harness import World  # noqa: E402

TRANSPORTS = [("RPCP", 0, False, False), ("RPCP over TLS", 0, True, False), ("RPCP compressed", 0, False, True),
              ("XML-RPC over HTTP", 1, False, False), ("XML-RPC over HTTPS", 1, True, False),
              ("JSON-RPC over HTTP", 2, False, False), ("JSON-RPC over HTTPS", 2, True, False)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--customers", type=int, default=2000)
    parser.add_argument("--only", default=None)
    args = parser.parse_args()
    for name, kind, tls, compression in TRANSPORTS:
        if args.only and args.only != name:
            continue
        world = World(kind=kind, tls=tls, compression=compression)
        try:
            world.erp.generate(args.customers, 0)
            world.start()
            started = time.monotonic()
            result = world.run(timeout=3600)
            elapsed = time.monotonic() - started
            last = [line for line in result.stdout.splitlines() if line.startswith("customers:")]
            print("%-22s %7.1f s  %6.1f customers/s  (%s; exit %d)" % (
                name, elapsed, args.customers / elapsed, last[0] if last else "no summary", result.returncode),
                flush=True)
        finally:
            world.close()


if __name__ == "__main__":
    main()
