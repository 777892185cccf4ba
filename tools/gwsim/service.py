"""The server's API methods, authentication, fault decisions and the call log."""

import datetime
import re
import socket
import time

from . import enc_binary, enc_json, enc_xml, schema, values, wire
from .values import Problems, WireError

# User errors travel with codes above 700; the client subtracts 700.
E_NO_ITEM = 1700            # item unknown or deleted (the client sees 1000)
E_NOT_LOCKED = 1701         # Put without holding the lock
E_LOCKED_BY_OTHER = 1702    # the item is locked by another session
E_FIELD_EXISTS = 1703       # a user field of that name exists already
E_FIELD_NAME = 1704         # a user field without a name
E_AUTH = 401
E_BAD_REQUEST = 400
E_UNKNOWN_METHOD = 404
E_INTERNAL = 500

AUTH_MESSAGE = "Access denied: unknown user name or wrong password."

_DOCTYPE = re.compile(rb"<!doctype", re.I)
_PREFIX = re.compile(r"^([0-9A-F]{32})-(.+)$", re.S)

CODECS = {
    "xmlrpc": (enc_xml.decode_call, enc_xml.encode_result, enc_xml.encode_fault),
    "jsonrpc": (enc_json.decode_call, enc_json.encode_result, enc_json.encode_fault),
}


class Options:
    def __init__(self, strict=True, require_instance_prefix=False):
        self.strict = strict
        self.require_instance_prefix = require_instance_prefix
        self.ports = {}
        self.started = datetime.datetime.now()


class Outcome:
    """The answer to one call before a transport frames it."""

    def __init__(self):
        self.method = None
        self.code = 0           # 0 = success, else the error code on the wire
        self.message = ""
        self.payload = b""      # encoded response (text encodings: also the fault document)
        self.plan = None


PROGRAM_AGENT = "KALMIRODE RPC Client "


def is_program(user_agent):
    """Whether a request comes from the program's own client (held to its exact form)."""
    return (user_agent or "").startswith(PROGRAM_AGENT)


def split_login(login):
    """(instance id or None, user name) of a login such as '0123...CDEF-anna'."""
    m = _PREFIX.match(login or "")
    return (m.group(1), m.group(2)) if m else (None, login or "")


