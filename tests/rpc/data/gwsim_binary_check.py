"""Checks the program's RPCP bodies against the groupware server simulator's own binary codec.

Input lines are "<kind>\t<method>\t<payload>".

"request": the payload is the hexadecimal call body the program wrote. The simulator decodes
it strictly (every parameter, bounds, no bytes left over) and the output line is
"<JSON-RPC request>\t<hex>": the decoded parameters written as a JSON-RPC 1.1 request by the
simulator's JSON writer, and the simulator's own binary encoding of the same parameters.

"result": the payload is the JSON text of a method's result as the program writes it. The
simulator reads it with its schema and the output line is the hexadecimal response body it
would send over RPCP.

Any deviation ends the script with a message."""

import json
import sys


def main(source_dir, source, target):
    sys.path.insert(0, source_dir + "/tools")
    from gwsim import enc_binary, enc_json, schema
    from gwsim.values import Problems, WireError

    with open(source, encoding="utf-8") as lines, open(target, "w", encoding="utf-8") as out:
        for number, line in enumerate(lines, 1):
            kind, method, payload = line.rstrip("\n").split("\t", 2)
            params, result_type = schema.METHODS[method]
            problems = Problems(strict=True, exact=False)
            try:
                if kind == "request":
                    body = bytes.fromhex(payload)
                    values = enc_binary.decode_params(method, body, problems)
                    texts = [enc_json._text(t, v) for (_, t), v in zip(params, values)]
                    request = '{"version":"1.1","method":%s,"params":[%s]}' % (json.dumps(method), ",".join(texts))
                    again = b"".join(enc_binary.encode_value(t, v) for (_, t), v in zip(params, values))
                    out.write(request + "\t" + again.hex() + "\n")
                else:
                    value = enc_json._value(result_type, json.loads(payload), "result", problems)
                    out.write(enc_binary.encode_return(method, value).hex() + "\n")
            except WireError as error:
                sys.exit(f"line {number} ({kind} {method}): {error.message}\n{payload[:300]}")


if __name__ == "__main__":
    main(*sys.argv[1:4])
