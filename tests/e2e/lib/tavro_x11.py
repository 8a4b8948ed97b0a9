"""Runs the real tavro binary in a real window under Xvfb and reads its screen.

Xvfb on a free display, optionally openbox, the program in a temporary
directory, its window found by caption, keys through xdotool (XTEST, as a
keyboard would), screenshots with ImageMagick turned into the 24 x 53 cells of
the terminal by matching the program's own font, and a close as a window
manager's close button does it. Everything started here is ended by pid.
"""
import os
import shutil
import subprocess
import tempfile
import time

from .e2e import BUILD, SOURCE, exit_status, kill, start

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert"  # ImageMagick's, whatever else is on PATH

ROWS, COLS = 24, 53
WIDE_COLS = 80  # TAVRO_COLUMNS=80: a 960 x 480 window
# The window's width at scale 1 for each number of columns: the cells' width
# rounded up to whole 32 pixels.
WIDTH_OF = {COLS: 640, WIDE_COLS: 960}
CELL_W, CELL_H = 12, 20
CAPTION = "TAVRO-SDL"


# ---- packages and helper programs -----------------------------------------------

def ensure_packages():
    """Installs the test packages that are missing (the project's own list)."""
    need = ["Xvfb", "xdotool", "import", "openbox", "wmctrl", "g++", "gcc", "pkg-config", "setxkbmap", "xclip"]
    if all(shutil.which(n) for n in need) and os.path.exists(CONVERT) and \
            os.path.exists("/usr/include/X11/Xlib.h") and os.path.isdir("/usr/share/X11/xkb/symbols"):
        return
    subprocess.run(["sh", os.path.join(SOURCE, "scripts", "install-deps.sh"), "test"], check=True,
                   stdin=subprocess.DEVNULL)


