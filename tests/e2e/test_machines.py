#!/usr/bin/python3
"""The two machines on the real emulator, headless: a program written for the
tests (data/probe.mac) probes the machine the way a disk operating system's
bootstrap does (memory sized under a trap-4 handler, device registers
touched, output by interrupt after IE is set with READY up, JMP R0) and
reports on the second line. With TAVRO_MACHINE=hardware (or --machine
hardware) it ends with the hardware's report; on the default machine it
finds no timeout, no output interrupt, and halts at 170024 after JMP R0, as
specified. A machine name that is not known is said and the default used."""
import os

from lib import e2e
from lib.e2e import run

AS = e2e.built("tavro-as")
DISK = e2e.built("tavro-disk")
PROBE = os.path.join(e2e.SOURCE, "tests", "e2e", "data", "probe.mac")

C = e2e.Checker()

DEVICES = [("177560", True), ("177546", True), ("177404", True), ("172540", False), ("177570", False),
           ("177746", False), ("172032", False)]
HARDWARE_REPORT = ("PROBE\r\nMEMORY 160000 \r\n"
                   + "".join("%s %s\r\n" % (a, "ANSWERS" if there else "TIMES OUT") for a, there in DEVICES)
                   + "OUTPUT BY INTERRUPT\r\nJMP R0 TRAPS TO 4\r\nPROBE DONE\r\n")
SPECIFIED_REPORT = ("PROBE\r\nMEMORY NO TIMEOUT\r\n"
                    + "".join("%s ANSWERS\r\n" % a for a, _ in DEVICES)
                    + "NO OUTPUT INTERRUPT\r\n")
# The last line end is still in the transmitter's buffer when HALT ends the
# run: the halt message follows the report's last carriage return.
HARDWARE_REPORT, SPECIFIED_REPORT = HARDWARE_REPORT[:-1], SPECIFIED_REPORT[:-1]


def booted(d):
    return e2e.boot_source(C, d, PROBE, "the probe")


def emulate(d, args=(), **env):
    """The emulator to its end: (status, standard output, standard error)."""
    r = run([e2e.TAVRO, *args], d, timeout=60, env=e2e.emulator_env(**env))
    return r.returncode, r.stdout.decode("latin-1").replace("\0", ""), r.stderr.decode("latin-1")


def test_hardware_machine_reports_as_the_hardware(d):
    if not booted(d):
        return
    for how, args, env in [("TAVRO_MACHINE=hardware", (), {"TAVRO_MACHINE": "hardware"}),
                           ("--machine hardware", ("--machine", "hardware"), {"TAVRO_MACHINE": None})]:
        rc, out, err = emulate(d, args, **env)
        C.check(rc == 0 and HARDWARE_REPORT in out, how + ": the probe's report is the hardware's", repr(out[-600:]))
        C.check("USR_HALT AT f014" not in out and "\r\nUSR_HALT AT " in out.split("PROBE DONE")[-1],
                how + ": it ends at its own HALT, not in the I/O page", repr(out[-200:]))
        C.check(err == "", how + ": nothing on standard error", err)


def test_default_machine_behaves_as_specified(d):
    if not booted(d):
        return
    for how, args, env in [("unset", (), {"TAVRO_MACHINE": None}),
                           ("TAVRO_MACHINE=specified", (), {"TAVRO_MACHINE": "specified"}),
                           ("--machine specified", ("--machine", "specified"), {"TAVRO_MACHINE": "hardware"})]:
        rc, out, err = emulate(d, args, **env)
        C.check(rc == 0 and SPECIFIED_REPORT in out and "TIMES OUT" not in out and "TRAPS" not in out,
                how + ": no timeout, no output interrupt", repr(out[-600:]))
        C.check(out.split("NO OUTPUT INTERRUPT\r")[-1].lstrip("\r\n").startswith("USR_HALT AT f014"),
                how + ": JMP R0 goes to 170024 and halts there", repr(out[-200:]))


def test_unknown_machine(d):
    if not booted(d):
        return
    rc, out, err = emulate(d, (), TAVRO_MACHINE="pdp11/70")
    C.check("TAVRO_MACHINE=pdp11/70 is not known" in err and "specified is used" in err,
            "an unknown TAVRO_MACHINE is said", err)
    C.check(rc == 0 and SPECIFIED_REPORT in out, "and the specified machine runs", repr(out[-300:]))
    r = run([e2e.TAVRO, "--machine", "pdp11/70"], d, env=e2e.emulator_env())
    C.check(r.returncode == 2 and b"hardware" in r.stderr and b"PROBE" not in r.stdout,
            "--machine with an unknown value is a usage error naming the values", r.stderr.decode())


e2e.main(C, needs=[e2e.TAVRO, AS, DISK], fresh_dir="tavro-machines-")
