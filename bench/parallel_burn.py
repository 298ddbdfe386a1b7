"""parallel_burn: N boards burned at once by N threads of one Python
program, through kestrum.flash_many (one thread and one session a board,
the image burned into bank 1, no verify). The Python column of
parallel_bench:

    parallel_burn.py [--library PATH] IMAGE BAUD PORT...

``--library`` names the libkestrum.so.0 to load (KESTRUM_LIBRARY); the
package is this source tree's, its bytecode kept in a folder of the
temporary directory (as an installed package has its own compiled once)
rather than compiled at every run. Exits with 0 when every burn succeeded,
else with 1 after a line per failed board on standard error.
"""

import argparse
import os
import sys
import tempfile


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library", help="the libkestrum.so.0 to load")
    parser.add_argument("image")
    parser.add_argument("baud", type=int)
    parser.add_argument("ports", nargs="+")
    args = parser.parse_args()
    if args.library:
        os.environ["KESTRUM_LIBRARY"] = args.library
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
    sys.pycache_prefix = os.path.join(tempfile.gettempdir(), "kestrum-bench-pycache-%d" % os.getuid())
    sys.dont_write_bytecode = False
    import kestrum

    results = kestrum.flash_many(args.ports, 1, args.image, verify=False, bitrate=args.baud)
    failed = [board for board in results if board.outcome != "ok"]
    for board in failed:
        print("%s: %s: %s" % (board.port, board.outcome, board.error), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
