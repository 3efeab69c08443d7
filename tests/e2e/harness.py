"""Fixtures for the end-to-end tests of zentor-usage.

Everything here listens on loopback only, is bounded in time and is stopped
by the test that started it (through addCleanup), so a failing test cannot
leave a server behind or reach the outside network.
"""

import atexit
import calendar
import email.utils
import gzip
import http.server
import json
import os
import re
import select
import shutil
import socket
import socketserver
import ssl
import stat
import subprocess
import tempfile
import threading
import time
import unittest

import jsonschema

BUILD_DIR = "/tmp/build-e2e"
PRODUCT_BIN = os.environ.get("ZENTOR_USAGE_BIN") or os.path.join(BUILD_DIR, "zentor-usage")
TESTING_BIN = os.environ.get("ZENTOR_USAGE_TESTING_BIN") or os.path.join(
    BUILD_DIR, "zentor-usage-testing")

USAGE_PATH = "/api/oauth/usage"
PRODUCT_HOST = "api.tessivane.com"
PRODUCT_URL = "https://" + PRODUCT_HOST + USAGE_PATH
KEYCHAIN_ARGS = ["find-generic-password", "-s", "Zentor Code-credentials", "-w"]

# Upper bound for anything a server thread or a child process may wait for.
MAX_WAIT = 10.0


def clock_environment(shared=True):
    """What a child keeps of this process's environment however its own is
    built: libfaketime's LD_PRELOAD and FAKETIME* variables, so a suite run
    under faketime moves every program's clock with the test's, and TZ, so a
    program reads the clock in the zone the test derives its texts in.

    libfaketime reads a start time ('@2026-12-18 23:50:00') in each program's
    own zone, so it goes on as a count of seconds, one instant in every zone.
    shared=False is for a program of another user, which cannot open the
    clock the suite shares and would start at the start time again: it
    starts at this process's present instead."""
    e = {k: v for k, v in os.environ.items()
         if k in ("LD_PRELOAD", "TZ") or k.startswith("FAKETIME")}
    start, form = e.get("FAKETIME", ""), e.get("FAKETIME_FMT", "%Y-%m-%d %H:%M:%S")
    if not start.startswith("@") or (shared and form == "%s"):
        return e
    if not shared:
        return _clock_from(e, time.time())
    try:
        return dict(e, FAKETIME="@%d" % time.mktime(time.strptime(start[1:], form)),
                    FAKETIME_FMT="%s")
    except ValueError:
        return e


def _clock_from(env, when):
    """`env` for a program whose clock starts at `when`, apart from the clock
    the suite shares."""
    e = {k: v for k, v in env.items() if k not in ("FAKETIME_DONT_RESET", "FAKETIME_SHARED")}
    return dict(e, FAKETIME="@%d" % when, FAKETIME_FMT="%s")


_OFFSET = re.compile(r"([+-]\d+(?:\.\d+)?)([smhdy]?)")
_UNIT_SECONDS = {"": 1, "s": 1, "m": 60, "h": 3600, "d": 86400, "y": 365 * 86400}


def within_suite_clock(argv_prefix, env):
    """A test's `faketime -f +1h` prefix over a suite that runs under
    faketime already: the inner faketime would set its offset from the real
    clock, so the program instead starts at the test's present moved by it.
    Returns the argv prefix and environment to use."""
    prefix = list(argv_prefix or [])
    if (len(prefix) < 3 or os.path.basename(prefix[0]) != "faketime" or prefix[1] != "-f"
            or "faketime" not in os.environ.get("LD_PRELOAD", "")):
        return prefix, env
    offset = _OFFSET.fullmatch(prefix[2])
    if offset is None:
        return prefix, env
    when = time.time() + float(offset.group(1)) * _UNIT_SECONDS[offset.group(2)]
    return prefix[3:], _clock_from(dict(env, LD_PRELOAD=os.environ["LD_PRELOAD"]), when)


