#!/usr/bin/env python3
"""The install and the Debian package, each run from where it lands: the
install of this build into a temporary DESTDIR under /usr/local (what `make
install` does), its uninstall, and the .deb that `make deb` builds unpacked
into a temporary root. From each: `tavro --version`, the installed monitor
image booted headless, a run with no image anywhere saying where that image
is, and every manual page there."""
import glob
import os
import signal
import shutil
import subprocess
import tempfile
import time

from lib import e2e

C = e2e.Checker()
PROGRAMS = ["tavro", "tavro-as", "tavro-dis", "tavro-disk"]
PAGES = [p + ".1" for p in PROGRAMS]


def boots_monitor(tavro, image, d):
    """The installed tavro on `image`, headless, until the monitor's prompt."""
    run = e2e.Run(d, args=[image], program=tavro)
    up = run.read_until(lambda o: b"TAVRO MONITOR" in o and o.rstrip().endswith(b">"), timeout=20)
    rc = run.stop()
    return up and rc == 0, run.out, run.err


def check_tree(what, prefix, d):
    """Programs, pages, image and documents under prefix, and the programs run."""
    bindir, share = os.path.join(prefix, "bin"), os.path.join(prefix, "share")
    for p in PROGRAMS:
        exe = os.path.join(bindir, p)
        r = e2e.run([exe, "--version"], d) if os.access(exe, os.X_OK) else None
        C.check(r is not None and r.returncode == 0 and r.stdout.decode().startswith(p + " "),
                what + ": %s --version runs from there" % p, r.stdout.decode() + r.stderr.decode() if r else exe)
    for page in PAGES:
        path = os.path.join(share, "man", "man1", page)
        r = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", path], capture_output=True, text=True) \
            if os.path.exists(path) else None
        C.check(r is not None and r.returncode == 0 and r.stdout == "", what + ": manual page " + page,
                r.stdout + r.stderr if r else path)
    image = os.path.join(share, "tavro", "monitor.img")
    C.check(os.path.exists(image), what + ": the monitor image at share/tavro/monitor.img")
    C.check(os.path.exists(os.path.join(share, "doc", "tavro", "README.md")) and
            os.path.exists(os.path.join(share, "doc", "tavro", "reference.md")), what + ": the documentation")
    tavro = os.path.join(bindir, "tavro")
    if not os.path.exists(image) or not os.path.exists(tavro):
        return
    # No image here, none named: where the bundled one is and how to boot it.
    p = subprocess.Popen([tavro], cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=e2e.emulator_env())
    time.sleep(1.0)
    p.send_signal(signal.SIGTERM)
    e2e.exit_status(p, 10)
    err = p.stderr.read().decode()
    e2e.kill(p)
    real = os.path.realpath(image)
    C.check(("The bundled monitor image is %s" % real) in err and ("cp %s image.bin && tavro" % real) in err,
            what + ": with no image, where the bundled monitor image is and how to boot it", err)
    # The installed image itself, then a copy as the message says.
    ok, out, err = boots_monitor(tavro, image, d)
    C.check(ok, what + ": the installed monitor image boots headless", repr(out[-200:]) + err.decode())
    shutil.copy(image, os.path.join(d, "image.bin"))
    ok, out, err = boots_monitor(tavro, "image.bin", d)
    C.check(ok, what + ": a copy of it boots", repr(out[-200:]) + err.decode())


def test_destdir(d):
    dest = os.path.join(d, "dest")
    env = dict(os.environ, DESTDIR=dest)
    r = subprocess.run(["cmake", "--install", e2e.BUILD, "--prefix", "/usr/local"], env=env, capture_output=True,
                       text=True, timeout=120)
    C.check(r.returncode == 0, "install into DESTDIR", r.stdout[-500:] + r.stderr)
    work = os.path.join(d, "work")
    os.makedirs(work)
    check_tree("DESTDIR", os.path.join(dest, "usr", "local"), work)
    # The uninstall under the same DESTDIR removes every file the install made.
    r = subprocess.run(["cmake", "--build", e2e.BUILD, "--target", "uninstall"], env=env, capture_output=True,
                       text=True, timeout=120)
    left = [os.path.join(r_, f) for r_, _, fs in os.walk(dest) for f in fs]
    C.check(r.returncode == 0 and left == [], "uninstall under DESTDIR: no file left", r.stderr + " ".join(left[:5]))


def test_deb(d):
    out = os.path.join(d, "pkg")
    os.makedirs(out)
    r = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(e2e.BUILD, "CPackConfig.cmake"),
                        "-D", "CPACK_OUTPUT_FILE_PREFIX=" + out, "-B", os.path.join(d, "cpack")],
                       capture_output=True, text=True, timeout=300, cwd=d)
    debs = glob.glob(os.path.join(out, "tavro_*.deb"))
    if not C.check(r.returncode == 0 and len(debs) == 1, "cpack builds one .deb", r.stdout[-800:] + r.stderr):
        return
    info = subprocess.run(["dpkg-deb", "-f", debs[0], "Package", "Depends"], capture_output=True, text=True).stdout
    C.check("Package: tavro" in info and "libsdl1.2debian" in info and "libx11-6" in info,
            ".deb: package tavro, depending on SDL 1.2 and libX11", info)
    root = os.path.join(d, "root")
    r = subprocess.run(["dpkg-deb", "-x", debs[0], root], capture_output=True, text=True)
    C.check(r.returncode == 0, ".deb unpacked into a temporary root", r.stderr)
    work = os.path.join(d, "work")
    os.makedirs(work)
    check_tree(".deb", os.path.join(root, "usr"), work)


def packages():
    need = [n for n in ("mandoc", "cpack", "dpkg-deb", "dpkg-shlibdeps") if not shutil.which(n)]
    if need:
        subprocess.run(["sh", os.path.join(e2e.SOURCE, "scripts", "install-deps.sh"), "test"], check=True,
                       stdin=subprocess.DEVNULL)


if __name__ == "__main__":
    e2e.main(C, needs=[e2e.built(os.path.join("guest", "image.bin"))], setup=packages, fresh_dir="tavro-install-")
