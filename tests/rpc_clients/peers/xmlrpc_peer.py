"""A plain XML-RPC server from Python's standard library on loopback, with the server's
method names. Prints "PORT <n>" once it listens, and one line "NEW <json>" per item that
RpcItems.New received."""

import datetime
import json
import sys
import xmlrpc.client
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer


class Handler(SimpleXMLRPCRequestHandler):
    rpc_paths = ("/xmlrpc/",)
    protocol_version = "HTTP/1.1"  # keeps the connection open between calls

    def log_message(self, fmt, *args):
        pass


def main():
    server = SimpleXMLRPCServer(("127.0.0.1", 0), requestHandler=Handler, logRequests=False, allow_none=True)
    items = {}

    def get_user_info():
        return {"ID": 7, "Username": "anna", "FormattedName": "Anna Łukasiewicz <Vertrieb & Einkauf>",
                "SystemRights": ["items.read", "items.write"], "PersonalRights": [],
                "Signature": xmlrpc.client.Binary(bytes(range(256))),
                "Created": xmlrpc.client.DateTime(datetime.datetime(2024, 1, 31, 8, 5, 0)),
                "ItemFormats": [{"New": 1, "Answer": 2, "Forward": 0, "Kind": 8}]}

    def get_server_info(advanced):
        return {"Version": "python %s" % ("advanced" if advanced else "basic"), "Connections": 3,
                "KeepAlive": True, "Hostname": "gruesse-\u00fc-\u2713"}

    def new_item(item, create_locked):
        new_id = len(items) + 100
        items[new_id] = create_locked
        for key, value in list(item.items()):
            if isinstance(value, xmlrpc.client.DateTime):
                item[key] = "date:" + value.value
            elif isinstance(value, xmlrpc.client.Binary):
                item[key] = "bytes:" + value.data.hex()
        print("NEW " + json.dumps(item, sort_keys=True), flush=True)
        return new_id

    def lock(item_id):
        if item_id not in items:
            raise xmlrpc.client.Fault(1700, "Item %d does not exist." % item_id)
        return None

    def broken(*args):
        raise ValueError("kaputt")

    server.register_function(get_user_info, "RpcUsers.GetUserInfo")
    server.register_function(get_server_info, "RpcInfo.GetServerInfo")
    server.register_function(new_item, "RpcItems.New")
    server.register_function(lock, "RpcItems.Lock")
    server.register_function(lock, "RpcItems.Unlock")
    server.register_function(broken, "RpcGroups.GetList")
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
