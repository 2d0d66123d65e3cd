#!/usr/bin/env python3
"""The real module under faults, driven through pingwell-host.

Every case renders a few frames with all three messages switched on while
something is broken (the service, the network, the user's files) and checks
what crosses the boundaries: the host's exit status, the lines on standard
error, the requests the server received. Then the fault is mended inside the
same process and the next message must go through.

    host_faults.py --host PINGWELL_HOST --module MODULE --standin SLACK_STANDIN_PY
                   [unittest arguments, e.g. ServiceFaults]

Runs only inside tools/sandbox: network faults are made by bind-mounting
over /etc/hosts and /etc/ssl/certs, which is harmless only in the sandbox's
own mount namespace.
"""

import argparse
import contextlib
import glob
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HOST = MODULE = STANDIN_PY = None
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable

TOKEN = "xoxb-fault-matrix-6f2e9c41"
NAME = "Render Bot"
CHANNEL = "#renders"
SCENE = "shot.lws"
ALL_ON = 'options pingwell ok token=%s name="%s" channel="%s" render=1 start=1 done=1' % (
    TOKEN, NAME, CHANNEL)
COMPLETED = SCENE + "\nRENDER COMPLETED"
PREFIX = "[pingwell] "
SKIPPED = PREFIX + "skipped "
RUN_SECONDS = 200


def render_texts(first, last):
    texts = []
    for frame in range(first, last + 1):
        texts.append("%s\nFrame Started: %d" % (SCENE, frame))
        texts.append("%s\nFrame Rendered: %d" % (SCENE, frame))
    return texts + [COMPLETED]


def inside_sandbox():
    """PINGWELL_STANDIN_DIR set and /dev/shm the sandbox's own tmpfs."""
    if not os.environ.get("PINGWELL_STANDIN_DIR"):
        return False
    with open("/proc/self/mountinfo") as f:
        for line in f:
            left, _, right = line.partition(" - ")
            if left.split()[4] == "/dev/shm" and right.split()[1:2] == ["pingwell-sandbox"]:
                return True
    return False


def other_user():
    """A user id without root's right to read any file, when this process
    may switch to it (real root, not root of a user namespace); else None."""
    with open("/proc/self/uid_map") as f:
        mapped = f.read().split()
    return 65534 if os.getuid() == 0 and mapped[:3] == ["0", "0", "4294967295"] else None


