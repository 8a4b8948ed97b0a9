#!/usr/bin/python3
"""The display going away under a running emulator ends the run as a close of
the window does: the disk's cache written to the image ("Cleanup cache"),
one line on standard error, status 0, and a terminal on standard input gets
its settings back. Each way on an X server of its own: the server killed, the
server reset (SIGHUP), the connection broken (a proxy between the two ended),
the window destroyed by another client, the program's connection killed by
another client (as xkill does). Before each, the bundled monitor is told on
the second line to write a sector, which is in the image within a second
(and stays there through the end)."""
import contextlib
import os
import shutil
import signal
import socket
import subprocess
import termios
import time

from lib import e2e
from lib import tavro_x11 as tx

R = e2e.Checker()
SECTOR = 0o100  # the monitor's numbers are octal


def free_display_port():
    """A display number whose TCP port (6000 + n) is free, for the proxy."""
    for n in range(150, 250):
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", 6000 + n))
                return n
            except OSError:
                continue
    raise RuntimeError("no free port for the proxy")


def wait_for(pred, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if pred():
            return True
        time.sleep(0.1)
    return pred()


def run_way(way, tmp, on_tty=False):
    d = os.path.join(tmp, way)
    os.makedirs(d)
    image = os.path.join(d, "image.bin")
    shutil.copy(e2e.built(os.path.join("guest", "image.bin")), image)
    xvfb, display = tx.start_xvfb(open(os.path.join(d, "xvfb.log"), "w"))
    procs = [xvfb]
    try:
        if display is None:
            return R.check(False, "%s: Xvfb started" % way)
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        env.pop("SDL_VIDEODRIVER", None)
        xenv = dict(env)
        if way == "connection broken":
            n = free_display_port()
            proxy = subprocess.Popen(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % (6000 + n),
                                      "UNIX-CONNECT:/tmp/.X11-unix/X%s" % display[1:]],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
            procs.append(proxy)
            wait_for(lambda: subprocess.run(["xdpyinfo", "-display", "127.0.0.1:%d" % n],
                                            capture_output=True).returncode == 0, 10)
            env["DISPLAY"] = "127.0.0.1:%d" % n
        master = slave = None
        if on_tty:
            master, slave = os.openpty()
            before = termios.tcgetattr(slave)
            stdin = slave
        else:
            stdin = subprocess.PIPE
        out_path, err_path = os.path.join(d, "stdout.txt"), os.path.join(d, "stderr.txt")
        p = subprocess.Popen([e2e.TAVRO], cwd=d, stdin=stdin, stdout=open(out_path, "wb"),
                             stderr=open(err_path, "wb"), env=env)
        procs.append(p)

        def out():
            with open(out_path, "rb") as f:
                return f.read()

        def send(text):
            if on_tty:
                os.write(master, text)
            else:
                p.stdin.write(text)
                p.stdin.flush()

        win = None
        if wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^TAVRO-SDL$"], env=xenv,
                                           capture_output=True, text=True).stdout.strip() != "", 10):
            win = subprocess.run(["xdotool", "search", "--name", "^TAVRO-SDL$"], env=xenv,
                                 capture_output=True, text=True).stdout.split()[0]
        R.check(win is not None, "%s: window appears" % way)
        R.check(wait_for(lambda: b"> " in out(), 15), "%s: the monitor's prompt" % way, out()[-200:])
        words = [0o1000 + len(way), 0o123456, 0o7070 + len(way)]
        send(b"DEPOSIT 1000 %s\rWRITE 0 %o 1000\r" % (" ".join("%o" % w for w in words).encode(), SECTOR))
        R.check(wait_for(lambda: b"OK" in out(), 10), "%s: the monitor wrote the sector" % way, out()[-200:])
        R.check(wait_for(lambda: e2e.read_sector(image, SECTOR)[:6] == e2e.le_words(words), 1.0),
                "%s: the sector is in the image within a second" % way)
        if on_tty:
            R.check(not termios.tcgetattr(slave)[3] & termios.ICANON, "%s: the terminal is raw for the run" % way)

        if way == "server killed":
            xvfb.kill()
        elif way == "server reset":
            xvfb.send_signal(signal.SIGHUP)
        elif way == "connection broken":
            os.killpg(proxy.pid, signal.SIGTERM)
        elif way == "window destroyed":
            subprocess.run(["xdotool", "windowclose", win], env=xenv, capture_output=True, timeout=10)
        elif way == "connection killed":
            subprocess.run(["xdotool", "windowkill", win], env=xenv, capture_output=True, timeout=10)
        rc = e2e.exit_status(p, 10)
        R.equal(rc, 0, "%s: exit status" % way)
        R.check(b"Cleanup cache" in out(), "%s: the cache was written back" % way, out()[-200:])
        R.equal(e2e.read_sector(image, SECTOR)[:6], e2e.le_words(words), "%s: the written sector is in the image" % way)
        with open(err_path, "rb") as f:
            err = f.read()
        R.check(err.count(b"The display has gone away") == 1, "%s: said once on standard error" % way, err)
        if on_tty:
            R.equal(termios.tcgetattr(slave), before, "%s: the terminal's settings restored" % way)
            os.close(master)
            os.close(slave)
    finally:
        for q in reversed(procs):
            if q is not xvfb and q.args[0] == "socat" and q.poll() is None:
                try:
                    os.killpg(q.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            e2e.kill(q)


WAYS = (("server killed", True), ("server reset", False), ("connection broken", False),
        ("window destroyed", True), ("connection killed", False))  # (way, on a terminal)


def test_every_way_of_losing_the_display(tmp):
    for way, on_tty in WAYS:
        try:
            run_way(way, tmp, on_tty)
        except Exception as e:
            R.check(False, way, "exception %r" % e)


def test_serial_terminal(tmp):
    """As a terminal on a serial port (a pseudo-terminal): the server killed
    ends it as a close of the window does."""
    d = os.path.join(tmp, "serial")
    os.makedirs(d)
    xvfb, display = tx.start_xvfb(open(os.path.join(d, "xvfb.log"), "w"))
    master, slave = os.openpty()
    env = dict(os.environ, DISPLAY=display or ":0", SDL_AUDIODRIVER="dummy")
    env.pop("SDL_VIDEODRIVER", None)
    err_path = os.path.join(d, "stderr.txt")
    p = subprocess.Popen([e2e.TAVRO, os.ttyname(slave)], cwd=d, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=open(err_path, "wb"), env=env)
    try:
        R.check(wait_for(lambda: not termios.tcgetattr(slave)[3] & termios.ICANON, 10),
                "serial terminal: the port is configured")
        os.write(master, b"hello from the port\r\n")
        time.sleep(0.5)
        R.check(p.poll() is None, "serial terminal: running")
        xvfb.kill()
        R.equal(e2e.exit_status(p, 10), 0, "serial terminal: exit status after the server is killed")
        with open(err_path, "rb") as f:
            err = f.read()
        R.check(err.count(b"The display has gone away") == 1, "serial terminal: said once on standard error", err)
    finally:
        e2e.kill(p)
        e2e.kill(xvfb)
        os.close(master)
        os.close(slave)


@contextlib.contextmanager
def scratch():
    """A directory of the X helpers' for the runs, empty at the start and gone at the end."""
    tmp = os.path.join(tx.helper_dir(), "display-lost")
    shutil.rmtree(tmp, ignore_errors=True)
    try:
        yield tmp
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    e2e.main(R, setup=tx.ensure_packages, context=scratch)
