#!/usr/bin/python3
"""The program as a serial terminal, in a real window under Xvfb, with a
pseudo-terminal pair standing in for the serial port: the line settings it
leaves on the device, bytes from the port read back off the screen, keys typed
on the window read back from the port, and the unconnected state."""
import os
import select
import termios
import time

from lib import e2e
from lib import tavro_x11 as tx

R = e2e.Checker()
BANNER = "TAVRO TERMINAL V1.74"


def read_port(fd, want, timeout=5.0, settle=0.5):
    """Bytes from the master until `want` bytes arrived (then a little longer,
    to catch any extra byte) or the time is up."""
    got = b""
    deadline = time.time() + timeout
    while True:
        left = deadline - time.time()
        if len(got) >= want:
            left = min(left, settle)
        if left <= 0:
            return got
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            if len(got) >= want:
                return got
            continue
        got += os.read(fd, 256)


def wait_raw(fd, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not termios.tcgetattr(fd)[3] & termios.ICANON:
            return termios.tcgetattr(fd)
        time.sleep(0.05)
    return None


def check_banner(sc, what):
    R.equal(sc.row(0), BANNER, what + ": banner in row 0")
    R.equal(sc.row(1), "-" * 47, what + ": 47 dashes in row 1")


def close_and_exit(t, what, how="wm"):
    R.check(t.close(how), what + ": close request sent")
    rc = t.wait_exit(10)
    R.equal(rc, 0, what + ": exit status after the window is closed")
    t.kill()


def test_connected(s):
    master, slave = os.openpty()
    pts = os.ttyname(slave)
    # A name like the long /dev/serial/by-id/ ones, far beyond 32 characters.
    d = s.workdir("by-id")
    link = os.path.join(d, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")
    os.symlink(pts, link)
    t = s.start([link], d)
    R.check(t.window() is not None, "serial terminal window appears")
    attrs = wait_raw(slave)
    if R.check(attrs is not None, "the port is put into raw mode"):
        iflag, oflag, cflag, lflag, ispeed, ospeed, cc = attrs
        R.equal((ispeed, ospeed), (termios.B38400, termios.B38400), "38400 baud in and out")
        R.equal(cflag & termios.CSIZE, termios.CS8, "8 data bits")
        R.equal(cflag & (termios.PARENB | termios.CSTOPB | termios.CRTSCTS), 0,
                "no parity, 1 stop bit, no hardware flow control")
        R.equal(cflag & (termios.CREAD | termios.CLOCAL), termios.CREAD | termios.CLOCAL,
                "receiver on, modem lines ignored")
        R.equal(iflag & (termios.IXON | termios.IXOFF | termios.ICRNL), 0, "no software flow control")
        R.equal(oflag & termios.OPOST, 0, "no output processing")
        R.equal(lflag & (termios.ICANON | termios.ECHO | termios.ISIG), 0, "no line editing, echo, signals")
        R.equal((cc[termios.VMIN], cc[termios.VTIME]), (0, 0), "reads return at once")

    connect = "CONNECT TO %s ... CONFIGURED" % link
    sc = t.wait_screen(lambda sc: sc.row(2, 2) == connect)
    check_banner(sc, "connected")
    R.equal(sc.row(2, 2), connect, "connect message with the whole path")
    R.check(t.stdout().startswith(b"WINX=640\nWINY=480\nARGC=2\n"), "start-up lines on standard output",
            t.stdout()[:40])

    # From the port: text, cursor addressing, reverse video, erase to end of
    # line, and a byte with bit 7 set (shown as its 7-bit character).
    os.write(master, b"\033Y(%Hello, port" b"\033Y* reverse:\033pON\033q"
                     b"\033Y, erase:XXXXXXXX\033D\033D\033D\033K" b"\033Y. high:\xc1\xc2")
    want = {8: "     Hello, port", 10: "reverse:ON", 12: "erase:XXXXX", 14: "high:AB"}
    sc = t.wait_screen(lambda sc: all(sc.row(r) == v for r, v in want.items()))
    for r, v in want.items():
        R.equal(sc.row(r), v, "row %d from the port" % r)
    R.check(sc.inverse(10, 8) and sc.inverse(10, 9) and not sc.inverse(10, 7), "ESC p shows inverse cells")
    R.check(sc.inverse(14, 7), "cursor shown after the last character")

    # Keys on the window: their bytes, in order, on the port; Ctrl+Space makes
    # a zero byte, which is never sent.
    t.key("F1")
    t.type("ab")
    t.key("shift+a", "ctrl+space", "Return", "Up", "z")
    want = b"\033OPabA\n\033Ay"
    got = read_port(master, len(want))
    R.equal(got, want, "typed keys reach the port as bytes, no zero byte")

    close_and_exit(t, "connected")
    os.close(master)
    os.close(slave)


def test_unconnected(s):
    """A missing port and a plain file given by --serial: nothing to configure; the file must
    not receive the typed keys."""
    d = s.workdir("unconnected")
    plain = os.path.join(d, "not-a-tty")
    open(plain, "wb").close()
    # A regular file named alone is a disk image: the plain file is named as
    # the port by --serial.
    for what, port, args in (("missing port", os.path.join(d, "ttyUSB9"), []),
                             ("plain file", plain, ["--serial"])):
        t = s.start(args + [port], d)
        R.check(t.window() is not None, what + ": window appears")
        failed = "CONNECT TO %s ... CONFIG FAILED!" % port
        sc = t.wait_screen(lambda sc: sc.row(2, 2) == failed)
        check_banner(sc, what)
        R.equal(sc.row(2, 2), failed, what + ": connect and failure messages")
        t.type("hello")
        t.key("Return")
        time.sleep(0.5)
        if port == plain:
            R.equal(os.path.getsize(plain), 0, what + ": typed keys are not written to it")
        R.check(t.proc.poll() is None, what + ": still running until closed")
        close_and_exit(t, what)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_port_gone_and_back(s):
    """The far end of the pseudo-terminal closed, as a USB adapter unplugged:
    said once in the window and on standard error, next to no processor
    while gone; the path named again (a new pseudo-terminal behind the same
    link) is taken up within a second or so."""
    d = s.workdir("gone")
    master, slave = os.openpty()
    link = os.path.join(d, "ttyUSB0")
    os.symlink(os.ttyname(slave), link)
    t = s.start([link], d)
    R.check(t.window() is not None, "gone: window appears")
    connect = "CONNECT TO %s ... CONFIGURED" % link
    t.wait_screen(lambda sc: sc.row(2, 2) == connect)
    os.write(master, b"before\r\n")
    time.sleep(0.3)
    os.close(master)
    sc = t.wait_screen(lambda sc: "PORT LOST!" in sc.text())
    R.check("PORT LOST!" in sc.text() and "before" in sc.text(), "gone: said in the window, after what came before",
            sc.text())
    time.sleep(1.0)
    used0 = cpu_seconds(t.proc.pid)
    time.sleep(2.0)
    used = cpu_seconds(t.proc.pid) - used0
    R.check(used < 0.2, "gone: next to no processor while the port is gone", "%.2f s in 2 s" % used)
    R.equal(t.stderr().count(b"has gone"), 1, "gone: said once on standard error")
    R.equal(t.screen().text().count("PORT LOST!"), 1, "gone: said once in the window")
    os.close(slave)
    # The adapter plugged in again: the same path, a new line behind it.
    master2, slave2 = os.openpty()
    os.unlink(link)
    os.symlink(os.ttyname(slave2), link)
    sc = t.wait_screen(lambda sc: "PORT BACK, CONFIGURED" in sc.text(), timeout=5)
    R.check("PORT BACK, CONFIGURED" in sc.text(), "gone: the port back is said", sc.text())
    os.write(master2, b"after\r\n")
    sc = t.wait_screen(lambda sc: "after" in sc.text())
    R.check("after" in sc.text(), "gone: what the port sends again is shown")
    t.key("a")
    R.equal(read_port(master2, 1), b"a", "gone: keys reach the port again")
    R.check(b"is back" in t.stderr(), "gone: the port back is said on standard error", t.stderr())
    close_and_exit(t, "gone")
    os.close(master2)
    os.close(slave2)


def test_long_argument(s):
    d = s.workdir("long")
    port = "/tmp/" + "n" * 400
    t = s.start([port], d)
    R.check(t.window() is not None, "long argument: window appears")
    sc = t.wait_screen(lambda sc: sc.row(2).startswith("CONNECT TO /tmp/nnn"))
    check_banner(sc, "long argument")
    R.check(sc.row(2) == ("CONNECT TO " + port)[:53], "long argument: the path is shown", sc.row(2))
    time.sleep(1)
    R.check(t.proc.poll() is None, "long argument: no crash")
    close_and_exit(t, "long argument", how="message")


if __name__ == "__main__":
    e2e.main(R, setup=tx.ensure_packages, context=lambda: tx.Session(window_manager=True))
