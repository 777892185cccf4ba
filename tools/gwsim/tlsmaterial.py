"""Test TLS material made with the openssl command: a CA and certificates signed by it."""

import os
import shutil
import subprocess
import tempfile

# name -> (subject CN, subjectAltName, signer: "ca" or "self", validity)
CERTS = {
    "localhost": ("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", "ca", "valid"),
    "other": ("other.example", "DNS:other.example", "ca", "valid"),
    "selfsigned": ("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", "self", "valid"),
    "expired": ("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", "ca", "expired"),
}


class TlsError(RuntimeError):
    pass


def paths(directory):
    """File names of the material in directory (whether made yet or not)."""
    out = {"ca": os.path.join(directory, "ca.pem"), "ca_key": os.path.join(directory, "ca.key")}
    for name in CERTS:
        out[name] = os.path.join(directory, name + ".pem")
        out[name + "_key"] = os.path.join(directory, name + ".key")
    return out


def _run(args, cwd):
    exe = shutil.which("openssl")
    if exe is None:
        raise TlsError("the openssl command is needed to make test certificates; install the openssl package")
    r = subprocess.run([exe] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise TlsError("openssl %s failed: %s" % (args[0], r.stderr.strip()))


def _key(path, cwd):
    _run(["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path], cwd)
    os.chmod(path, 0o600)


_LEAF_EXT = ("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
             "extendedKeyUsage=serverAuth\nsubjectAltName=%s\n")


def _expired(p, name, cn, san, tmp):
    """A CA-signed certificate whose validity ended in 2021 (needs 'openssl ca' for fixed dates)."""
    open(os.path.join(tmp, "index.txt"), "w").close()
    with open(os.path.join(tmp, "serial"), "w") as f:
        f.write("1000\n")
    conf = os.path.join(tmp, "ca.cnf")
    with open(conf, "w") as f:
        f.write("[ca]\ndefault_ca=sim\n[sim]\ndir=%s\ndatabase=$dir/index.txt\nserial=$dir/serial\n"
                "new_certs_dir=$dir\ndefault_md=sha256\npolicy=any\ncopy_extensions=none\n"
                "[any]\ncommonName=supplied\n[leaf]\n%s" % (tmp, _LEAF_EXT % san))
    csr = os.path.join(tmp, name + ".csr")
    _run(["req", "-new", "-key", p[name + "_key"], "-subj", "/CN=" + cn, "-out", csr], tmp)
    _run(["ca", "-batch", "-config", conf, "-cert", p["ca"], "-keyfile", p["ca_key"], "-in", csr,
          "-out", p[name], "-startdate", "20200101000000Z", "-enddate", "20210101000000Z",
          "-extensions", "leaf", "-notext"], tmp)


def ensure(directory):
    """Makes whatever of the material is missing in directory and returns paths(directory)."""
    directory = os.path.abspath(directory)  # openssl runs in a scratch folder
    os.makedirs(directory, mode=0o700, exist_ok=True)
    p = paths(directory)
    if all(os.path.exists(v) for v in p.values()):
        return p
    with tempfile.TemporaryDirectory() as tmp:
        if not (os.path.exists(p["ca"]) and os.path.exists(p["ca_key"])):
            _key(p["ca_key"], tmp)
            _run(["req", "-x509", "-new", "-key", p["ca_key"], "-subj", "/CN=gwsim Test CA", "-days", "3650",
                  "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                  "-out", p["ca"]], tmp)
        for name, (cn, san, signer, validity) in CERTS.items():
            if os.path.exists(p[name]) and os.path.exists(p[name + "_key"]):
                continue
            _key(p[name + "_key"], tmp)
            if validity == "expired":
                _expired(p, name, cn, san, tmp)
                continue
            ext = os.path.join(tmp, name + ".ext")
            with open(ext, "w") as f:
                f.write(_LEAF_EXT % san)
            if signer == "self":
                _run(["req", "-x509", "-new", "-key", p[name + "_key"], "-subj", "/CN=" + cn, "-days", "3650",
                      "-addext", "subjectAltName=" + san, "-out", p[name]], tmp)
            else:
                csr = os.path.join(tmp, name + ".csr")
                _run(["req", "-new", "-key", p[name + "_key"], "-subj", "/CN=" + cn, "-out", csr], tmp)
                _run(["x509", "-req", "-in", csr, "-CA", p["ca"], "-CAkey", p["ca_key"], "-CAcreateserial",
                      "-CAserial", os.path.join(tmp, "ca.srl"), "-days", "3650", "-sha256", "-extfile", ext,
                      "-out", p[name]], tmp)
    return p
