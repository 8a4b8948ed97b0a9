#!/usr/bin/python3
"""The console keyboard under Xvfb with real key presses by key code (the
physical key, whatever the layout): under a German host layout the keys of a
German keyboard type what they show; under a US host layout they type what
they always did; TAVRO_KEYBOARD=host types what the host's layout gives
(US and French), while Return, the arrows, F-keys and Ctrl+letter send what
they always send. An echoing guest shows every byte (control codes as ^X)."""
import contextlib
import os

from lib import e2e
from lib import tavro_x11 as tx

R = e2e.Checker()

# X key codes of the keys used (evdev + 8): the place of the key.
SHIFT, CTRL, ALTGR, LALT = 50, 37, 108, 64
K_Q, K_W, K_E, K_Y_US, K_Z_US, K_M_US, K_A_US = 24, 25, 26, 29, 52, 58, 38
K_MINUS, K_EQUAL, K_RBRACKET, K_SEMI, K_BSLASH, K_LESS, K_GRAVE, K_6 = 20, 21, 35, 47, 51, 94, 49, 15
K_3, K_SLASH, K_SPACE, K_RETURN, K_UP, K_F1, K_F9 = 12, 61, 65, 36, 111, 67, 75


def chord(*codes):
    return "+".join(str(c) for c in codes)


# (keys pressed, what the echo guest shows) for each setting and host layout.
CASES = {
    # A German keyboard on a German desktop: every key what it shows.
    ("de", "de"): [
        (K_Y_US, "z"), (K_Z_US, "y"), (chord(SHIFT, K_Y_US), "Z"), (chord(SHIFT, K_Z_US), "Y"),
        (chord(CTRL, K_Y_US), "^Z"), (chord(CTRL, K_Z_US), "^Y"),      # Ctrl+z is 032
        (K_MINUS, "\\"), (chord(SHIFT, K_MINUS), "?"),                   # the sharp s key
        (K_BSLASH, "#"), (chord(SHIFT, K_BSLASH), "'"), (K_RBRACKET, "+"), (chord(SHIFT, K_RBRACKET), "*"),
        (K_SLASH, "-"), (chord(SHIFT, K_SLASH), "_"), (K_LESS, "<"), (chord(SHIFT, K_LESS), ">"),
        (K_GRAVE, "^"), (chord(SHIFT, K_3), "@"), (chord(ALTGR, K_Q), "@"), (chord(ALTGR, K_LESS), "|"),
        (chord(ALTGR, K_RBRACKET), "~"), (K_M_US, "m"), (K_A_US, "a"), (K_UP, "^[A"), (K_RETURN, "^J"),
    ],
    # The same key presses on a US desktop give what they gave before.
    ("de", "us"): [
        (K_Y_US, "z"), (K_Z_US, "y"), (chord(SHIFT, K_Y_US), "Z"),
        (chord(CTRL, K_Y_US), "^Y"), (chord(CTRL, K_Z_US), "^Z"),
        (K_MINUS, "-"), (chord(SHIFT, K_MINUS), "_"), (K_RBRACKET, "+"), (K_SEMI, "\\"),
        (chord(SHIFT, K_3), "@"), (chord(LALT, K_Q), "@"), (K_M_US, "m"),
        (chord(ALTGR, K_Q), "q"),  # right Alt is no modifier on a US layout: its message, then q
        (K_UP, "^[A"), (K_F1, "^[OP"), (K_RETURN, "^J"), (chord(SHIFT, K_RETURN), "^M"),
    ],
    # The host's layout: US.
    ("host", "us"): [
        (K_Y_US, "y"), (K_Z_US, "z"), (chord(SHIFT, K_Z_US), "Z"), (K_MINUS, "-"), (chord(SHIFT, K_MINUS), "_"),
        (K_SEMI, ";"), (chord(SHIFT, K_SEMI), ":"), (K_EQUAL, "="), (chord(SHIFT, K_6), "^"),
        (K_SLASH, "/"), (chord(SHIFT, K_3), "#"), (K_GRAVE, "`"), (chord(SHIFT, K_GRAVE), "~"),
        (chord(CTRL, K_Y_US), "^Y"), (chord(CTRL, K_W), "^W"), (K_SPACE, " "),
        (K_RETURN, "^J"), (chord(SHIFT, K_RETURN), "^M"), (K_UP, "^[A"), (K_F1, "^[OP"),
    ],
    # The host's layout: French (AZERTY), AltGr and a dead key composed by the host.
    ("host", "fr"): [
        (K_Q, "a"), (K_W, "z"), (K_A_US, "q"), (K_SEMI, "m"), (K_M_US, ","),
        (chord(SHIFT, K_Q), "A"), (chord(ALTGR, K_E), ""),               # AltGr+e: the euro sign, not 7-bit
        (chord(ALTGR, 19), "@"), (chord(ALTGR, 11), "~"), (chord(ALTGR, 16), "`"),
        (chord(ALTGR, 13), "{"), (chord(ALTGR, 17), "\\"),
        (34, ""), (K_SPACE, "^"),                                        # dead circumflex, then space
        (34, ""), (K_E, ""),                                             # e with circumflex: not 7-bit
        (chord(CTRL, K_Q), "^A"), (K_RETURN, "^J"), (K_UP, "^[A"),
    ],
}