if "faketime" in os.environ.get("LD_PRELOAD", ""):
    if os.environ.get("FAKETIME", "").startswith("@") and not os.environ.get(
            "FAKETIME_DONT_RESET"):
        # Each process would start again at the given time, the programs
        # behind the test by as long as the test has run.
        raise RuntimeError("faketime -f '@...' needs FAKETIME_DONT_RESET=1, so that every "
                           "process of the suite shares one clock")
    if os.environ.get("FAKETIME_DONT_FAKE_MONOTONIC") == "1":
        # libfaketime 0.9.10 moves an absolute CLOCK_MONOTONIC sleep by the
        # fake offset even when it leaves that clock alone, so time.sleep
        # fails with EINVAL; a select's timeout is relative.
        def _relative_sleep(seconds):
            select.select([], [], [], seconds)

        time.sleep = _relative_sleep

MSG_KEYCHAIN = ("cannot read credentials from macOS Keychain (\"Zentor Code-credentials\")"
                " \u2014 open Zentor Code to sign in, and allow Keychain access if prompted")
MSG_NO_TOKEN = "no accessToken in credentials"
MSG_PARSE_CREDENTIALS = "cannot parse credentials: "
MSG_UNAUTHORIZED = "unauthorized (token expired?) \u2014 open Zentor Code to refresh"
MSG_RATE_LIMITED = "rate limited by the usage endpoint (HTTP 429) \u2014 backing off"
MSG_PARSE_USAGE = "cannot parse usage response: "
MSG_ENCODE = "failed to encode usage: "

TIMESTAMP_RE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")

SCHEMA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc")


def _validator(name, definition=None):
    """The schema in file `name`, or the one of its $defs named `definition`."""
    with open(os.path.join(SCHEMA_DIR, name)) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    if definition is not None:
        schema = {"$schema": schema["$schema"], "$defs": schema["$defs"],
                  "$ref": "#/$defs/" + definition}
    return jsonschema.Draft202012Validator(schema)


# The published schemas: every record and every status json output that a
# test sees is held to them, so the documents cannot drift from the output.
RECORD_SCHEMA = _validator("zentor-usage.schema.json")
STATUS_SCHEMA = _validator("zentor-usage-status.schema.json")
WAYBAR_SCHEMA = _validator("zentor-usage-status.schema.json", "waybar")
ACCURACY_SCHEMA = _validator("zentor-usage-status.schema.json", "accuracy")


def validate(validator, doc, what="output"):
    """Raises AssertionError naming the first rule that `doc` breaks."""
    error = jsonschema.exceptions.best_match(validator.iter_errors(doc))
    if error is not None:
        raise AssertionError("%s breaks its schema at %s: %s\n%r" %
                             (what, "/".join(str(p) for p in error.absolute_path) or "top",
                              error.message, doc))
    return doc


def status_json(text):
    """Parses the output of `zentor-usage-status -format json` and validates
    it; runs through run() are validated already, this serves other reads."""
    if isinstance(text, bytes):
        text = text.decode("utf-8")
    return validate(STATUS_SCHEMA, json.loads(text), "status json")


def _format_argument(args):
    """The value of the last -format option in `args`, or None."""
    value = None
    args = list(args)
    for i, a in enumerate(args):
        if a == "--":
            break
        for prefix in ("-format=", "--format="):
            if a.startswith(prefix):
                value = a[len(prefix):]
        if a in ("-format", "--format") and i + 1 < len(args):
            value = args[i + 1]
    return value


def schema_for(command):
    """Which schema a JSON document on the standard output of `command` (a
    full argv, perhaps behind a wrapper such as /bin/sh -c) must meet."""
    for i, arg in enumerate(command):
        name = os.path.basename(str(arg))
        if name.startswith("zentor-usage-status"):
            form = _format_argument(command[i + 1:])
            if "-history" in command[i + 1:]:
                # The samples' json has no schema of its own.
                return ACCURACY_SCHEMA if form == "accuracy-json" else None
            return {"json": STATUS_SCHEMA, "waybar": WAYBAR_SCHEMA}.get(form)
        if name.startswith("zentor-usage"):
            return RECORD_SCHEMA
    return None


def usage_listing(argv0):
    return ("Usage of %s:\n"
            "  -json\n"
            "    \temit normalized usage as JSON (default) (default true)\n"
            "  -timeout int\n"
            "    \tHTTP timeout in milliseconds (default 8000)\n" % argv0)


