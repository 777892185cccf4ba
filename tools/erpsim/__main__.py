"""Entry point: python3 tools/erpsim <command> ..."""

import os
import sys

if __package__ in (None, ""):
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    from erpsim.cli import main
else:
    from .cli import main

sys.exit(main(sys.argv[1:]))
