#!/usr/bin/python3
"""The machine console with a real window under Xvfb: while the guest is
stopped the window still shows its screen, keys typed into it are dropped
(the guest sees nothing), go lets the guest take keys again, and the close
button ends the run in order (disk written back, socket removed) even while
the guest is stopped."""
import os
import socket
import time

from lib import e2e
from lib import tavro_x11 as tx

R = e2e.Checker()
PROMPT = b"tavro> "


class Client:
    def __init__(self, path):
        end = time.monotonic() + 30
        while not os.path.exists(path) and time.monotonic() < end:
            time.sleep(0.05)
        self.s = socket.socket(socket.AF_UNIX)
        self.s.connect(path)
        self.s.settimeout(20)
        self.buf = b""
        self.reply()

    def reply(self):
        while PROMPT not in self.buf:
            chunk = self.s.recv(65536)
            if not chunk:
                raise EOFError(self.buf)
            self.buf += chunk
        i = self.buf.index(PROMPT)
        text, self.buf = self.buf[:i], self.buf[i + len(PROMPT):]
        return text.decode("latin-1")

    def cmd(self, line):
        self.s.sendall(line.encode() + b"\n")
        return self.reply()


def test_window_while_stopped(s):
    d = s.workdir("console")
    image = os.path.join(d, "image.bin")
    e2e.write_image(image, e2e.le_words(tx.ECHO_GUEST), 2)
    sock = os.path.join(d, "c.sock")
    t = s.start([], d, {"TAVRO_CONSOLE": sock})
    R.check(t.window() is not None, "window appears")
    R.check(tx.banner_shown(t.wait_screen(tx.banner_shown)), "banner shown")
    c = Client(sock)
    t.key("a")
    R.equal(t.wait_screen(lambda sc: sc.row(2) == "a").row(2), "a", "running: a key echoed")
    R.check(c.cmd("stop").startswith("stopped at pc"), "stop")
    t.key("b", "c")
    time.sleep(1.0)
    sc = t.screen()
    R.check(sc is not None and tx.banner_shown(sc) and sc.row(2) == "a",
            "stopped: the window still shows the screen, the keys not taken", sc and sc.row(2))
    c.cmd("go")
    t.key("d")
    R.equal(t.wait_screen(lambda sc: sc.row(2) == "ad").row(2), "ad",
            "go: the next key is the guest's; the ones typed while stopped were dropped")
    c.cmd("stop")
    R.check(t.close(), "close request while stopped")
    rc = t.wait_exit(10)
    R.equal(rc, 0, "the close ends the stopped run: status 0")
    R.check(b"Cleanup cache" in t.stdout(), "the disk cache written back")
    R.check(not os.path.exists(sock), "the socket removed")
    t.kill()


if __name__ == "__main__":
    e2e.main(R, setup=tx.ensure_packages, context=tx.Session)
