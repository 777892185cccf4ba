"""Checks the program's JSON-RPC texts against the groupware server simulator's own reader.

Input lines are "<kind>\t<method>\t<text>". A "request" line is decoded with the simulator's
strict call reader (names, types, bounds, base64, counts of parameters); the output line is
"ok". (Its "exact form" mode is not used: it wants the solidus escaped in base64 values too,
which the wire form writes unescaped.) A "result" line holds the JSON of a
method's result value; the simulator reads it with its schema and writes the response it
would send, which is the output line. Any deviation ends the script with a message."""

import json
import sys


def main(source_dir, source, target):
    sys.path.insert(0, source_dir + "/tools")
    from gwsim import enc_json, schema
    from gwsim.values import Problems, WireError

    with open(source, encoding="utf-8") as lines, open(target, "w", encoding="utf-8") as out:
        for number, line in enumerate(lines, 1):
            kind, method, text = line.rstrip("\n").split("\t", 2)
            problems = Problems(strict=True, exact=False)
            try:
                if kind == "request":
                    decoded, _ = enc_json.decode_call(text.encode("utf-8"), problems)
                    if decoded != method:
                        sys.exit(f"line {number}: method {decoded!r}, expected {method!r}")
                    out.write("ok\n")
                else:
                    _, result_type = schema.METHODS[method]
                    value = enc_json._value(result_type, json.loads(text), "result", problems)
                    out.write(enc_json.encode_result(method, value).decode("utf-8") + "\n")
            except WireError as error:
                sys.exit(f"line {number} ({kind} {method}): {error.message}\n{text[:300]}")


if __name__ == "__main__":
    main(*sys.argv[1:4])
