#!/usr/bin/env python3
"""Fails when a library includes a header of a layer above it, or when Qt appears below ui/.

Layers, lowest first: common < rpc/transport < rpc < api < sync < app; ui (the Qt UI kit) sits
on common alone, sync/erp sits on common alone, and cli sits beside app (on sync and below,
never on ui or app).
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

CORE = ["common", "rpc/transport", "rpc", "api", "sync/erp", "sync"]
ALLOWED = {
    "common": {"common"},
    "rpc/transport": {"common", "rpc/transport"},
    "rpc": {"common", "rpc/transport", "rpc"},
    "api": {"common", "rpc/transport", "rpc", "api"},
    "sync/erp": {"common", "sync/erp"},
    "sync": set(CORE),
    "ui": {"common", "ui"},
    "app": set(CORE) | {"ui", "app"},
    "cli": set(CORE) | {"cli"},
}
QT_LAYERS = {"ui", "app"}
LAYERS = sorted(ALLOWED, key=len, reverse=True)  # longest prefix first

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
QT_HEADER = re.compile(r"^Q[A-Za-z]*(/|$)|^Qt[A-Za-z]*/")


def layer_of(path):
    """The layer a path inside the tree (a file or an include target) belongs to, or None."""
    for layer in LAYERS:
        if path == layer or path.startswith(layer + "/"):
            return layer
    return None


def problems():
    for file in sorted(ROOT.rglob("*")):
        if file.suffix not in {".h", ".hpp", ".cpp", ".cc"} or "build" in file.relative_to(ROOT).parts[:1]:
            continue
        relative = file.relative_to(ROOT).as_posix()
        layer = layer_of(relative)
        if layer is None:
            continue
        text = file.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            bracket, target = match.groups()
            line = text.count("\n", 0, match.start()) + 1
            if bracket == "<" and QT_HEADER.match(target) and layer not in QT_LAYERS:
                yield f"{relative}:{line}: Qt header <{target}> below ui/"
                continue
            if bracket != '"':
                continue
            target_layer = layer_of(target)
            if target_layer is not None and target_layer not in ALLOWED[layer]:
                yield f"{relative}:{line}: {layer}/ includes \"{target}\" of {target_layer}/, a layer above or beside it"


def main():
    found = list(problems())
    for problem in found:
        print(problem, file=sys.stderr)
    if found:
        print(f"check-layers: {len(found)} include(s) break the layering", file=sys.stderr)
        return 1
    print("check-layers: the layering holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
