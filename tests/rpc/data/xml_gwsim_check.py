"""Checks the program's XML-RPC texts against the groupware server simulator's own reader and
writer (tools/gwsim).

Each input line is "<kind>\t<method>\t<base64 of the text>". A "request" line is a methodCall,
decoded by the simulator's call reader in strict mode, held to the program's exact form as well
(prolog, one line, <i4>, no <string>, initial members left out); the output line is "ok". A
"result" line is the <value> of a method's result as the answering side writes it; the simulator
reads it with its schema and writes the response it would send, whose base64 is the output
line. Any deviation ends the script with a message."""

import base64
import sys
import xml.etree.ElementTree as ET


def main(source_dir, source, target):
    sys.path.insert(0, source_dir + "/tools")
    from gwsim import enc_xml, schema
    from gwsim.values import Problems, WireError

    with open(source, encoding="ascii") as lines, open(target, "w", encoding="ascii") as out:
        for number, line in enumerate(lines, 1):
            kind, method, data = line.rstrip("\n").split("\t", 2)
            text = base64.b64decode(data)
            problems = Problems(strict=True, exact=True)
            try:
                if kind == "request":
                    decoded, _ = enc_xml.decode_call(text, problems)
                    if decoded != method:
                        sys.exit(f"line {number}: method {decoded!r}, expected {method!r}")
                    out.write("ok\n")
                else:
                    _, result_type = schema.METHODS[method]
                    value = enc_xml._value(result_type, ET.fromstring(text), "result", problems)
                    response = enc_xml.encode_result(method, value)
                    out.write(base64.b64encode(response).decode("ascii") + "\n")
            except WireError as error:
                sys.exit(f"line {number} ({kind} {method}): {error.message}\n{text[:300]!r}")


if __name__ == "__main__":
    main(*sys.argv[1:4])
