"""Reads XML-RPC texts written by the program and writes them back as Python's xmlrpc.client
writes them (strings in <string>, <int>, base64 broken into lines, white space between elements).

Each input line is "<kind>\t<base64 of the text>"; each output line is the base64 of the answer:
  request   a methodCall: loaded with xmlrpc.client.loads, the method name kept, dumped again;
  response  a methodResponse: loaded and dumped with methodresponse=True;
  fault     "<code> <message>": xmlrpc.client.Fault dumped as a response;
  nil       a response whose one value is None (allow_none).
xmlrpc.client writes no <i8>; integers beyond 32 bits are written as <i8> by a small extension
of its Marshaller, the way servers with 64-bit integers send them."""

import base64
import sys
import xmlrpc.client


class Marshaller64(xmlrpc.client.Marshaller):
    dispatch = dict(xmlrpc.client.Marshaller.dispatch)

    def dump_long(self, value, write):
        if xmlrpc.client.MININT <= value <= xmlrpc.client.MAXINT:
            write("<value><int>%d</int></value>\n" % value)
        else:
            write("<value><i8>%d</i8></value>\n" % value)

    dispatch[int] = dump_long


xmlrpc.client.Marshaller = Marshaller64


def answer(kind, text):
    if kind == "fault":
        code, message = text.split(" ", 1)
        return xmlrpc.client.dumps(xmlrpc.client.Fault(int(code), message), methodresponse=True)
    if kind == "nil":
        return xmlrpc.client.dumps((None,), methodresponse=True, allow_none=True)
    params, method = xmlrpc.client.loads(text)
    if kind == "request":
        if not method:
            raise ValueError("no method name in a methodCall")
        return xmlrpc.client.dumps(params, methodname=method)
    if method is not None:
        raise ValueError("a methodResponse holds a method name")
    if len(params) != 1:
        raise ValueError("a methodResponse holds %d values" % len(params))
    return xmlrpc.client.dumps(params, methodresponse=True)


def main(source, target):
    with open(source, encoding="ascii") as lines, open(target, "w", encoding="ascii") as out:
        for number, line in enumerate(lines, 1):
            kind, data = line.rstrip("\n").split("\t", 1)
            text = base64.b64decode(data).decode("utf-8")
            try:
                result = answer(kind, text)
            except Exception as error:  # the test shows which text Python refused
                sys.exit("line %d (%s): %s: %s\n%s" % (number, kind, type(error).__name__, error, text[:400]))
            out.write(base64.b64encode(result.encode("utf-8")).decode("ascii") + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
