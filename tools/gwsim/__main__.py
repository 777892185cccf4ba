"""Entry point: python3 tools/gwsim ..."""

import os
import sys

if __package__ in (None, ""):
    # Run as a directory: make the package importable under its own name.
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    from gwsim.cli import main
else:
    from .cli import main

sys.exit(main())
