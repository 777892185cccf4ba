"""Reads JSON texts written by the program, one per line as "<kind>\t<text>", checks each with
Python's json module and writes it back as Python would send it (json.dumps with
ensure_ascii, so every non-ASCII character becomes a \\u escape or a surrogate pair)."""

import json
import sys


def main(source, target):
    with open(source, encoding="utf-8") as lines, open(target, "w", encoding="ascii") as out:
        for number, line in enumerate(lines, 1):
            kind, text = line.rstrip("\n").split("\t", 1)
            try:
                value = json.loads(text)
            except ValueError as error:
                sys.exit(f"line {number} ({kind}) is not valid JSON: {error}")
            if kind == "request":
                ok = (value.get("version") == "1.1" and isinstance(value.get("method"), str)
                      and isinstance(value.get("params"), list))
            elif kind == "response":
                ok = value.get("version") == "1.1" and "result" in value
            else:
                ok = isinstance(value, (dict, list))
            if not ok:
                sys.exit(f"line {number} ({kind}) is not a well-formed {kind}: {text[:200]}")
            out.write(json.dumps(value, ensure_ascii=True) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
