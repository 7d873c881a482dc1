#!/usr/bin/env python3
"""Hostile requests against a guestbook binary, one class at a time, each against a fresh server.

For each class it prints the server's resident memory (VmRSS, and the peak VmHWM, from
/proc/PID/status) before and after, the server's CPU seconds (utime + stime from /proc/PID/stat)
per hostile request, and what the server answered. It talks to 127.0.0.1:1337 only, sends a
fixed number of requests with a time limit on every step, and stops by itself. Run it through
run.sh, which gives it a network namespace (port 1337 free) and a tmpfs to work in.

Usage: hostile.py BINARY WORKDIR
"""

import os
import shutil
import socket
import subprocess
import sys
import threading
import time

PORT = 1337
TICK = os.sysconf("SC_CLK_TCK")
MIB = 1 << 20
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def used_bytes(path):
    """Bytes in use on the file system of `path` (the run's own tmpfs): this counts temporary
    files that have no name, too."""
    st = os.statvfs(path)
    return (st.f_blocks - st.f_bfree) * st.f_frsize


class Server:
    """The binary started in a working directory of its own, with the shipped files."""

    def __init__(self, binary, work, name, prepare=None, wait=True):
        self.dir = os.path.join(work, name)
        os.makedirs(self.dir)
        for d in ("views", "css", "images"):
            shutil.copytree(os.path.join(ROOT, d), os.path.join(self.dir, d))
        self.tmp = os.path.join(self.dir, "tmp")
        os.makedirs(self.tmp)
        if prepare:
            prepare(self.dir)
        self.out = open(os.path.join(self.dir, "stdout.log"), "wb")
        self.err = open(os.path.join(self.dir, "stderr.log"), "wb")
        env = dict(os.environ, TMPDIR=self.tmp)
        self.proc = subprocess.Popen([binary], cwd=self.dir, stdout=self.out, stderr=self.err,
                                     stdin=subprocess.DEVNULL, env=env)
        self.pid = self.proc.pid
        if wait:
            deadline = time.time() + 10
            while time.time() < deadline:
                with open(os.path.join(self.dir, "stdout.log"), "rb") as f:
                    if b"http server started" in f.read():
                        break
                if self.proc.poll() is not None:
                    break
                time.sleep(0.02)

    def alive(self):
        return self.proc.poll() is None

    def rss(self):
        return status_kib(self.pid, "VmRSS") if self.alive() else 0

    def hwm(self):
        return status_kib(self.pid, "VmHWM") if self.alive() else 0

    def cpu(self):
        return cpu_seconds(self.pid) if self.alive() else 0.0

    def stderr_tail(self):
        with open(os.path.join(self.dir, "stderr.log"), "rb") as f:
            text = f.read().decode("utf-8", "replace").strip().splitlines()
        return text[-1][:90] if text else ""

    def stop(self):
        if self.alive():
            self.proc.kill()
        self.proc.wait()
        self.out.close()
        self.err.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def connect(timeout=30):
    s = socket.create_connection(("127.0.0.1", PORT), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def read_answer(s, limit=4 * MIB, timeout=60):
    """Reads one answer's head and up to its Content-Length (or `limit`, or until close, or
    until `timeout`). Returns (status, headers, body bytes received, closed)."""
    s.settimeout(timeout)
    deadline = time.time() + timeout
    data = b""
    while b"\r\n\r\n" not in data:
        try:
            chunk = s.recv(65536)
        except (socket.timeout, ConnectionError):
            return None, {}, 0, True
        if not chunk:
            return None, {}, 0, True
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        headers.setdefault(k.strip().lower(), v.strip())
    want = int(headers.get("content-length", limit))
    got = len(rest)
    closed = False
    s.settimeout(1)
    while got < min(want, limit) and time.time() < deadline:
        try:
            chunk = s.recv(1 << 20)
        except socket.timeout:
            continue
        except ConnectionError:
            closed = True
            break
        if not chunk:
            closed = True
            break
        got += len(chunk)
    return status, headers, got, closed


def closed_soon(s, timeout=2):
    s.settimeout(timeout)
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return True
    except socket.timeout:
        return False
    except ConnectionError:
        return True


def post(target, ctype, body, extra=""):
    return (f"POST {target} HTTP/1.1\r\nHost: x\r\nContent-Type: {ctype}\r\n"
            f"Content-Length: {len(body)}\r\n{extra}\r\n").encode() + body


class Row:
    def __init__(self, cls, traffic):
        self.cls, self.traffic = cls, traffic
        self.rss0 = self.rss1 = self.hwm = 0
        self.cpu = None
        self.answer = ""


def measure(server, row, requests, run):
    """Runs `run()` against `server`; fills the row with RSS before/after, the peak, and CPU
    seconds per request."""
    row.rss0 = server.rss()
    cpu0 = server.cpu()
    row.answer = run()
    if server.alive():
        row.rss1 = server.rss()
        row.hwm = server.hwm()
        row.cpu = (server.cpu() - cpu0) / requests
    elif not row.answer.startswith("did not start"):
        code = server.proc.returncode
        row.answer += f" (server died: {f'signal {-code}' if code < 0 else f'exit {code}'})"
    return row


LONG = 240  # seconds allowed for one request of the CPU classes


def answered(status, since):
    took = time.time() - since
    return f"{status} after {took:.1f} s" if status else f"no answer within {took:.0f} s (CPU so far)"


# 1. Media-type parameters, in a form's Content-Type and in a part's Content-Disposition.
def media_type_params(binary, work):
    params = "".join(f";p{i}=v" for i in range(80000))
    form = post("/guestbook", "application/x-www-form-urlencoded" + params, b"name=a&message=b")
    dparams = "".join(f";p{i}=v" for i in range(120000))
    body = (f"--b\r\nContent-Disposition: form-data; name=\"name\"{dparams}\r\n\r\nann\r\n--b--\r\n").encode()
    part = post("/guestbook", "multipart/form-data; boundary=b", body)
    cases = [("c1a", f"form Content-Type with 80,000 parameters ({len(params) // 1000} KB head)", form),
             ("c1b", f"part Content-Disposition with 120,000 parameters ({len(body) // 1000} KB body)", part)]
    rows = []
    for name, label, raw in cases:
        s = Server(binary, work, name)
        row = Row("1 media-type params", label)

        def run():
            c = connect()
            c.sendall(raw)
            t = time.time()
            status = read_answer(c, timeout=LONG)[0]
            c.close()
            return answered(status, t)
        rows.append(measure(s, row, 1, run))
        s.stop()
    return rows


# 2. Declared lengths: heads that declare 10 MiB and send nothing more.
def declared_length(binary, work):
    s = Server(binary, work, "c2")
    n = 100
    row = Row("2 declared length", f"{n} POST heads declaring 10 MiB, no body, held open")
    conns = []

    def run():
        for _ in range(n):
            c = connect()
            c.sendall(post("/guestbook", "application/x-www-form-urlencoded", b"")
                      .replace(b"Content-Length: 0", b"Content-Length: 10485760"))
            conns.append(c)
        time.sleep(1.5)
        return f"+{(s.rss() - row.rss0) / n:.0f} KiB RSS per held connection"
    measure(s, row, n, run)
    row.rss1 = s.rss()
    for c in conns:
        c.close()
    s.stop()
    return [row]


# 3. Idle keep-alive connections after a 1 MiB head of 340,000 empty fields.
def idle_after_big_head(binary, work):
    rows = []
    head = b"GET /nowhere HTTP/1.1\r\nHost: x\r\n" + b"a:\n" * 340000 + b"\r\n"
    s = Server(binary, work, "c3a")
    row = Row("3 idle after big head", f"one live {len(head) // 1024} KiB head of 340,000 `a:` fields")

    def live():
        c = connect()
        c.sendall(head)
        status, _, _, _ = read_answer(c)
        c.close()
        return f"{status}; peak {(s.hwm() - row.rss0) / 1024:.1f} MiB above the idle server"
    rows.append(measure(s, row, 1, live))
    s.stop()

    s = Server(binary, work, "c3b")
    n = 20
    row = Row("3 idle after big head", f"{n} keep-alive connections, idle after that head and its answer")
    conns = []

    def idle():
        statuses = set()
        for _ in range(n):
            c = connect()
            c.sendall(head)
            statuses.add(read_answer(c)[0])
            conns.append(c)
        time.sleep(1)
        return f"{'/'.join(map(str, statuses))}; +{(s.rss() - row.rss0) / n:.0f} KiB RSS per idle connection"
    rows.append(measure(s, row, n, idle))
    for c in conns:
        c.close()
    s.stop()
    return rows


# 4. A 200 MiB file part: what lands in the temporary directory, and in memory.
def file_part(binary, work):
    s = Server(binary, work, "c4")
    size = 200 * MIB
    row = Row("4 file part", "multipart POST with a 200 MiB file part")
    head = b"--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.bin\"\r\n\r\n"
    tail = b"\r\n--b--\r\n"

    def run():
        c = connect()
        length = len(head) + size + len(tail)
        c.sendall(f"POST /guestbook HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                  f"Content-Length: {length}\r\n\r\n".encode() + head)
        base = used_bytes(s.tmp)
        peak = [base]
        done = threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], used_bytes(s.tmp))
                time.sleep(0.02)
        sampler = threading.Thread(target=sample)
        sampler.start()
        piece = b"z" * MIB
        sent = 0
        try:
            for _ in range(size // MIB):
                c.sendall(piece)
                sent += MIB
            c.sendall(tail)
        except (ConnectionError, socket.timeout):
            pass
        status, _, _, _ = read_answer(c, timeout=60)
        done.set()
        sampler.join()
        c.close()
        left = used_bytes(s.tmp) - base
        return (f"{status} after {sent // MIB} MiB sent; temporary storage peak {(peak[0] - base) / MIB:.0f} MiB, "
                f"{left / MIB:.0f} MiB left")
    measure(s, row, 1, run)
    s.stop()
    return [row]


# 5. Chunked framing the grammar does not allow.
def lax_chunked(binary, work):
    s = Server(binary, work, "c5")
    cases = [("chunk size `a xyz`", b"a xyz\r\n0123456789\r\n0\r\n\r\n"),
             ("trailer `nocolon`", b"5\r\nname=\r\n0\r\nnocolon\r\n\r\n"),
             ("obs-fold trailer", b"5\r\nname=\r\n0\r\nX-T: a\r\n b\r\n\r\n")]
    rows = []
    for label, body in cases:
        row = Row("5 lax chunked", label)

        def run():
            c = connect()
            c.sendall(b"POST /guestbook HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      b"Transfer-Encoding: chunked\r\n\r\n" + body)
            status, headers, _, closed = read_answer(c, timeout=10)
            closed = closed or closed_soon(c)
            c.close()
            return f"{status}, {'closed' if closed else 'kept open'}"
        rows.append(measure(s, row, 1, run))
    s.stop()
    return rows


# 6. An absolute-form target without a path.
def absolute_form(binary, work):
    s = Server(binary, work, "c6")
    row = Row("6 absolute-form", "GET http://x HTTP/1.1")

    def run():
        c = connect()
        c.sendall(b"GET http://x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        status = read_answer(c, timeout=10)[0]
        c.close()
        return str(status)
    measure(s, row, 1, run)
    s.stop()
    return [row]


# 7. A file modified in 2300.
def future_mtime(binary, work):
    def prepare(d):
        p = os.path.join(d, "css", "future.css")
        with open(p, "w") as f:
            f.write("a{}")
        t = 10413792000  # 2300-01-01T00:00:00Z
        os.utime(p, (t, t))
    s = Server(binary, work, "c7", prepare)
    row = Row("7 mtime past 2262", "GET of a file touched to 2300-01-01")

    def run():
        c = connect()
        c.sendall(b"GET /css/future.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        status, headers, _, _ = read_answer(c, timeout=10)
        c.close()
        return f"{status}, Last-Modified: {headers.get('last-modified', '(none)')}"
    measure(s, row, 1, run)
    s.stop()
    return [row]


# 9. Ranges over a sparse file of 2^63-1 bytes.
def range_overflow(binary, work):
    def prepare(d):
        with open(os.path.join(d, "images", "huge.bin"), "wb") as f:
            f.truncate((1 << 63) - 1)
    rows = []
    s = Server(binary, work, "c9", prepare)
    for range_value in ("bytes=8-,8-", "bytes=0-9223372036854775805,-1"):
        row = Row("9 range sum overflow", f"Range: {range_value} on a 2^63-1 byte file")

        def run():
            c = connect()
            c.sendall(f"GET /images/huge.bin HTTP/1.1\r\nHost: x\r\nRange: {range_value}\r\n\r\n".encode())
            status, headers, got, _ = read_answer(c, limit=64 * MIB, timeout=5)
            c.close()
            return (f"{status}, Content-Length {headers.get('content-length', '-')}, "
                    f"{got / MIB:.1f} MiB read in at most 5 s")
        rows.append(measure(s, row, 1, run))
    s.stop()
    return rows


# 10. Template nesting: at load, and at render through a self-include inside nested ifs.
def template_nesting(binary, work):
    rows = []

    for n in (4000, 50000):
        def deep_expression(d):
            with open(os.path.join(d, "views", "deep.html"), "w") as f:
                f.write("{{ " + "(" * n + "x" + ")" * n + " }}")
        s = Server(binary, work, f"c10a{n}", deep_expression, wait=False)
        row = Row("10 template nesting", f"a view `{{{{ (((...x...))) }}}}` nested {n:,} deep, at load")
        try:
            code = s.proc.wait(timeout=10)
            row.answer = (f"ended by signal {-code}" if code < 0 else f"exit {code}") + f" {s.stderr_tail()}"
        except subprocess.TimeoutExpired:
            row.answer = "loaded: still serving after 10 s"
        s.stop()
        rows.append(row)

    for n in (150, 90):
        def self_include(d):
            with open(os.path.join(d, "views", "index.html"), "w") as f:
                f.write('{% define "index" %}' + "{% if true %}" * n + '{% include "index" %}' +
                        "{% end %}" * n + "{% end %}")
        s = Server(binary, work, f"c10b{n}", self_include)
        row = Row("10 template nesting", f"GET / of a view that includes itself inside {n} `if`s")

        def run():
            if not s.alive():
                return f"did not start: {s.stderr_tail()}"
            c = connect()
            c.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            status = read_answer(c, timeout=15)[0]
            c.close()
            time.sleep(0.3)
            return f"{status if status else 'no answer'}"
        rows.append(measure(s, row, 1, run))
        s.stop()
    return rows


def main():
    binary, work = os.path.abspath(sys.argv[1]), sys.argv[2]
    rows = []
    for step in (media_type_params, declared_length, idle_after_big_head, file_part, lax_chunked,
                 absolute_form, future_mtime, range_overflow, template_nesting):
        rows.extend(step(binary, work))
        print(f"  done: {step.__name__}", file=sys.stderr, flush=True)
    print(f"hostile requests against {binary}")
    print(f"{'class':<22} {'hostile traffic':<68} {'RSS before':>10} {'after':>9} {'peak':>9} "
          f"{'CPU s/req':>9}  answer")
    for r in rows:
        mib = lambda k: f"{k / 1024:.1f}M" if k else "-"
        cpu = f"{r.cpu:.3f}" if r.cpu is not None else "-"
        print(f"{r.cls:<22} {r.traffic:<68} {mib(r.rss0):>10} {mib(r.rss1):>9} {mib(r.hwm):>9} {cpu:>9}  {r.answer}")


if __name__ == "__main__":
    main()