def require_binary(path):
    """Skips when the binaries were never built; fails when ctest named them."""
    if os.access(path, os.X_OK):
        return
    if os.environ.get("ZENTOR_USAGE_BIN") or os.environ.get("ZENTOR_USAGE_TESTING_BIN"):
        raise AssertionError("binary not found: " + path)
    raise unittest.SkipTest("binary not built: " + path)


# --------------------------------------------------------------------------
# Throwaway certificate authority


class _Pki:
    """A CA and one server certificate for every loopback name the tests use."""

    SERVER_NAMES = ["localhost", PRODUCT_HOST, "usage.localhost"]
    SERVER_IPS = ["127.0.0.1", "127.0.0.2"]

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="zentor-e2e-pki-")
        atexit.register(shutil.rmtree, self.dir, True)
        self.ca_cert = self._path("ca.pem")
        self.ca_key = self._path("ca.key")
        self.server_cert = self._path("server.pem")
        self.server_key = self._path("server.key")
        self._openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", self.ca_key)
        self._openssl("req", "-x509", "-new", "-key", self.ca_key, "-sha256", "-days", "3",
                      "-subj", "/CN=zentor e2e throwaway CA", "-addext",
                      "basicConstraints=critical,CA:TRUE", "-addext",
                      "keyUsage=critical,keyCertSign,cRLSign", "-out", self.ca_cert)
        self._openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
                      self.server_key)
        csr = self._path("server.csr")
        self._openssl("req", "-new", "-key", self.server_key, "-subj", "/CN=localhost", "-out",
                      csr)
        ext = self._path("server.ext")
        sans = ["DNS:" + n for n in self.SERVER_NAMES] + ["IP:" + i for i in self.SERVER_IPS]
        with open(ext, "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n"
                    "subjectAltName=" + ",".join(sans) + "\n")
        self._openssl("x509", "-req", "-in", csr, "-CA", self.ca_cert, "-CAkey", self.ca_key,
                      "-CAcreateserial", "-sha256", "-days", "2", "-extfile", ext, "-out",
                      self.server_cert)

    def _path(self, name):
        return os.path.join(self.dir, name)

    @staticmethod
    def _openssl(*args):
        subprocess.run(["openssl"] + list(args), check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)


_pki = None
_pki_lock = threading.Lock()


def pki():
    global _pki
    with _pki_lock:
        if _pki is None:
            _pki = _Pki()
        return _pki


def free_port(host="127.0.0.1"):
    """A port nobody listens on right now (bound and released)."""
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


# --------------------------------------------------------------------------
# Scripted HTTPS server


class Reply:
    """What the scripted server answers to one request.

    stall_before_headers: seconds to wait before sending anything.
    stall_after_headers: seconds to wait after the headers and the first
        `partial_body` bytes, with the Content-Length still promising the
        whole body (so the body read cannot finish).
    """

    def __init__(self, status=200, body=b"", headers=None, gzip_body=False,
                 stall_before_headers=0.0, stall_after_headers=0.0, partial_body=0):
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.headers = list(headers or [])
        self.gzip_body = gzip_body
        self.stall_before_headers = stall_before_headers
        self.stall_after_headers = stall_after_headers
        self.partial_body = partial_body


def json_reply(doc, **kw):
    return Reply(200, json.dumps(doc), headers=[("Content-Type", "application/json")], **kw)


def redirect(location, status=302):
    return Reply(status, b"", headers=[("Location", location)])


class Request:
    def __init__(self, method, path, headers, when):
        self.method = method
        self.path = path
        self.headers = headers  # list of (name as sent, value)
        self.when = when

    def values(self, name):
        return [v for k, v in self.headers if k.lower() == name.lower()]

    def names(self, name):
        return [k for k, _ in self.headers if k.lower() == name.lower()]


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        srv = self.server.owner
        req = Request(self.command, self.path, list(self.headers.items()), time.time())
        with srv.lock:
            srv.requests.append(req)
        reply = srv.script(req) if callable(srv.script) else srv.script
        if isinstance(reply, dict):
            reply = reply.get(req.path, Reply(404, b"not found"))
        self._send(reply, srv.stop)

    do_POST = do_PUT = do_HEAD = do_DELETE = do_GET

    def _send(self, reply, stop):
        if reply.stall_before_headers and stop.wait(min(reply.stall_before_headers, MAX_WAIT)):
            self.close_connection = True
            return
        body = gzip.compress(reply.body) if reply.gzip_body else reply.body
        try:
            self.send_response_only(reply.status)
            for k, v in reply.headers:
                self.send_header(k, v)
            if reply.gzip_body:
                self.send_header("Content-Encoding", "gzip")
            if reply.status not in (204, 304):
                self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            if reply.stall_after_headers:
                self.wfile.write(body[:reply.partial_body])
                self.wfile.flush()
                stop.wait(min(reply.stall_after_headers, MAX_WAIT))
                self.close_connection = True
                return
            if reply.status not in (204, 304):
                self.wfile.write(body)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout, OSError):
            pass
        self.close_connection = True


