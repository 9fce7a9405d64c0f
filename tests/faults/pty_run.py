#!/usr/bin/env python3
"""Runs a program on a new pseudo-terminal, keeps every byte it writes, and
optionally sends it a signal once a mark file appears; then says how it
ended and whether the terminal's modes are as they were before it started.

  pty_run.py OUT [--mark FILE --signal N] [--fsize BYTES] [--env NAME=VALUE]...
             -- PROGRAM ARGS...

--fsize puts a file-size limit on the program alone.

Prints "rc=<exit code, 128 + signal when killed> modes=same|changed".
"""
import fcntl
import os
import resource
import select
import signal
import sys
import termios
import time


def main():
    args = sys.argv[1:]
    out_path = args.pop(0)
    mark, sig, fsize, extra = None, None, None, {}
    while args and args[0] != "--":
        opt = args.pop(0)
        if opt == "--mark":
            mark = args.pop(0)
        elif opt == "--signal":
            sig = int(args.pop(0))
        elif opt == "--fsize":
            fsize = int(args.pop(0))
        elif opt == "--env":
            name, _, value = args.pop(0).partition("=")
            extra[name] = value
        else:
            sys.exit("unknown option " + opt)
    args.pop(0)

    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    env = dict(os.environ)
    env.update(extra)
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(master)
        if slave > 2:
            os.close(slave)
        if fsize is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
        os.execve(args[0], args, env)

    out = bytearray()
    sent = sig is None
    deadline = time.monotonic() + 20
    status = None
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.02)
        if ready:
            try:
                out += os.read(master, 65536)
            except OSError:
                pass
        if not sent and mark and os.path.exists(mark):
            os.kill(pid, sig)
            sent = True
        done, st = os.waitpid(pid, os.WNOHANG)
        if done:
            status = st
            break
    if status is None:
        os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
    # What is still buffered in the terminal.
    while select.select([master], [], [], 0.05)[0]:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    after = termios.tcgetattr(slave)
    with open(out_path, "wb") as f:
        f.write(out)
    rc = os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)
    print("rc=%d modes=%s" % (rc, "same" if before == after else "changed"))


main()