class Service:
    def __init__(self, store, faults, options):
        self.store = store
        self.faults = faults
        self.options = options

    # -- authentication ------------------------------------------------------------------------
    def authenticate(self, login, password):
        """(user row, instance id); raises WireError 401."""
        instance, name = split_login(login)
        if instance is None and self.options.require_instance_prefix:
            raise WireError(E_AUTH, AUTH_MESSAGE)
        user = self.store.check_user(name, password or "")
        if user is None:
            raise WireError(E_AUTH, AUTH_MESSAGE)
        return user, instance

    # -- one call -------------------------------------------------------------------------------
    def process(self, transport, encoding, body, login, password, meta, method=None):
        """Runs one call. For the binary encoding the method comes from the header and body holds
        the parameters; for the text encodings body is the whole request document."""
        out = Outcome()
        out.method = method
        problems = Problems(self.options.strict, exact=is_program(meta.get("user_agent")))
        log = {"transport": transport, "encoding": encoding, "method": method, "login": login, "meta": meta}
        instance, name = split_login(login)
        log["instance"], log["user"] = instance, name
        params = None
        try:
            try:
                user, instance = self.authenticate(login, password)
                if encoding == "binary":
                    if method not in schema.METHODS:
                        raise WireError(E_UNKNOWN_METHOD, "Unknown method: %s" % method)
                    params = enc_binary.decode_params(method, body, problems)
                else:
                    if encoding == "xmlrpc" and _DOCTYPE.search(body):
                        raise WireError(E_BAD_REQUEST, "Invalid request: document type declarations are refused")
                    method, params = CODECS[encoding][0](body, problems)
                out.method = log["method"] = method
                log["params"] = self._params_view(method, params)
                plan = out.plan = self.faults.plan(method, transport)
                log["faults"] = plan.names
                if plan.vanish:
                    self._vanish(method, params)
                if plan.error:
                    raise WireError(*plan.error)
                ctx = {"login": login or "", "user": user, "instance": instance, "encoding": encoding,
                       "raw": body}
                value = getattr(self, "m_" + method.replace(".", "_"))(ctx, *params)
                out.payload = self._encode_result(encoding, method, value)
            except WireError as e:
                out.code, out.message = e.code, e.message
            except Exception as e:  # a fault of the simulator itself still answers the client
                out.code, out.message = E_INTERNAL, "Internal server error: %s" % e
            if out.code:
                out.payload = b"" if encoding == "binary" else CODECS[encoding][2](out.code, out.message)
        finally:
            if problems.items:
                meta["problems"] = problems.items
            log["status"], log["message"] = out.code, out.message or None
            self.store.log_call(log)
        return out

    @staticmethod
    def _encode_result(encoding, method, value):
        if encoding == "binary":
            return enc_binary.encode_return(method, value)
        return CODECS[encoding][1](method, value)

    @staticmethod
    def _params_view(method, params):
        defs, _ = schema.METHODS[method]
        return {n: values.view(t, v) for (n, t), v in zip(defs, params)}

    def _vanish(self, method, params):
        item_id = None
        if method in ("RpcItems.Lock", "RpcItems.Unlock"):
            item_id = params[0]
        elif method == "RpcItems.Put":
            item_id = params[0].get("ID", 0)
        if item_id:
            self.store.delete_item(item_id)

    # -- the API --------------------------------------------------------------------------------
    def m_RpcUsers_GetUserInfo(self, ctx):
        u = ctx["user"]
        return {"ID": u["id"], "Token": "gwsim-token-%d" % u["id"], "Username": u["name"],
                "FormattedName": u["formatted_name"], "OnlineState": 2,
                "SystemRights": ["items.read", "items.write"], "PersonalRights": [],
                "ItemFormats": [{"New": 1, "Answer": 2, "Forward": 2, "Kind": 0}],
                "Created": wire.datetime_to_days(datetime.datetime(2020, 1, 1, 8, 0, 0))}

    def m_RpcGroups_GetList(self, ctx, advanced):
        return self.store.groups()

    def m_RpcUserFields_GetList(self, ctx):
        return self.store.user_fields()

    def m_RpcUserFields_New(self, ctx, field):
        name = field.get("Name", "")
        if not name:
            raise WireError(E_FIELD_NAME, "A user field needs a name.")
        if self.store.user_field_exists(name):
            raise WireError(E_FIELD_EXISTS, 'A user field named "%s" exists already.' % name)
        now = wire.datetime_to_days(datetime.datetime.now().replace(microsecond=0))
        return self.store.add_user_field(dict(field, Created=now, Modified=now), ctx["login"])

    def m_RpcItems_New(self, ctx, item, create_locked):
        return self.store.new_item(item, ctx["encoding"], ctx["raw"], ctx["login"],
                                   locked_by=ctx["login"] if create_locked else None)

    def _check_item(self, item_id, ctx, need_lock):
        state = self.store.item_state(item_id)
        if state is None or state[0]:
            raise WireError(E_NO_ITEM, "Item %d does not exist." % item_id)
        owner = state[1]
        if owner is not None and owner != ctx["login"]:
            raise WireError(E_LOCKED_BY_OTHER, "Item %d is locked by %s." % (item_id, split_login(owner)[1]))
        if need_lock and owner is None:
            raise WireError(E_NOT_LOCKED, "Item %d is not locked." % item_id)

    def m_RpcItems_Put(self, ctx, item):
        item_id = item.get("ID", 0)
        self._check_item(item_id, ctx, need_lock=True)
        self.store.put_item(item_id, item, ctx["encoding"], ctx["raw"], ctx["login"])
        return None

    def m_RpcItems_Lock(self, ctx, item_id):
        self._check_item(item_id, ctx, need_lock=False)
        self.store.lock_item(item_id, ctx["login"])
        return None

    def m_RpcItems_Unlock(self, ctx, item_id):
        self._check_item(item_id, ctx, need_lock=False)
        self.store.unlock_item(item_id)
        return None

    def m_RpcInfo_GetServerInfo(self, ctx, advanced):
        now = datetime.datetime.now().replace(microsecond=0)
        ports = self.options.ports
        return {"OnlineSince": wire.datetime_to_days(self.options.started.replace(microsecond=0)),
                "ServerTime": wire.datetime_to_days(now), "Version": "gwsim 1.0",
                "Connections": 1, "MaxConnections": 100, "HttpPort": ports.get("http") or 0,
                "RpcpPort": ports.get("rpcp") or 0, "KeepAlive": True, "Compress": True,
                "UseRpcps": bool(ports.get("rpcps")), "UseSSL": bool(ports.get("https")),
                "MethodCount": len(schema.METHODS), "OS": "Linux", "Hostname": socket.gethostname(),
                "IPAddress": "127.0.0.1", "ServerTimeZone": time.strftime("%Z") or "UTC",
                "DiskSize": 100 * 2 ** 30, "DiskFree": 50 * 2 ** 30, "Edition": 1}