class _ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def finish_request(self, request, client_address):
        # The handshake runs in the connection's own thread so one slow or
        # refusing client cannot hold up the accept loop.
        request.settimeout(MAX_WAIT)
        if isinstance(request, ssl.SSLSocket):
            try:
                request.do_handshake()
            except (ssl.SSLError, OSError) as e:
                with self.owner.lock:
                    self.owner.handshake_failures.append(repr(e))
                return
        super().finish_request(request, client_address)


class HttpsServer:
    """A threaded HTTPS/1.1 server on loopback that records every request.

    `script` is a Reply, a dict from path to Reply, or a function from the
    Request to a Reply. tls=False serves plain HTTP.
    """

    def __init__(self, script, host="127.0.0.1", tls=True, port=0):
        self.script = script
        self.host = host
        self.tls = tls
        self.requests = []
        self.handshake_failures = []
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self._server = _ThreadingServer((host, port), _Handler, bind_and_activate=True)
        self._server.owner = self
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(pki().server_cert, pki().server_key)
            ctx.set_alpn_protocols(["http/1.1"])
            self._server.socket = ctx.wrap_socket(self._server.socket, server_side=True,
                                                  do_handshake_on_connect=False)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,),
                                        daemon=True)
        self._thread.start()

    @property
    def origin(self):
        return "%s://%s:%d" % ("https" if self.tls else "http", self.host, self.port)

    @property
    def url(self):
        return self.origin + USAGE_PATH

    def recorded(self):
        with self.lock:
            return list(self.requests)

    def end_stalls(self):
        """Ends every stall, now and to come: each such connection closes
        without an answer, so a client still waiting ends at once."""
        self.stop.set()

    def close(self):
        self.stop.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(MAX_WAIT)


# --------------------------------------------------------------------------
# CONNECT proxy


class ConnectProxy:
    """An HTTP proxy on loopback that records each request line and tunnels
    every CONNECT to one local port, whatever the target says."""

    def __init__(self, tunnel_port):
        self.tunnel_port = tunnel_port
        self.lines = []
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self._sock.settimeout(0.05)
        self.port = self._sock.getsockname()[1]
        self.url = "http://127.0.0.1:%d" % self.port
        self._threads = []
        self._accept_thread = threading.Thread(target=self._accept_loop, daemon=True)
        self._accept_thread.start()

    def recorded(self):
        with self.lock:
            return list(self.lines)

    def _accept_loop(self):
        while not self.stop.is_set():
            try:
                conn, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            t = threading.Thread(target=self._serve, args=(conn,), daemon=True)
            self._threads.append(t)
            t.start()

    def _serve(self, conn):
        upstream = None
        try:
            conn.settimeout(MAX_WAIT)
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 65536:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                head += chunk
            head, _, rest = head.partition(b"\r\n\r\n")
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            with self.lock:
                self.lines.append(line)
            if not line.startswith("CONNECT "):
                conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
                return
            upstream = socket.create_connection(("127.0.0.1", self.tunnel_port), timeout=MAX_WAIT)
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
            self._pipe(conn, upstream)
        except OSError:
            pass
        finally:
            conn.close()
            if upstream is not None:
                upstream.close()

    def _pipe(self, a, b):
        deadline = time.monotonic() + MAX_WAIT
        while not self.stop.is_set() and time.monotonic() < deadline:
            ready, _, _ = select.select([a, b], [], [], 0.05)
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)

    def close(self):
        self.stop.set()
        self._sock.close()
        self._accept_thread.join(MAX_WAIT)
        for t in self._threads:
            t.join(MAX_WAIT)