def run(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


# --- the Slack stand-in --------------------------------------------------------

class StandIn:
    """A stand-in's state directory: modes to answer with, requests received."""

    def __init__(self, directory):
        self.dir = directory

    def reset(self, modes="ok"):
        tmp = os.path.join(self.dir, ".mode.writing")
        with open(tmp, "w") as f:
            f.write(modes + "\n")
        os.replace(tmp, os.path.join(self.dir, "mode"))
        open(os.path.join(self.dir, "requests.jsonl"), "w").close()

    def requests(self):
        """Each request as a dict: method, path, connection, params (list of
        (name, value) byte pairs)."""
        try:
            with open(os.path.join(self.dir, "requests.jsonl"), "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return []
        out = []
        for line in data.split(b"\n"):
            if line:
                r = json.loads(line)
                r["params"] = [(bytes.fromhex(n), bytes.fromhex(v)) for n, v in r["params"]]
                out.append(r)
        return out


def param(request, name):
    values = [v for n, v in request["params"] if n == name.encode()]
    return values[0].decode("utf-8", "surrogateescape") if values else None


def count(request, name):
    return sum(1 for n, _ in request["params"] if n == name.encode())


class ExtraServer:
    """Another stand-in on an address of our own, with a certificate of our
    choice."""

    def __init__(self, workdir, address, cert):
        self.state = tempfile.mkdtemp(prefix="server-", dir=workdir)
        with open(os.path.join(self.state, "log"), "wb") as log:
            self.proc = subprocess.Popen(
                [PYTHON, "-I", "-S", STANDIN_PY, "--state", self.state, "--host",
                 address, "--port", "443", "--cert", cert + ".crt", "--key", cert + ".key"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(self.state, "ready")):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("stand-in on %s did not start" % address)
            time.sleep(0.01)
        self.standin = StandIn(self.state)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


@contextlib.contextmanager
def slack_com_at(workdir, address):
    """slack.com, and files.slack.com where files are uploaded, resolve to
    `address`, or to nothing at all for None."""
    hosts = os.path.join(workdir, "hosts-%s" % (address or "none"))
    with open(hosts, "w") as f:
        f.write("127.0.0.1\tlocalhost\n")
        if address:
            f.write("%s\tslack.com files.slack.com\n" % address)
    run("mount", "--bind", hosts, "/etc/hosts")
    try:
        yield
    finally:
        run("umount", "/etc/hosts")


# --- a clock that runs fast ----------------------------------------------------

def faster_clock(rate):
    """The environment for pingwell-host under libfaketime: its clocks, the
    monotonic one included, and its sleeps and waits (libcurl's time-outs
    among them) run `rate` times as fast, so that minutes of pausing pass in
    seconds; the stand-ins, not preloaded, keep real time."""
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1"))
    if not found:
        raise AssertionError("libfaketime is missing (Debian package faketime)")
    env = dict(os.environ, LD_PRELOAD=found[0], FAKETIME="+0 x%d" % rate)
    # Set, it would leave the monotonic clock that the pause runs on alone.
    env.pop("FAKETIME_DONT_FAKE_MONOTONIC", None)
    # A host built with AddressSanitizer (tools/sanitize) would refuse to
    # start with another library loaded before its runtime.
    asan = env.get("ASAN_OPTIONS")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    return env


# --- certificates --------------------------------------------------------------

def make_certificates(d):
    """The test certificates of tools/make-certs in `d`: a trusted CA and
    server certificates good, otherca, otherhost and expired. Returns the
    trusted CA's certificate."""
    make_certs = os.path.join(os.path.dirname(STANDIN_PY), "make-certs")
    subprocess.run([make_certs, d], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, SUBJECT_O="fault matrix"))
    return os.path.join(d, "test_ca.crt")


@contextlib.contextmanager
def also_trusted(workdir, ca_cert):
    """The sandbox's trust store plus `ca_cert`."""
    trust = os.path.join(workdir, "trust")
    os.makedirs(trust)
    with open(os.path.join(trust, "ca-certificates.crt"), "wb") as out:
        for source in ("/etc/ssl/certs/ca-certificates.crt", ca_cert):
            with open(source, "rb") as f:
                out.write(f.read())
    for source in ("/etc/ssl/certs/ca-certificates.crt", ca_cert):
        digest = subprocess.run(["openssl", "x509", "-noout", "-hash", "-in", source], check=True,
                                capture_output=True, text=True).stdout.strip()
        shutil.copy(source, os.path.join(trust, digest + ".0"))
    run("mount", "--bind", trust, "/etc/ssl/certs")
    try:
        yield
    finally:
        run("umount", "/etc/ssl/certs")


# --- pingwell-host -------------------------------------------------------------

class HostSession:
    """pingwell-host reading its script from a pipe, so the test can act
    between commands. Starts with the instance "pingwell"."""

    def __init__(self, workdir, settings, user=None, env=None, args=()):
        self.err_path = os.path.join(workdir, "stderr-%d" % time.monotonic_ns())
        as_user = []
        if user is not None:
            as_user = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups", "--"]
        with open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([*as_user, HOST, "--module", MODULE, "--settings",
                                          settings, *args, "-"],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=err, cwd=workdir, env=env)
        self.out = b""
        self.err_seen = 0
        self.run("create pingwell")

    def run(self, *lines, timeout=RUN_SECONDS):
        """Runs the lines; returns once the host has finished them."""
        marker = b"voro2 pingwell\n"
        script = "".join(line + "\n" for line in lines) + "describe pingwell\n"
        self.proc.stdin.write(script.encode("utf-8", "surrogateescape"))
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        while marker not in self.out:
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                raise AssertionError("pingwell-host did not finish %r (status %s); stderr:\n%s" %
                                     (lines, self.proc.poll(), self.all_errors()[-3000:]))
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if chunk:
                    self.out += chunk
        before, _, self.out = self.out.partition(marker)
        return before.decode("utf-8", "replace")

    def all_errors(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "surrogateescape")

    def new_errors(self):
        """Standard error since the last call, as lines."""
        text = self.all_errors()
        fresh, self.err_seen = text[self.err_seen:], len(text)
        return fresh.splitlines()

    def wait_errors(self, count, timeout=60):
        """The lines on standard error since the last call, once there are
        at least `count`: the posting thread writes them as it gets to each
        message, after the events that queued them have returned."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.all_errors()[self.err_seen:]
            if text.count("\n") >= count or time.monotonic() > deadline:
                return self.new_errors()
            time.sleep(0.02)

    def finish(self):
        self.proc.stdin.close()
        try:
            return self.proc.wait(60)
        finally:
            self.kill()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for pipe in (self.proc.stdin, self.proc.stdout):
            pipe.close()

    def vm_hwm_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise AssertionError("no VmHWM")


class HostTest(unittest.TestCase):
    def setUp(self):
        if not inside_sandbox():
            self.skipTest("needs tools/sandbox (run it through ctest)")
        self.standin = StandIn(os.environ["PINGWELL_STANDIN_DIR"])
        self.standin.reset("ok")
        self.work = tempfile.mkdtemp(prefix="pingwell-faults-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.settings = os.path.join(self.work, "Settings")

    def start(self, settings=None, user=None, env=None, args=()):
        session = HostSession(self.work, settings or self.settings, user, env, args)
        self.addCleanup(session.kill)
        return session

    def finish(self, session):
        """Exit status 0 and the token nowhere on standard error."""
        self.assertEqual(session.finish(), 0, session.all_errors()[-3000:])
        self.assertNotIn(TOKEN, session.all_errors())

    def file(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def expect_lines(self, lines, failures, failure_text, skips=0):
        """`failures` lines naming the failure, then `skips` notes of skipped
        frame messages, all in their own "[pingwell] " line."""
        for line in lines:
            self.assertTrue(line.startswith(PREFIX), line)
        skipped = [line for line in lines if line.startswith(SKIPPED)]
        failed = [line for line in lines if not line.startswith(SKIPPED)]
        self.assertEqual(len(failed), failures, lines)
        self.assertEqual(len(skipped), skips, lines)
        for line in failed:
            self.assertIn(failure_text, line)

    def wait_requests(self, standin, count, timeout=60):
        """Waits until the stand-in has received `count` requests (the
        posting thread sends them after the events that queued them)."""
        deadline = time.monotonic() + timeout
        while len(standin.requests()) < count and time.monotonic() < deadline:
            time.sleep(0.02)

    def expect_posted(self, standin, texts, name=NAME, channel=CHANNEL, token=TOKEN):
        requests = standin.requests()
        self.assertEqual([param(r, "text") for r in requests], texts)
        for r in requests:
            self.assertEqual((r["method"], r["path"]), ("POST", "/api/chat.postMessage"))
            self.assertEqual(count(r, "token"), 1)
            self.assertEqual(param(r, "token"), token)
            self.assertEqual(param(r, "username"), name)
            self.assertEqual(param(r, "channel"), channel)
        return requests

    TRIED_AGAIN = re.compile(r'^\[pingwell\] "shot\.lws RENDER COMPLETED" is tried again in \d+ s$')

    def expect_completion_tried_until_it_arrives(self, session, standin):
        """The fault mended, the render-completed message that failed arrives
        on one of its further tries, once; until then each try wrote the
        failure and when the next one comes."""
        standin.reset("ok")
        self.wait_requests(standin, 1, timeout=90)
        self.expect_posted(standin, [COMPLETED])
        for line in session.new_errors():
            if not self.TRIED_AGAIN.match(line):
                self.assertTrue(line.startswith(PREFIX + "error "), line)

    def expect_next_post_goes_through(self, session, standin):
        """The fault mended: the render-completed message (tried even while
        frame messages are paused) arrives, and nothing is reported."""
        standin.reset("ok")
        session.run("event pingwell 274")
        self.assertEqual(session.new_errors(), [])
        self.expect_posted(standin, [COMPLETED])


# --- the matrix ----------------------------------------------------------------

class ServiceFaults(HostTest):
    # mode, failed posts of the 7, text of their lines, skipped messages,
    # requests received
    TABLE = [
        ("error=channel_not_found", 7,
         'warning! chat.postMessage checkResponse() failed "channel_not_found"', 0, 7),
        ("okfalse", 7, "error checkResponse() unknown error.", 0, 7),
        ("okstring", 7, "error checkResponse() unknown error.", 0, 7),
        # JSON without an "ok" member to test is taken as it is.
        ("array", 0, "", 0, 7),
        ("nook", 0, "", 0, 7),
        ("html503", 7, "error [json.exception.parse_error", 0, 7),
        ("empty", 7, "error [json.exception.parse_error", 0, 7),
        ("cutoff", 7, "error [json.exception.parse_error", 0, 7),
        # Not followed: the body of the 302 is no JSON.
        ("redirect", 7, "error [json.exception.parse_error", 0, 7),
        ("close", 7, "error curl_easy_perform() failed Transferred a partial file", 0, 7),
        ("large", 0, "", 0, 7),
        # One time-out pauses the frame messages; the completion goes out.
        ("stall,ok", 1, "error curl_easy_perform() failed Timeout was reached", 5, 2),
    ]

    def test_every_failure_of_the_service_costs_only_its_own_messages(self):
        for mode, failures, text, skips, received in self.TABLE:
            with self.subTest(mode=mode):
                self.standin.reset(mode)
                session = self.start()
                session.run(ALL_ON, "scene " + SCENE, "render 1 3")
                # The completion waits 15 s at most: a stalled request's
                # time-out (30 s) is told of later. A completion that may go
                # through later (a 5xx, a connection closed) is tried again,
                # each try a failure line and a line of when the next comes
                # (the last one announced comes after the render's 15 s).
                lines = session.wait_errors(failures + skips)
                again = [line for line in lines if self.TRIED_AGAIN.match(line)]
                self.assertEqual(bool(again), mode in ("html503", "close"), lines)
                self.expect_lines([line for line in lines if line not in again],
                                  failures + len(again) - bool(again), text, skips)
                self.wait_requests(self.standin, received)
                if again:
                    self.assertGreaterEqual(len(self.standin.requests()), received)
                    self.expect_completion_tried_until_it_arrives(session, self.standin)
                else:
                    self.assertEqual(len(self.standin.requests()), received)
                self.expect_next_post_goes_through(session, self.standin)
                self.finish(session)


class OwnServers(HostTest):
    """Stand-ins of the test's own, with certificates from a CA that is
    trusted for the test's duration."""

    @classmethod
    def setUpClass(cls):
        if not inside_sandbox():
            return
        cls.pki = tempfile.mkdtemp(prefix="pingwell-pki-")
        trusted_ca = make_certificates(cls.pki)
        cls.trust = contextlib.ExitStack()
        cls.trust.enter_context(also_trusted(cls.pki, trusted_ca))

    @classmethod
    def tearDownClass(cls):
        if hasattr(cls, "trust"):
            cls.trust.close()
            shutil.rmtree(cls.pki, True)

    def server(self, address, cert):
        server = ExtraServer(self.work, address, os.path.join(self.pki, cert))
        self.addCleanup(server.stop)
        return server


class NetworkFaults(OwnServers):
    def test_no_bad_certificate_and_no_missing_server_stops_the_render(self):
        # case, address of slack.com (None: does not resolve), certificate of
        # the server there (None: nothing listens), failed posts, text, skips
        table = [
            ("refused", "127.0.0.11", None, 2, "failed Couldn't connect to server", 5),
            ("unresolvable", None, None, 2, "failed Couldn't resolve host name", 5),
            ("otherca", "127.0.0.12", "otherca", 7, "failed SSL peer certificate", 0),
            ("otherhost", "127.0.0.13", "otherhost", 7, "failed SSL peer certificate", 0),
            ("expired", "127.0.0.14", "expired", 7, "failed SSL peer certificate", 0),
        ]
        for case, address, cert, failures, text, skips in table:
            with self.subTest(case=case):
                bad = self.server(address, cert) if cert else None
                with slack_com_at(self.work, address):
                    session = self.start()
                    session.run(ALL_ON, "scene " + SCENE, "render 1 3")
                    # A server that may come back: the completion is tried
                    # again, each try a failure line and a line of when the
                    # next comes (the last one announced comes after the
                    # render's 15 s); a certificate that cannot be trusted is
                    # not tried again.
                    lines = session.new_errors()
                    again = [line for line in lines if self.TRIED_AGAIN.match(line)]
                    self.assertEqual(bool(again), skips != 0, lines)
                    self.expect_lines([line for line in lines if line not in again],
                                      failures + len(again) - bool(again), text, skips)
                    if bad:
                        # Not one byte of a request reached the wrong server.
                        self.assertEqual(bad.standin.requests(), [])
                        bad.stop()
                    if address:
                        # A healthy server where the faulty one was.
                        healthy = self.server(address, "good").standin
                        if again:
                            self.expect_completion_tried_until_it_arrives(session, healthy)
                        self.expect_next_post_goes_through(session, healthy)
                if not address:
                    # slack.com resolves again, to the sandbox's stand-in.
                    self.expect_completion_tried_until_it_arrives(session, self.standin)
                    self.expect_next_post_goes_through(session, self.standin)
                self.finish(session)

    def test_silent_network_costs_at_most_three_time_outs_a_render(self):
        silent = socket.socket()
        silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        silent.bind(("127.0.0.15", 443))
        silent.listen(64)  # accepted by the kernel, never answered
        self.addCleanup(silent.close)
        with slack_com_at(self.work, "127.0.0.15"):
            session = self.start()
            started = time.monotonic()
            session.run(ALL_ON, "scene " + SCENE, "render 1 20")
            took = time.monotonic() - started
            # The completion gives up waiting after 15 s; its own time-out
            # comes later, and the line that it is tried again.
            lines = session.wait_errors(42)
            self.assertRegex(lines[-1], self.TRIED_AGAIN)
            lines = lines[:-1]
            timeout = PREFIX + "error curl_easy_perform() failed Timeout was reached"
            self.assertLessEqual(lines.count(timeout), 3)
            # Frame 1 started times out (the connect time-out, 10 s, which
            # covers the TLS handshake); the other 39 frame messages are
            # skipped; the completed message is tried and times out as well.
            self.assertEqual(lines[0], timeout)
            self.assertEqual(lines[-1], timeout)
            self.expect_lines(lines, 2, "Timeout was reached", 39)
            self.assertIn('skipped "shot.lws Frame Rendered: 20": network failure', lines[-2])
            self.assertLess(took, 3 * 31)
            # The completion is tried again 5 s later, and on, until the
            # network is back: then it arrives, once.
            silent.close()
            healthy = self.server("127.0.0.15", "good").standin
            self.expect_completion_tried_until_it_arrives(session, healthy)
            self.expect_next_post_goes_through(session, healthy)
            # A post that went through ends the pause at once.
            healthy.reset("ok")
            session.run("frame 21", "event pingwell 265")
            self.wait_requests(healthy, 1)
            self.assertEqual(session.new_errors(), [])
            self.expect_posted(healthy, [SCENE + "\nFrame Started: 21"])
        self.finish(session)


class GrowingPause(OwnServers):
    """A service that stays dead through a long render: pingwell-host on a
    clock 60 times as fast, frames 30 s apart on that clock, both frame
    messages on."""

    RATE = 60
    FRAME_SECONDS = 30
    TIMEOUT = PREFIX + "error curl_easy_perform() failed Timeout was reached"
    SKIP = re.compile(r'\[pingwell\] skipped "shot\.lws Frame (?:Started|Rendered): (\d+)": '
                      r'network failure (\d+) s ago \(Timeout was reached\), next try in (\d+) s$')

    def render_until_tries(self, session, wanted):
        """Renders frame after frame until `wanted` messages have been tried.
        Returns the frames whose message was tried and the pause (ago + next
        try) that each skip line states, in order."""
        tries, pauses = [], []
        period = self.FRAME_SECONDS / self.RATE
        deadline = time.monotonic() + 120
        next_frame = time.monotonic()
        frame = 0
        while len(tries) < wanted:
            self.assertLess(time.monotonic(), deadline, "tries by frame %d: %s" % (frame, tries))
            frame += 1
            started = time.monotonic()
            session.run("frame %d" % frame, "event pingwell 265", "event pingwell 272")
            # One line for each of the frame's two messages: tried (and timed
            # out) or skipped.
            lines = session.wait_errors(2, 30)
            if not tries:
                # A time-out of 10 or 30 s must pass in well under a second.
                self.assertLess(time.monotonic() - started, 5, "the host's clock is not fast")
            for line in lines:
                skipped = self.SKIP.match(line)
                if line == self.TIMEOUT:
                    tries.append(frame)
                elif skipped and int(skipped.group(1)) == frame:
                    pauses.append(int(skipped.group(2)) + int(skipped.group(3)))
                else:
                    self.fail("unexpected line %r" % line)
            next_frame += period
            time.sleep(max(0.0, next_frame - time.monotonic()))
        return tries, pauses

    def test_tries_against_a_dead_service_come_further_and_further_apart(self):
        # case, address of slack.com; "stalled" completes TLS and never
        # answers the request (the 30 s transfer time-out), "unreachable"
        # accepts TCP and never answers the handshake (the 10 s connect
        # time-out)
        for case, address in (("stalled", "127.0.0.16"), ("unreachable", "127.0.0.17")):
            with self.subTest(case=case):
                if case == "stalled":
                    stalled = self.server(address, "good").standin
                    stalled.reset("stall")
                else:
                    silent = socket.socket()
                    silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    silent.bind((address, 443))
                    silent.listen(64)
                    self.addCleanup(silent.close)
                with slack_com_at(self.work, address):
                    session = self.start(env=faster_clock(self.RATE))
                    session.run(ALL_ON, "scene " + SCENE)
                    tries, pauses = self.render_until_tries(session, 5)
                    gaps = [b - a for a, b in zip(tries, tries[1:])]
                    print("\n%s: tries at frames %s, pauses stated %s" % (case, tries, sorted(set(
                        pauses))), file=sys.stderr)
                    self.assertEqual(gaps, sorted(set(gaps)), "frames between tries: %s" % tries)
                    # Each failure in a row doubles the pause.
                    stated = [p for n, p in enumerate(pauses) if n == 0 or pauses[n - 1] != p]
                    self.assertEqual(stated[:4], [60, 120, 240, 480], pauses)
                    if case == "stalled":
                        # Only the messages tried reached the server.
                        received = [param(r, "text") for r in stalled.requests()]
                        self.assertLessEqual(len(received), len(tries))
                        for text in received:
                            self.assertIn(int(text.rsplit(" ", 1)[1]), tries)
                    # The fault mended, the render-completed message goes
                    # out although frame messages still pause. (Tried while
                    # the service is dead, it would be tried again after a
                    # pause on the posting thread, which a clock made fast
                    # for the whole process cannot shorten: posting_test
                    # covers that on the plug-in's own clock.)
                    if case == "stalled":
                        self.expect_next_post_goes_through(session, stalled)
                    else:
                        silent.close()
                        healthy = self.server(address, "good").standin
                        self.expect_next_post_goes_through(session, healthy)
                    # A post that went through ends the pause at once.
                    session.run("frame 1000", "event pingwell 265", "event pingwell 274")
                    self.assertEqual(session.new_errors(), [])
                self.finish(session)


class FileFaults(HostTest):
    SWITCHES_ON = b"0.01\n1\n1\n1\n"
    TEN_MB = b"n" * (10 * 1024 * 1024)

    def settings_file(self, data):
        os.makedirs(self.settings, exist_ok=True)
        path = os.path.join(self.settings, "slacktoken.txt")
        if isinstance(data, bytes):
            with open(path, "wb") as f:
                f.write(data)
        elif data == "directory":
            os.mkdir(path)
        elif data == "fifo":
            os.mkfifo(path)  # must not hang the host
        elif data == "unreadable":
            with open(path, "wb") as f:
                f.write(("%s\n%s\n%s\n" % (TOKEN, NAME, CHANNEL)).encode())
            os.chmod(path, 0)
            # The host runs as a user that cannot read it (root could).
            os.chown(self.settings, other_user(), other_user())
        return path

    def test_settings_file_that_is_broken_never_breaks_the_host(self):
        token = TOKEN.encode()
        binary = bytes(b for b in range(1, 256) if b not in b"\r\n")
        # content (or what stands in the file's place), frames, user name and
        # channel that reach the server (None: nothing is posted)
        table = [
            ("binary bytes", token + b"\n" + binary + b"\n#bin" + binary + b"\n", 3,
             binary, b"#bin" + binary),
            ("NUL bytes", token + b"\nRender\0Bot\n#ren\0ders\n", 3, b"Render\0Bot", b"#ren\0ders"),
            ("10 MB fourth line", token + b"\nBot\n#renders\n" + self.TEN_MB + b"\n", 3,
             b"Bot", b"#renders"),
            ("10 MB user name", token + b"\n" + self.TEN_MB + b"\n#renders\n", 1,
             self.TEN_MB, b"#renders"),
            ("one line", token + b"\n", 3, None, None),
            ("two lines", token + b"\nBot\n", 3, None, None),
            ("empty", b"", 3, None, None),
            ("missing", "missing", 3, None, None),
            ("directory in its place", "directory", 3, None, None),
            ("FIFO in its place", "fifo", 3, None, None),
            ("unreadable", "unreadable", 3, None, None),
        ]
        switches = self.file("on.blk", self.SWITCHES_ON)
        for case, content, frames, name, channel in table:
            with self.subTest(case=case):
                user = None
                if content == "unreadable":
                    user = other_user()
                    if user is None:
                        self.skipTest("root of a user namespace cannot take another user's id")
                    os.chmod(self.work, 0o755)
                shutil.rmtree(self.settings, True)
                path = self.settings_file(content)
                self.standin.reset("ok")
                session = self.start(user=user)
                session.run("load pingwell " + switches, "scene " + SCENE, "render 1 %d" % frames)
                self.assertEqual(session.new_errors(), [])
                requests = self.standin.requests()
                if name is None:
                    self.assertEqual(requests, [])
                else:
                    self.assertEqual([param(r, "text") for r in requests],
                                     render_texts(1, frames))
                    for r in requests:
                        self.assertEqual(count(r, "token"), 1)
                        self.assertEqual(param(r, "token"), TOKEN)
                        self.assertEqual(param(r, "username").encode("utf-8", "surrogateescape"),
                                         name)
                        self.assertEqual(param(r, "channel").encode("utf-8", "surrogateescape"),
                                         channel)
                # Mended through the options panel, once nothing else stands
                # in the file's place.
                if os.path.isdir(path):
                    os.rmdir(path)
                elif os.path.exists(path) and not isinstance(content, bytes):
                    os.unlink(path)
                session.run(ALL_ON)
                self.expect_next_post_goes_through(session, self.standin)
                self.finish(session)

    def test_scene_block_with_odd_values_counts_them_as_off(self):
        frames = render_texts(1, 2)
        started = [t for t in frames if "Started" in t]
        rendered = [t for t in frames if "Rendered" in t]
        # block, messages posted by a two-frame render with all switches on
        # before the load
        table = [
            ("empty", b"", frames),
            ("lead float only", b"0.01\n", frames),
            ("short: render switch 0 only", b"0.01\n0\n", frames[:-1]),
            ("values other than 0 and 1", b"0.01\n2\n-1\n1\n", rendered),
            ("huge values", b"0.01\n1\n2147483647\n-2147483648\n", [COMPLETED]),
            # one line a value: "yes" leaves the render switch on, then 1, 0
            ("text, not numbers", b"0.01\nyes\n1\n0\n", started + [COMPLETED]),
            ("binary", b"\x00\xff\x01\x80\n\x00\n\xfe\n", frames),
            ("lead float odd", b"nan\n1\n1\n0\n", started + [COMPLETED]),
        ]
        good = self.file("good.blk", self.SWITCHES_ON)
        for case, block, texts in table:
            with self.subTest(case=case):
                path = self.file("odd.blk", block)
                self.standin.reset("ok")
                session = self.start()
                session.run(ALL_ON, "load pingwell " + path, "scene " + SCENE, "render 1 2")
                self.assertEqual(session.new_errors(), [])
                self.expect_posted(self.standin, texts)
                session.run("load pingwell " + good)
                self.expect_next_post_goes_through(session, self.standin)
                self.finish(session)

    def test_settings_folder_that_cannot_be_written_never_breaks_the_host(self):
        # Read-only for root too: a read-only bind mount over the folder, which
        # holds the settings of an earlier session.
        self.settings_file(("%s\nOld Bot\n#old\n" % TOKEN).encode())
        run("mount", "--bind", self.settings, self.settings)
        self.addCleanup(subprocess.run, ["umount", self.settings], stderr=subprocess.DEVNULL)
        run("mount", "-o", "remount,bind,ro", self.settings)
        blocker = self.file("a-file", b"")
        under_file = os.path.join(blocker, "Settings")

        def unblock():
            os.unlink(blocker)
            os.makedirs(under_file)

        # folder, user name and channel that posts carry after OK could not
        # store the new ones (None: no posts), the host's own complaint, mend
        # The options panel's OK says that it could not store the settings.
        not_stored = PREFIX + "error cannot write the settings file "
        table = [
            ("read-only folder", self.settings, ("Old Bot", "#old"), [not_stored],
             lambda: run("umount", self.settings)),
            ("folder under a file", under_file, None,
             ["pingwell-host: cannot make the settings folder", not_stored], unblock),
        ]
        for case, folder, kept, starts, mend in table:
            with self.subTest(case=case):
                self.standin.reset("ok")
                session = self.start(folder)
                session.run(ALL_ON, "scene " + SCENE, "render 1 2")
                lines = session.new_errors()
                self.assertEqual(len(lines), len(starts), lines)
                for line, start in zip(lines, starts):
                    self.assertTrue(line.startswith(start), lines)
                    self.assertNotIn(TOKEN, line)
                if kept:
                    self.expect_posted(self.standin, render_texts(1, 2), *kept)
                else:
                    self.assertEqual(self.standin.requests(), [])
                mend()
                session.run(ALL_ON)
                self.expect_next_post_goes_through(session, self.standin)
                self.finish(session)
                with open(os.path.join(folder, "slacktoken.txt")) as f:
                    self.assertEqual(f.read(), "%s\n%s\n%s\n" % (TOKEN, NAME, CHANNEL))


class Injection(HostTest):
    def test_names_that_try_to_add_parameters_arrive_as_one_value(self):
        for value in ("x&token=evil&channel=other", "x%26token%3Devil", "a+b=c;d&&=",
                      "x&as_user=true&text=forged"):
            with self.subTest(value=value):
                self.standin.reset("ok")
                session = self.start()
                scene = value + ".lws"
                session.run('options pingwell ok token=%s name="%s" channel="%s" render=1 start=1 '
                            'done=1' % (TOKEN, value, value), "scene " + scene, "render 1 1")
                self.assertEqual(session.new_errors(), [])
                # The text escapes the service's markup; name and channel go as typed.
                shown = scene.replace("&", "&amp;")
                requests = self.expect_posted(self.standin, [
                    shown + "\nFrame Started: 1", shown + "\nFrame Rendered: 1",
                    shown + "\nRENDER COMPLETED"], name=value, channel=value)
                for r in requests:
                    names = sorted(n.decode() for n, _ in r["params"])
                    self.assertEqual(names, ["as_user", "attachments", "channel", "icon_emoji",
                                             "parse", "text", "token", "username"])
                    self.assertEqual(param(r, "as_user"), "false")
                self.finish(session)


# --- load ----------------------------------------------------------------------

class PostingThread(HostTest):
    """The render hands its messages to the module's posting thread: its
    event calls never wait for the service, its completion waits at most
    15 s for what it queued, and unloading the module sends what is left
    (up to 10 s) or says what was not sent."""

    RENDER_LINE = re.compile(r"render: (\d+) event calls, longest ([0-9.]+) ms .*"
                             r"render completed ([0-9.]+) ms")
    UNLOADED = re.compile(r"unloaded in ([0-9.]+) s")

    def render_times(self, out):
        """(event calls, the longest frame event in s, the completion in s)."""
        found = self.RENDER_LINE.search(out)
        self.assertIsNotNone(found, out)
        return int(found.group(1)), float(found.group(2)) / 1000, float(found.group(3)) / 1000

    def unload_seconds(self, out):
        found = self.UNLOADED.search(out)
        self.assertIsNotNone(found, out)
        return float(found.group(1))

    def test_slow_service_never_holds_the_render_and_gets_every_message_in_order(self):
        # Each answer a second late: 7 messages take 7 s, the render's
        # frame events none of it; the completion waits for its own.
        self.standin.reset("slow")
        session = self.start(args=["--times"])
        out = session.run(ALL_ON, "scene " + SCENE, "render 1 3")
        calls, longest, completion = self.render_times(out)
        self.assertEqual(calls, 8)
        self.assertLess(longest, 0.1)
        self.assertLess(completion, 15)
        # The completion waited for the render's messages: all are there.
        self.expect_posted(self.standin, render_texts(1, 3))
        # Frame messages queued after the completion are sent before the
        # module unloads.
        out = session.run("frame 4", "event pingwell 265", "event pingwell 265", "unload",
                          "load", "create pingwell")
        self.assertLess(self.unload_seconds(out), 11)
        self.expect_posted(self.standin,
                           render_texts(1, 3) + [SCENE + "\nFrame Started: 4"] * 2)
        # Loaded again in the same process, the module posts as before.
        self.standin.reset("ok")
        out = session.run(ALL_ON, "render 5 5", "unload", "load", "create pingwell")
        self.assertLess(self.unload_seconds(out), 1)
        self.expect_posted(self.standin, render_texts(5, 5))
        self.assertEqual(session.new_errors(), [])
        self.finish(session)

    def test_service_that_never_answers_costs_the_render_one_bounded_wait(self):
        self.standin.reset("stall")
        session = self.start(args=["--times"])
        out = session.run(ALL_ON, "scene " + SCENE, "render 1 20")
        calls, longest, completion = self.render_times(out)
        self.assertEqual(calls, 42)
        self.assertLess(longest, 0.1)
        self.assertLess(completion, 16)
        # The first message is still stalled; the 40 after it wait behind it.
        out = session.run("unload", "load", "create pingwell")
        self.assertLess(self.unload_seconds(out), 11)
        self.assertEqual(session.new_errors(),
                         [PREFIX + "41 messages not sent: the host closed"])
        self.assertEqual(len(self.standin.requests()), 1)
        self.finish(session)


class Load(OwnServers):
    POSTS = 10000
    FIRST = 1000
    CHUNK = 200

    def renders(self, first, last):
        return ["render %d %d" % (a, min(a + self.CHUNK - 1, last))
                for a in range(first, last + 1, self.CHUNK)]

    def test_many_posts_arrive_in_order_over_one_connection_in_constant_memory(self):
        server = self.server("127.0.0.21", "good")
        with slack_com_at(self.work, "127.0.0.21"):
            session = self.start()
            session.run('options pingwell ok token=%s name="%s" channel="%s" render=0 start=1 '
                        'done=0' % (TOKEN, NAME, CHANNEL), "scene " + SCENE)
            # Renders of CHUNK frames, each completion waiting for its
            # messages: a render that queued more than 256 at once would
            # have its oldest frame messages dropped.
            started = time.monotonic()
            session.run(*self.renders(1, self.FIRST))
            first_took = time.monotonic() - started
            after_first = session.vm_hwm_kib()
            session.run(*self.renders(self.FIRST + 1, self.POSTS), timeout=1800)
            took = time.monotonic() - started
            after_all = session.vm_hwm_kib()
            self.assertEqual(session.new_errors(), [])
            self.finish(session)
        requests = server.standin.requests()
        self.assertEqual(len(requests), self.POSTS)
        for frame, r in enumerate(requests, 1):
            if param(r, "text") != "%s\nFrame Started: %d" % (SCENE, frame):
                self.fail("request %d carries %r" % (frame, param(r, "text")))
        # One TLS handshake for all of them.
        with open(os.path.join(server.state, "connections")) as f:
            self.assertEqual(f.read().strip(), "1")
        print("\nload: %d posts in %.1f s (the first %d in %.1f s); peak RSS %d KiB after %d "
              "posts, %d KiB after %d" % (self.POSTS, took, self.FIRST, first_took, after_first,
                                           self.FIRST, after_all, self.POSTS), file=sys.stderr)
        # Nine times the posts, next to no more memory: a leak of even 64
        # bytes a post would show as 560 KiB.
        self.assertLess(after_all - after_first, 512)


class TestMessages(OwnServers):
    """The options panel's "Send Test Message": one post with the texts the
    panel shows at that moment, and the outcome in the host's message box."""

    OLD = ("%s\nOld Bot\n#old\n" % TOKEN).encode()
    NEW_TOKEN = "xoxb-typed-in-the-panel-77"

    def settings_file(self, data):
        os.makedirs(self.settings, exist_ok=True)
        path = os.path.join(self.settings, "slacktoken.txt")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def click_test(self, session, words):
        """Clicks the button with the panel showing `words`, then Cancel;
        what the message box showed."""
        return session.run("options pingwell cancel %s test" % words).splitlines()

    def test_good_test_message_goes_out_with_the_panel_texts_and_changes_nothing(self):
        path = self.settings_file(self.OLD)
        session = self.start()
        shown = self.click_test(session, 'token=%s name="Test Bot" channel=#tests' % self.NEW_TOKEN)
        self.assertEqual(shown, ["message: info Test message sent to #tests"])
        self.assertEqual(session.new_errors(), [PREFIX + "Test message sent to #tests"])
        self.expect_posted(self.standin, ["voro2 pingwell test message\n(unsaved scene)"],
                           name="Test Bot", channel="#tests", token=self.NEW_TOKEN)
        # Cancel after the test: the instance and the file are as they were.
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.OLD)
        self.standin.reset("ok")
        session.run("scene " + SCENE, "event pingwell 274")
        self.expect_posted(self.standin, [COMPLETED], name="Old Bot", channel="#old")
        # The scene's name once it has one.
        self.standin.reset("ok")
        self.click_test(session, "")
        self.expect_posted(self.standin, ["voro2 pingwell test message\n" + SCENE],
                           name="Old Bot", channel="#old")
        self.finish(session)

    def test_every_failure_is_shown_with_its_reason_and_never_the_token(self):
        # case, stand-in mode, address of slack.com, panel words, what the
        # message box shows after "message: error Test message not sent: ",
        # requests the stand-in receives
        table = [
            ("rejected token", "error=invalid_auth", None, "", "invalid_auth", 1),
            ("bot not in the channel", "error=not_in_channel", None, "", "not_in_channel", 1),
            ("refused connection", "ok", "127.0.0.11", "",
             "could not connect to the service", 0),
            ("empty channel", "ok", None, "channel=", "the Channel field is empty", 0),
            ("empty name", "ok", None, "name=", "the Name field is empty", 0),
            ("empty token", "ok", None, "token=", "the Token field is empty", 0),
            ("reply that is no JSON", "html503", None, "", "could not be read", 1),
            # A token pasted into the channel field is not shown back.
            ("token as channel", "error=channel_not_found", None, "channel=" + TOKEN,
             "channel_not_found", 1),
        ]
        for case, mode, address, words, reason, received in table:
            with self.subTest(case=case):
                self.settings_file(self.OLD)
                self.standin.reset(mode)
                with contextlib.ExitStack() as stack:
                    if address:
                        stack.enter_context(slack_com_at(self.work, address))
                    session = self.start()
                    shown = self.click_test(session, words)
                self.assertEqual(len(shown), 1, shown)
                self.assertTrue(shown[0].startswith("message: error Test message not sent: "),
                                shown)
                self.assertIn(reason, shown[0])
                self.assertNotIn(TOKEN, shown[0])
                errors = session.new_errors()
                self.assertIn(PREFIX + shown[0][len("message: "):], errors)
                self.assertEqual(len(self.standin.requests()), received)
                self.finish(session)

    def test_test_message_goes_out_while_frame_messages_pause_and_ends_the_pause(self):
        self.settings_file(self.OLD)
        with slack_com_at(self.work, "127.0.0.11"):
            session = self.start()
            session.run(ALL_ON, "scene " + SCENE, "event pingwell 265", "event pingwell 272")
            self.expect_lines(session.wait_errors(2), 1, "Couldn't connect to server", 1)
            # The service is back where it was; frame messages still pause,
            # the test message goes out all the same.
            healthy = self.server("127.0.0.11", "good").standin
            self.assertEqual(self.click_test(session, ""),
                             ["message: info Test message sent to " + CHANNEL])
            self.assertEqual(session.new_errors(), [PREFIX + "Test message sent to " + CHANNEL])
            healthy.reset("ok")
            session.run("frame 3", "event pingwell 265")
            self.wait_requests(healthy, 1)
            self.assertEqual(session.new_errors(), [])
            self.expect_posted(healthy, [SCENE + "\nFrame Started: 3"])
            self.finish(session)


def main():
    global HOST, MODULE, STANDIN_PY
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--host", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--standin", required=True)
    args, rest = parser.parse_known_args()
    # Absolute: pingwell-host runs in a directory of the test's own.
    HOST, MODULE, STANDIN_PY = (os.path.abspath(p) for p in (args.host, args.module,
                                                              args.standin))
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