# Lines on standard output that the key presses give (keys that type nothing).
MESSAGES = {
    ("de", "us"): [b"Unknown key: 00000133\n"],
    ("host", "fr"): [b"Key gives U+20AC, which the console cannot take\n",
                     b"Key gives U+00EA, which the console cannot take\n"],
}


def run_case(s, setting, layout):
    R.check(s.layout(layout), "%s layout set" % layout)
    d = s.workdir("%s-%s" % (setting, layout))
    image = os.path.join(d, "image.bin")
    e2e.write_image(image, e2e.le_words(tx.ECHO_GUEST), 2)
    env = {"TAVRO_KEYBOARD": None if setting == "de" else setting}
    t = s.start([], d, env)
    R.check(t.window() is not None, "%s/%s: window appears" % (setting, layout))
    t.wait_screen(tx.banner_shown)
    want = ""
    for keys, shown in CASES[(setting, layout)]:
        t.key(str(keys))
        want += shown
    sc = t.wait_screen(lambda sc: sc.row(2, 3) == want)
    R.equal(sc.row(2, 3), want, "TAVRO_KEYBOARD=%s, host layout %s: what the keys typed" % (setting, layout))
    R.check(t.close("message"), "%s/%s: close" % (setting, layout))
    R.equal(t.wait_exit(10), 0, "%s/%s: exit status" % (setting, layout))
    out = t.stdout()
    for line in MESSAGES.get((setting, layout), []):
        R.check(out.count(line) == 1, "%s/%s: said once: %r" % (setting, layout, line), out[-300:])


def test_layouts(s):
    for setting, layout in CASES:
        try:
            run_case(s, setting, layout)
        except Exception as e:
            R.check(False, "%s/%s" % (setting, layout), "exception %r" % e)


def test_unknown_setting(s):
    d = s.workdir("unknown")
    e2e.write_image(os.path.join(d, "image.bin"), e2e.le_words(tx.ECHO_GUEST), 2)
    t = s.start([], d, {"TAVRO_KEYBOARD": "dvorak"})
    R.check(t.window() is not None, "unknown setting: window appears")
    t.wait_screen(tx.banner_shown)
    R.check(s.layout("us"), "us layout set")
    t.key(str(K_Y_US), str(K_Z_US))
    sc = t.wait_screen(lambda sc: sc.row(2) == "zy")
    R.equal(sc.row(2), "zy", "unknown setting: the German table is used")
    t.close("message")
    R.equal(t.wait_exit(10), 0, "unknown setting: exit status")
    err = t.stderr().decode(errors="replace").splitlines()
    said = [line for line in err if "TAVRO_KEYBOARD" in line]
    R.check(len(said) == 1 and "dvorak" in said[0] and "de" in said[0] and "host" in said[0],
            "unknown setting: one line on standard error naming the values", err)


@contextlib.contextmanager
def session():
    """One X server for all the cases, left with the US layout."""
    with tx.Session(window_manager=False) as s:
        try:
            yield s
        finally:
            s.layout("us")


if __name__ == "__main__":
    e2e.main(R, setup=tx.ensure_packages, context=session)