# --------------------------------------------------------------------------
# HTTP/2 server (nghttpd)


class Nghttpd:
    """nghttpd serving `files` (path -> bytes) over TLS with h2 only; its -v
    trace goes to a file that `trace()` returns."""

    def __init__(self, files, workdir):
        self.htdocs = os.path.join(workdir, "htdocs")
        for path, data in files.items():
            full = os.path.join(self.htdocs, path.lstrip("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        self.port = free_port()
        self.url = "https://127.0.0.1:%d%s" % (self.port, USAGE_PATH)
        self._log_path = os.path.join(workdir, "nghttpd.log")
        self._log = open(self._log_path, "wb")
        # Not under libfaketime, where nghttpd hangs before it listens; a
        # server's own clock does not matter to the tests.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self._proc = subprocess.Popen(
            [shutil.which("nghttpd") or "/usr/sbin/nghttpd", "--htdocs=" + self.htdocs, "-v", "--address=127.0.0.1",
             str(self.port), pki().server_key, pki().server_cert],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT, env=env)
        deadline = time.monotonic() + MAX_WAIT
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if self._proc.poll() is not None or time.monotonic() > deadline:
                    trace = self.trace()
                    self.close()
                    raise AssertionError("nghttpd did not start: " + trace)
                time.sleep(0.02)

    def trace(self):
        self._log.flush()
        with open(self._log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def close(self):
        if self._proc.poll() is None:
            self._proc.terminate()
            try:
                self._proc.wait(MAX_WAIT)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
        self._log.close()


# --------------------------------------------------------------------------
# Stand-in Keychain tools


def _recorded_lines(path):
    """The lines a stand-in tool recorded, none if it never ran."""
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


class KeychainTools:
    """Writes small executable stand-ins for /usr/bin/security into `dir`.

    Each tool appends one record of its call to its own log file: the
    arguments, one per line, after a line with their count, then a line
    "stdin-empty" or "stdin-bytes N"."""

    def __init__(self, dir):
        self.dir = dir

    def _write(self, name, body):
        path = os.path.join(self.dir, name)
        log = path + ".calls"
        script = ("#!/bin/sh\n"
                  "{ printf '%%s\\n' \"$#\" \"$@\"; n=$(/bin/cat | /usr/bin/wc -c);"
                  " if [ \"$n\" -eq 0 ]; then echo stdin-empty; else echo \"stdin-bytes $n\"; fi;"
                  " } >> '%s'\n"
                  "printf '%%s\\n' \"$(pwd)\" \"${E2E_MARK-unset}\" >> '%s.context'\n" %
                  (log, log)) + body
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, stat.S_IRWXU)
        return path

    @staticmethod
    def calls(tool):
        """The recorded calls: a list of (argv list, stdin note)."""
        lines = _recorded_lines(tool + ".calls")
        out = []
        while lines:
            n = int(lines.pop(0))
            argv, lines = lines[:n], lines[n:]
            out.append((argv, lines.pop(0)))
        return out

    @staticmethod
    def contexts(tool):
        """Per call: the working directory and the value of E2E_MARK."""
        lines = _recorded_lines(tool + ".calls.context")
        return list(zip(lines[0::2], lines[1::2]))

    def printing(self, text, name="kc-print"):
        data = os.path.join(self.dir, name + ".out")
        with open(data, "w") as f:
            f.write(text)
        return self._write(name, "/bin/cat '%s'\nexit 0\n" % data)

    def failing(self, name="kc-fail"):
        return self._write(name, "echo 'security: SecKeychainSearchCopyNext: not found' >&2\n"
                           "exit 1\n")

    def killed(self, name="kc-killed"):
        return self._write(name, "echo '{\"zentorAiOauth\":{\"accessToken\":\"x\"}}'\n"
                           "kill -9 $$\n")

    def flooding(self, text, megabytes=8, name="kc-flood"):
        """Half the megabytes on stderr, then the text on stdout, then the rest."""
        data = os.path.join(self.dir, name + ".out")
        with open(data, "w") as f:
            f.write(text)
        flood = "/usr/bin/head -c %d /dev/zero | /usr/bin/tr '\\0' 'E' >&2\n" % (megabytes << 19)
        return self._write(name, flood + "/bin/cat '%s'\n" % data + flood + "exit 0\n")

    def marking(self, marker, text, name="kc-mark"):
        data = os.path.join(self.dir, name + ".out")
        with open(data, "w") as f:
            f.write(text)
        return self._write(name, "/usr/bin/touch '%s'\n/bin/cat '%s'\nexit 0\n" % (marker, data))


# --------------------------------------------------------------------------
# Running the binary


class Result:
    def __init__(self, rc, stdout, stderr, started, ended, schema=None):
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr
        self.started = started
        self.ended = ended
        try:
            self.json = json.loads(stdout.decode("utf-8"))
        except ValueError:
            self.json = None
        if self.json is not None and schema is not None:
            validate(schema, self.json)

    @property
    def text(self):
        return self.stdout.decode("utf-8", "replace")

    @property
    def error(self):
        return (self.json or {}).get("error")

    def __repr__(self):
        return "rc=%r stdout=%r stderr=%r" % (self.rc, self.stdout[:2000], self.stderr[:2000])


def run(binary, args=(), env=None, stdin=b"", stdout=None, timeout=30, argv_prefix=None,
        cwd=None):
    """Runs `binary` with exactly the environment `env` (None values drop a
    name) over the clock's (clock_environment) and returns a Result.
    `stdout` may be a file descriptor to use instead of a pipe; then
    Result.stdout is empty."""
    full_env = {k: v for k, v in dict(clock_environment(), **(env or {})).items()
                if v is not None}
    argv_prefix, full_env = within_suite_clock(argv_prefix, full_env)
    cmd = list(argv_prefix) + [binary] + list(args)
    started = time.time()
    proc = subprocess.Popen(cmd, env=full_env, cwd=cwd, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE if stdout is None else stdout,
                            stderr=subprocess.PIPE)
    try:
        out, err = proc.communicate(stdin, timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        raise AssertionError("%s did not end within %ss; stdout=%r stderr=%r" %
                             (binary, timeout, out[:2000], err[:2000]))
    ended = time.time()
    return Result(proc.returncode, out or b"", err or b"", started, ended, schema_for(cmd))


def parse_timestamp(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))


def fresh_record(fetched_at, five_hour=None, seven_day=None, enabled=False):
    """The exact bytes of a fresh record; windows are (utilization, resets_at)
    pairs with resets_at already as JSON text, or None."""

    def window(w):
        if w is None:
            return "null"
        return "{\n    \"utilization\": %d,\n    \"resets_at\": %s\n  }" % w

    return ("{\n"
            "  \"five_hour\": %s,\n"
            "  \"seven_day\": %s,\n"
            "  \"extra_usage\": {\n"
            "    \"enabled\": %s\n"
            "  },\n"
            "  \"fetched_at\": \"%s\",\n"
            "  \"stale\": false\n"
            "}\n" % (window(five_hour), window(seven_day), "true" if enabled else "false",
                     fetched_at)).encode()


def stale_record(fetched_at, error_json, retry_after=0):
    """The exact bytes of a stale record; error_json is the JSON text of the
    error string as the program writes it."""
    tail = ",\n  \"retry_after\": %d" % retry_after if retry_after > 0 else ""
    return ("{\n"
            "  \"five_hour\": null,\n"
            "  \"seven_day\": null,\n"
            "  \"extra_usage\": {\n"
            "    \"enabled\": false\n"
            "  },\n"
            "  \"fetched_at\": \"%s\",\n"
            "  \"stale\": true,\n"
            "  \"error\": %s%s\n"
            "}\n" % (fetched_at, error_json, tail)).encode()


def json_text(s):
    """A string as the program's JSON writer writes it."""
    out = ['"']
    for ch in s:
        o = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\b":
            out.append("\\b")
        elif ch == "\f":
            out.append("\\f")
        elif o < 0x20 or ch in "<>&\u2028\u2029":
            out.append("\\u%04x" % o)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


class E2ETestCase(unittest.TestCase):
    """Gives each test a temporary HOME, a tool directory and helpers that
    start fixtures with automatic cleanup; every run is checked for leaks of
    the token."""

    token = "tok-e2e-Secret-7f3a9c"
    binary = None  # set per test module, defaults to the testing binary

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zentor-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        tools = os.path.join(self.tmp, "tools")
        os.makedirs(tools)
        self.keychain = KeychainTools(tools)
        self.secrets = [self.token]

    # fixtures

    def server(self, script, **kw):
        s = HttpsServer(script, **kw)
        self.addCleanup(s.close)
        return s

    def proxy(self, tunnel_port):
        p = ConnectProxy(tunnel_port)
        self.addCleanup(p.close)
        return p

    def nghttpd(self, files):
        n = Nghttpd(files, self.tmp)
        self.addCleanup(n.close)
        return n

    def write_credentials(self, content=None, token=None):
        """Writes $HOME/.zentor/.credentials.json; the default content holds
        this test's token."""
        if content is None:
            content = json.dumps({"zentorAiOauth": {
                "accessToken": token if token is not None else self.token,
                "refreshToken": "refresh-not-used", "expiresAt": 1767225600000,
                "scopes": ["user:inference"]}})
        d = os.path.join(self.home, ".zentor")
        os.makedirs(d, exist_ok=True)
        path = os.path.join(d, ".credentials.json")
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        return path

    def credentials_doc(self, token=None):
        return json.dumps({"zentorAiOauth": {"accessToken": token or self.token,
                                             "expiresAt": 1767225600000}})

    # running

    def env(self, endpoint=None, ca=True, keychain=None, **extra):
        """The child's whole environment: the clock's, HOME, PATH, a UTF-8
        locale (the companion writes ASCII glyphs under any other), a
        runtime directory of the test's own (where the companion's fallback
        cache goes, never the machine's shared one) and the hooks asked
        for."""
        e = dict(clock_environment(), HOME=self.home, PATH="/usr/bin:/bin", LC_ALL="C.UTF-8",
                 XDG_RUNTIME_DIR=os.path.join(self.tmp, "runtime"))
        if endpoint is not None:
            e["ZENTOR_USAGE_TEST_ENDPOINT"] = endpoint
        if ca:
            e["ZENTOR_USAGE_TEST_CA_FILE"] = pki().ca_cert
        e["ZENTOR_USAGE_TEST_KEYCHAIN_TOOL"] = keychain or os.path.join(self.tmp, "no-such-tool")
        e.update(extra)
        return e

    def run_bin(self, args=(), env=None, binary=None, **kw):
        binary = binary or self.binary or TESTING_BIN
        require_binary(binary)
        r = run(binary, args, env if env is not None else self.env(), **kw)
        for secret in self.secrets:
            self.assertNotIn(secret.encode(), r.stdout, "token leaked to stdout")
            self.assertNotIn(secret.encode(), r.stderr, "token leaked to stderr")
        return r

    def fetch(self, reply, args=(), **envkw):
        """Credentials file with the token, a server answering `reply`, one run."""
        self.write_credentials()
        srv = self.server(reply)
        r = self.run_bin(args, self.env(endpoint=srv.url, **envkw))
        return r, srv

    # checks

    def assertRecordOk(self, r):
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(r.stderr, b"", r)
        self.assertIsNotNone(r.json, r)
        self.assertRegex(r.json["fetched_at"], TIMESTAMP_RE)
        t = parse_timestamp(r.json["fetched_at"])
        self.assertGreaterEqual(t, int(r.started), r)
        self.assertLessEqual(t, r.ended, r)

    def assertFresh(self, r):
        self.assertRecordOk(r)
        self.assertIs(r.json["stale"], False, r)
        self.assertNotIn("error", r.json, r)
        self.assertNotIn("retry_after", r.json, r)

    def assertStale(self, r, error=None, prefix=None, retry_after=0):
        """A stale record, byte for byte, with the given error text (or one
        starting with `prefix`)."""
        self.assertRecordOk(r)
        self.assertIs(r.json["stale"], True, r)
        got = r.json.get("error")
        self.assertIsInstance(got, str, r)
        if error is not None:
            self.assertEqual(got, error, r)
        if prefix is not None:
            self.assertTrue(got.startswith(prefix), r)
            self.assertGreater(len(got), len(prefix), r)
        self.assertEqual(r.stdout, stale_record(r.json["fetched_at"], json_text(got),
                                                retry_after), r)