def _build(out, cmd):
    """Builds a helper once per build directory; parallel tests may race, so
    each writes its own file and renames it into place."""
    srcs = [a for a in cmd if a.startswith(HERE)]
    deps = srcs + [a for a in cmd if a.endswith(".a")]
    if os.path.exists(out) and all(os.path.getmtime(d) <= os.path.getmtime(out) for d in deps):
        return out
    tmp = "%s.%d" % (out, os.getpid())
    r = subprocess.run(cmd + ["-o", tmp], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("building %s failed:\n%s" % (out, r.stderr))
    os.replace(tmp, out)
    return out


def _sdl_flags(kind):
    return subprocess.run(["pkg-config", kind, "sdl"], capture_output=True, text=True,
                          check=True).stdout.split()


def helper_dir():
    d = os.path.join(BUILD, "e2e-helpers")
    os.makedirs(d, exist_ok=True)
    return d


def wm_delete_tool():
    return _build(os.path.join(helper_dir(), "wm_delete"),
                  ["gcc", "-O2", os.path.join(HERE, "wm_delete.c"), "-lX11"])


def sel_owner_tool():
    """A selection owner that sends its text in pieces (INCR)."""
    return _build(os.path.join(helper_dir(), "sel_owner"),
                  ["gcc", "-O2", os.path.join(HERE, "sel_owner.c"), "-lX11"])


def load_font():
    """The 256 glyphs of the program's font, from the built library."""
    lib = os.path.join(BUILD, "libtavro_terminal.a")
    cmd = ["g++", "-std=c++20", "-I", SOURCE] + _sdl_flags("--cflags") + \
          [os.path.join(HERE, "font_dump.cpp"), lib] + _sdl_flags("--libs")
    try:
        exe = _build(os.path.join(helper_dir(), "font_dump"), cmd)
    except RuntimeError:  # a sanitizer build of the library
        exe = _build(os.path.join(helper_dir(), "font_dump"),
                     cmd + ["-fsanitize=address,undefined"])
    out = subprocess.run([exe], capture_output=True, text=True, check=True).stdout
    return [bytes(int(x, 16) for x in line.split()) for line in out.splitlines()]


class Font:
    """Pixel patterns to glyph numbers. Some glyphs look alike (0 and 32 are
    both blank); the printable character is the one reported."""

    def __init__(self, glyphs):
        self.glyphs = glyphs
        self.by_pattern = {}
        prefer = list(range(32, 127)) + list(range(160, 255)) + list(range(0, 32)) + \
            list(range(127, 160)) + [255]
        for g in reversed(prefer):
            self.by_pattern[tuple(b & 0xFC for b in glyphs[g])] = g


# ---- screenshots -------------------------------------------------------------------

def read_ppm(data):
    """(width, height, rgb bytes) of a binary PPM."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit P6 image")
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + 3 * w * h]


class Screen:
    """A screenshot read back as glyph numbers; -1 where no glyph matches.
    A window of N times 640 x 480 (53 columns) or 960 x 480 (80 columns)
    draws each pixel as N x N: the scale and the width are taken from the
    size."""

    def __init__(self, font, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb
        self.scale, self.cols = 0, COLS
        n = height // 480 if height % 480 == 0 else 0
        for cols, w in WIDTH_OF.items():
            if n and width == w * n:
                self.scale, self.cols = n, cols
        self.font = font
        self._rows = [None] * ROWS  # read when first asked for

    def cells(self, r):
        """Row r's glyph numbers."""
        if self._rows[r] is None:
            self._rows[r] = [self._cell(self.font, r, c) for c in range(self.cols)]
        return self._rows[r]

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    @staticmethod
    def _lit(p):
        r, g, b = p
        if g >= 160 and r < 90 and b < 90:
            return 1
        if r < 60 and g < 60 and b < 60:
            return 0
        return None

    def _cell(self, font, row, col):
        n = self.scale
        if not n:
            return -1
        side = 2 * n  # one glyph pixel: 2 x 2 window pixels at scale 1
        pattern = []
        for i in range(10):
            byte = 0
            for j in range(6):
                lit = self._block(n * (col * CELL_W + 2 * j), n * (row * CELL_H + 2 * i), side)
                if lit is None:
                    return -1
                byte |= lit << (7 - j)
            pattern.append(byte)
        return font.by_pattern.get(tuple(pattern), -1)

    def _block(self, x, y, side):
        """1 or 0 when every pixel of the side x side block at (x, y) is lit
        or dark, else None. A block of one colour throughout (the usual case)
        is compared row by row as bytes: a large window reads back in a
        fraction of the time, which keeps a screenshot's reading well inside
        the waits on a busy machine."""
        i, stride = 3 * (y * self.width + x), 3 * self.width
        first = self.rgb[i:i + 3]
        run = first * side
        if all(self.rgb[i + k * stride:i + k * stride + 3 * side] == run for k in range(side)):
            return self._lit(tuple(first))
        block = {self._lit(self.pixel(x + dx, y + dy)) for dx in range(side) for dy in range(side)}
        return block.pop() if len(block) == 1 else None

    def row(self, r, n=1):
        """Rows r .. r + n - 1 as one line of text (wrapped text reads as sent),
        inverse cells as their plain character, trailing blanks cut."""
        s = ""
        for rr in range(r, r + n):
            for g in self.cells(rr):
                c = g & 0x7F
                s += "?" if g < 0 else " " if c == 0 else chr(c) if c >= 32 else "?"
        return s.rstrip(" ")

    def inverse(self, r, c):
        return self.cells(r)[c] >= 128

    def text(self):
        return "\n".join(self.row(r) for r in range(ROWS))


# ---- a guest -------------------------------------------------------------------------

# Sector 0, loaded to address 0 by the bootstrap and started there. It first
# writes itself to sector 1 (the write stays in the disk cache until the
# cache is written back), then echoes the console: codes below 040 are shown
# as "^" and the code + 0100, so Ctrl+C shows "^C" and ESC "^[".
ECHO_GUEST = [
    0o012700, 0o177412,  # 000  MOV #177412,R0      RKDA
    0o012710, 0o000001,  # 004  MOV #1,(R0)         sector 1
    0o005040,            # 010  CLR -(R0)           RKBA = 0
    0o012740, 0o177400,  # 012  MOV #-256.,-(R0)    RKWC: one sector
    0o012740, 0o000003,  # 016  MOV #3,-(R0)        RKCS: write, GO
    0o105710,            # 022  TSTB (R0)           wait for RDY
    0o100376,            # 024  BPL 022
    0o105737, 0o177560,  # 026  loop: TSTB @#177560  receiver DONE?
    0o100375,            # 032  BPL loop
    0o113700, 0o177562,  # 034  MOVB @#177562,R0
    0o120027, 0o000040,  # 040  CMPB R0,#40
    0o103010,            # 044  BHIS show
    0o105737, 0o177564,  # 046  ctl: TSTB @#177564  transmitter READY?
    0o100375,            # 052  BPL ctl
    0o112737, 0o000136, 0o177566,  # 054  MOVB #'^,@#177566
    0o152700, 0o000100,  # 062  BISB #100,R0
    0o105737, 0o177564,  # 066  show: TSTB @#177564
    0o100375,            # 072  BPL show
    0o110037, 0o177566,  # 074  MOVB R0,@#177566
    0o000752,            # 100  BR loop
]


def banner_shown(sc):
    return sc.row(0) == "TAVRO V1.74" and sc.row(1) == "-" * 38


# ---- the X session and the program ----------------------------------------------

def start_xvfb(stderr=subprocess.DEVNULL, timeout=15, screen="2600x2000x24"):
    """Xvfb on a display it picks itself: (process, ":N"), display None if it
    did not say which within `timeout` seconds. Its screen by default holds
    the window at every scale."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-noreset", "-nolisten", "tcp",
                             "-screen", "0", screen], pass_fds=(w,),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
    os.close(w)
    number = b""
    deadline = time.time() + timeout
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    return xvfb, (":" + number.decode().strip() if number.strip() else None)


def grab(win, png, env):
    """A screenshot of window `win` (saved as `png`) as (width, height, rgb bytes), or None."""
    r = subprocess.run(["import", "-window", win, png], env=env, capture_output=True, timeout=20)
    if r.returncode != 0:
        return None
    ppm = subprocess.run([CONVERT, png, "ppm:-"], capture_output=True, timeout=20).stdout
    try:
        return read_ppm(ppm)
    except (ValueError, IndexError):
        return None


class Session:
    """Xvfb (and optionally openbox) for one test script; a context manager."""

    def __init__(self, window_manager=True, screen="2600x2000x24"):
        self.screen = screen
        self.tmp = tempfile.mkdtemp(prefix="tavro-e2e-")
        self.pids = []
        self.procs = []
        self.window_manager = window_manager
        self.font = Font(load_font())
        self.wm_delete = wm_delete_tool()

    def __enter__(self):
        xvfb, display = start_xvfb(open(os.path.join(self.tmp, "xvfb.log"), "w"), screen=self.screen)
        self.procs.append(xvfb)
        if display is None:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        self.env.pop("SDL_VIDEODRIVER", None)
        # Under a sanitizer build, libX11 and SDL's own allocations that live
        # until exit are not the program's leaks.
        supp = os.path.join(self.tmp, "lsan.supp")
        with open(supp, "w") as f:
            f.write("leak:libX11.so\nleak:libSDL-1.2.so\nleak:libxcb.so\n")
        self.env.setdefault("LSAN_OPTIONS", "suppressions=" + supp)
        if self.window_manager:
            self.procs.append(subprocess.Popen(["openbox"], env=self.env, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            deadline = time.time() + 10
            while self.x(["wmctrl", "-m"]).returncode != 0:
                if time.time() > deadline:
                    raise RuntimeError("openbox did not start")
                time.sleep(0.1)
        return self

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            kill(p)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def x(self, cmd, **kw):
        return subprocess.run(cmd, env=self.env, capture_output=True, text=True, **kw)

    def workdir(self, name):
        d = os.path.join(self.tmp, name)
        os.makedirs(d)
        return d

    def layout(self, name):
        """The X server's keyboard layout (us, de, fr ...); True when it took."""
        self.x(["setxkbmap", name])
        return "layout:     %s\n" % name in self.x(["setxkbmap", "-query"]).stdout

    def start(self, args, cwd, env=None):
        """The program with `args` in `cwd`: standard input is /dev/null,
        standard output and error go to files there; `env` adds to the
        session's environment (a value of None removes the variable)."""
        p = Tavro(self, args, cwd, env)
        self.procs.append(p.proc)
        return p


class Tavro:
    def __init__(self, session, args, cwd, env=None):
        self.s = session
        self.cwd = cwd
        self.stdout_path = os.path.join(cwd, "stdout.txt")
        self.stderr_path = os.path.join(cwd, "stderr.txt")
        self.env = dict(session.env)
        for k, v in (env or {}).items():
            if v is None:
                self.env.pop(k, None)
            else:
                self.env[k] = v
        self.proc = start(cwd, args, stdout=open(self.stdout_path, "wb"),
                          stderr=open(self.stderr_path, "wb"), env=self.env)
        self.win = None
        self.last_png = os.path.join(cwd, "last.png")

    def window(self, timeout=30):
        """The window id, found by its caption; focused for the keys. The
        wait ends as soon as the window is there: a loaded machine may take
        many seconds to start the program."""
        deadline = time.time() + timeout
        while time.time() < deadline and self.proc.poll() is None:
            r = self.s.x(["xdotool", "search", "--name", "^%s$" % CAPTION])
            ids = r.stdout.split()
            if ids:
                self.win = ids[0]
                if self.s.window_manager:
                    self.s.x(["xdotool", "windowactivate", "--sync", self.win], timeout=10)
                self.s.x(["xdotool", "windowfocus", "--sync", self.win], timeout=10)
                return self.win
            time.sleep(0.1)
        return None

    def key(self, *names):
        self.s.x(["xdotool", "key", "--delay", "40"] + list(names), timeout=30)

    def type(self, text):
        self.s.x(["xdotool", "type", "--delay", "40", text], timeout=30)

    def screen(self, png=None):
        """A screenshot of the window, read back into cells."""
        shot = grab(self.win, png or self.last_png, self.s.env)
        return Screen(self.s.font, *shot) if shot else None

    def wait_screen(self, predicate, timeout=10):
        """Screenshots until predicate(screen) holds; the last screen either way."""
        deadline = time.time() + timeout
        while True:
            sc = self.screen()
            if sc is not None and predicate(sc):
                return sc
            if time.time() > deadline or self.proc.poll() is not None:
                return sc
            time.sleep(0.2)

    def close(self, how="wm"):
        """The close button: "wm" asks the window manager (wmctrl -c),
        "message" sends the WM_DELETE_WINDOW message a window manager would."""
        if how == "wm" and self.s.window_manager:
            # By id where it is known: another window of the same caption (a
            # run a failed check left behind) must not take the close.
            target = ["-i", "-c", self.win] if self.win else ["-c", CAPTION]
            return self.s.x(["wmctrl"] + target).returncode == 0
        return self.s.x([self.s.wm_delete, self.win]).returncode == 0

    def wait_exit(self, timeout=10):
        """The exit status, or None if it is still running after `timeout`."""
        return exit_status(self.proc, timeout)

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()

    def kill(self):
        kill(self.proc)
