#!/usr/bin/env python3
"""The render of figure 7 for real: pingwell-host with the module, both frame
messages on, frames 30 s apart, against a dead service, on a clock that runs
RATE times as fast (libfaketime, Debian package faketime), so that a
ten-hour render takes ten minutes at the default 60. It checks figure 7's
model against the real module, libcurl and server: the tries it makes and
the time they hold the render thread, in seconds of the host's clock.

    tools/sandbox --silent-listener -- bench/fast_clock_render.py HOST MODULE   (unreachable)
    tools/sandbox -- bench/fast_clock_render.py HOST MODULE                     (stalled)
        [--rate 60] [--hours 10]

Prints one JSON object. A try's time is read between the host's commands, so
it includes the pipe's round trip and the fast clock's coarser waits: a few
tenths of a second of the host's clock a try more than the model's.
"""

import argparse
import glob
import json
import os
import select
import subprocess
import sys
import tempfile
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("module")
    parser.add_argument("--rate", type=int, default=60)
    parser.add_argument("--hours", type=float, default=10)
    args = parser.parse_args()
    args.host, args.module = os.path.abspath(args.host), os.path.abspath(args.module)
    listener = os.environ.get("PINGWELL_SANDBOX_LISTENER")
    if listener == "silent":
        case = "unreachable"
    elif listener == "standin":
        case = "stalled"
        with open(os.path.join(os.environ["PINGWELL_STANDIN_DIR"], "mode"), "w") as f:
            f.write("stall\n")
    else:
        sys.exit("fast_clock_render.py: run me through tools/sandbox")
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1"))
    if not found:
        sys.exit("fast_clock_render.py: libfaketime is missing (apt-get install faketime)")
    env = dict(os.environ, LD_PRELOAD=found[0], FAKETIME="+0 x%d" % args.rate)
    env.pop("FAKETIME_DONT_FAKE_MONOTONIC", None)

    work = tempfile.mkdtemp(prefix="fast-clock-")
    err_path = os.path.join(work, "stderr")
    with open(err_path, "wb") as err:
        host = subprocess.Popen([args.host, "--module", args.module, "--settings",
                                 os.path.join(work, "Settings"), "-"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=err, cwd=work, env=env)
    out = b""

    def run(*lines):
        nonlocal out
        host.stdin.write(("".join(l + "\n" for l in lines) + "describe r\n").encode())
        host.stdin.flush()
        while b"voro2 pingwell\n" not in out:
            ready, _, _ = select.select([host.stdout], [], [], 300)
            if not ready or host.poll() is not None:
                sys.exit("fast_clock_render.py: pingwell-host stopped answering")
            out += os.read(host.stdout.fileno(), 65536)
        out = out.partition(b"voro2 pingwell\n")[2]

    seen = 0

    def new_lines():
        nonlocal seen
        with open(err_path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        fresh, seen = text[seen:], len(text)
        return fresh.splitlines()

    run("create r", 'options r ok token=xoxb-fast-clock-1 name="Render Bot" channel="#renders" '
        'render=1 start=1 done=1', "scene shot.lws")
    new_lines()
    frames = int(args.hours * 3600 / 30)
    period = 30.0 / args.rate
    tries = []  # (message, seconds of the host's clock)

    def message(*lines, what):
        started = time.monotonic()
        run(*lines)
        took = (time.monotonic() - started) * args.rate
        lines = new_lines()
        if any("error curl_easy_perform() failed" in l for l in lines):
            tries.append((what, took))

    for frame in range(1, frames + 1):
        message("frame %d" % frame, "event r 265", what="frame %d started" % frame)
        time.sleep(period)
        message("event r 272", what="frame %d rendered" % frame)
    message("event r 274", what="render completed")
    host.stdin.close()
    host.wait(60)
    lost = sum(t for _, t in tries)
    print(json.dumps({"case": case, "rate": args.rate, "frames": frames, "tries": len(tries),
                      "lost_seconds": round(lost, 1),
                      "share_percent": round(100 * lost / (frames * 30 + lost), 3),
                      "tried": [(w, round(t, 2)) for w, t in tries]}, indent=1))


if __name__ == "__main__":
    main()
