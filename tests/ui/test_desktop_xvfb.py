"""The desktop program as a user meets it: a real X server (Xvfb) with a tray host (trayer),
erpsim and a slow gwsim, the program driven with xdotool and signals.

- A left click on the tray icon during a run maps the status popup; Escape or a second click hides it.
  With ADRELON_SHOT_DIR set, the popup is saved there as popup-run.png (checked not to be black).
- Started before the panel, the program shows its status window; a tray host that starts later
  takes the icon and the window goes; when the host ends, the window comes back.
- SIGTERM at several moments of a run (at once, while a new contact waits for its answer,
  between blocks, while the suppliers run) and "Beenden" in the tray menu end the program with
  status 0; every contact on the server is there once, nothing stays locked, and
  adrelon-sync --once then finishes the import, each record once.

Skipped where Xvfb, trayer, xdotool or xwd is missing. ADRELON_APP and ADRELON_SYNC name the
programs."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import World, summary, wait_for  # noqa: E402

APP = os.environ.get("ADRELON_APP", "adrelon")
TOOLS = ("Xvfb", "trayer", "xdotool", "xwd")
WIDTH, HEIGHT = 1024, 600
# Where trayer (at the top right) puts the first icon.
ICON_X, ICON_Y = WIDTH - 12, 14
TRAYER = ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28"]


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


class Display:
    """Xvfb on a free display number, with trayer at the top right once started."""

    def __init__(self, tray=True):
        self.processes = []
        # -displayfd: Xvfb takes the first free number itself and writes it once it listens.
        read, write = os.pipe()
        self.processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write)
        with os.fdopen(read, "rb") as numbers:
            number = numbers.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not come up")
        self.name = ":%s" % number.decode()
        self.env = dict(os.environ, DISPLAY=self.name)
        if tray:
            self.spawn(TRAYER)

    def spawn(self, argv):
        p = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(p)
        return p

    def run(self, argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=30)

    def close(self):
        for p in reversed(self.processes):
            p.terminate()
        for p in self.processes:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()

    def visible(self, pid=None, name=None):
        """Ids of the mapped windows of a process, or with this exact name."""
        argv = ["xdotool", "search", "--onlyvisible"]
        argv += ["--pid", str(pid)] if pid else ["--name", "^%s$" % name]
        out = self.run(argv).stdout.split()
        return [int(w) for w in out]

    def geometry(self, window):
        values = {}
        for line in self.run(["xdotool", "getwindowgeometry", "--shell", str(window)]).stdout.splitlines():
            k, _, v = line.partition("=")
            values[k] = int(v) if v.isdigit() else v
        return values

    def icon_of(self, pid):
        """The tray icon window of the program: small, inside trayer's bar."""
        for w in self.visible(pid=pid):
            g = self.geometry(w)
            if g.get("Y", 99) < 28 and g.get("WIDTH", 99) <= 32 and g.get("X", 0) >= WIDTH - 200:
                return w
        return None

    def click(self, x, y, button=1):
        self.run(["xdotool", "mousemove", str(x), str(y), "click", str(button)])

    def shot(self, window, path):
        """The window's picture as PNG via xwd -id; returns the share of pixels that are not black."""
        raw = subprocess.run(["xwd", "-id", str(window), "-silent"], env=self.env, capture_output=True,
                             timeout=30).stdout
        pnm = subprocess.run(["xwdtopnm"], input=raw, capture_output=True, timeout=30).stdout
        if path:
            png = subprocess.run(["pnmtopng"], input=pnm, capture_output=True, timeout=30).stdout
            with open(path, "wb") as f:
                f.write(png)
        return lit_share(pnm)


def lit_share(pnm):
    """Share of the pixels of a binary PPM (P6, maxval 255) that are not black."""
    fields, pos = [], 0
    while len(fields) < 4:
        while pnm[pos:pos + 1].isspace():
            pos += 1
        if pnm[pos:pos + 1] == b"#":
            pos = pnm.index(b"\n", pos) + 1
            continue
        end = pos
        while not pnm[end:end + 1].isspace():
            end += 1
        fields.append(pnm[pos:end])
        pos = end
    pixels = pnm[pos + 1:]
    count = len(pixels) // 3
    lit = sum(1 for i in range(0, count * 3, 3) if pixels[i] or pixels[i + 1] or pixels[i + 2])
    return lit / max(count, 1)


@unittest.skipIf(missing_tools(), "missing: %s" % " ".join(missing_tools()))
class DesktopTest(unittest.TestCase):
    CUSTOMERS, SUPPLIERS = 120, 15

    TRAY = True

    def setUp(self):
        self.display = Display(tray=self.TRAY)
        self.addCleanup(self.display.close)
        # Each new contact takes 0.3 s: a run lasts long enough to be caught at any moment.
        self.world = World(block_size=40, faults=["delay method=RpcItems.New seconds=0.3"])
        self.addCleanup(self.world.close)
        self.world.erp.generate(self.CUSTOMERS, self.SUPPLIERS)
        self.config = tempfile.mkdtemp(prefix="adrelon-desktop-")
        self.addCleanup(shutil.rmtree, self.config, True)
        data = os.path.join(self.config, "KALMIRODE")
        os.makedirs(data, mode=0o700)
        # The desktop program's settings file is the user's; the harness's folder is its data folder.
        self.world.folder, self.base = data, self.world.folder
        self.addCleanup(shutil.rmtree, self.base, True)
        self.world.settings = os.path.join(data, "Adrelon.ini")
        self.world.start()
        with open(self.world.settings, encoding="utf-8") as f:
            text = f.read()
        with open(self.world.settings, "w", encoding="utf-8") as f:
            f.write(text.replace("[Global]", "[Global]\nAutoActivate=1\nInterval=1", 1))
        self.app = None

    def tearDown(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()

    def start_app(self):
        runtime = tempfile.mkdtemp(prefix="adrelon-run-")
        os.chmod(runtime, 0o700)
        self.addCleanup(shutil.rmtree, runtime, True)
        env = dict(self.display.env, XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=runtime,
                   DBUS_SESSION_BUS_ADDRESS="disabled:", QT_QPA_PLATFORM="xcb",
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        self.log = open(os.path.join(self.config, "app.log"), "a")
        self.addCleanup(self.log.close)
        self.app = subprocess.Popen([APP], env=env, stdout=self.log, stderr=self.log)
        if self.TRAY:
            self.assertTrue(wait_for(lambda: self.display.icon_of(self.app.pid), timeout=60), "no tray icon")

    def news(self):
        return len(self.world.calls("RpcItems.New"))

    def end_app(self, how):
        """Ends the program as a user or the session does; returns its exit status."""
        if how == "menu":
            self.display.click(ICON_X, ICON_Y, 3)
            self.assertTrue(wait_for(lambda: len(self.display.visible(pid=self.app.pid)) > 1, timeout=20),
                            "the tray menu did not open")
            self.display.run(["xdotool", "key", "Up", "Return"])  # the last entry: "Beenden"
        else:
            self.app.send_signal(signal.SIGTERM)
        try:
            return self.app.wait(timeout=90)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end (%s)" % how)

    def assert_each_contact_once(self):
        duplicates = {key: len(items) for key, items in self.world.contacts().items() if len(items) > 1}
        self.assertEqual(duplicates, {}, "contacts stored twice")
        self.assertEqual(self.world.show()["locks"], [], "an item stays locked")

    def test_a_click_during_a_run_shows_the_popup_and_another_hides_it(self):
        self.start_app()
        self.assertTrue(wait_for(lambda: self.news() >= 2, timeout=60), "the run sends no contacts")
        self.display.click(ICON_X, ICON_Y)
        self.assertTrue(wait_for(lambda: self.display.visible(name="Adrelon Status"), timeout=20),
                        "no popup window during the run")
        popup = self.display.visible(name="Adrelon Status")[0]
        g = self.display.geometry(popup)
        self.assertGreater(g["HEIGHT"], 40)
        self.assertLessEqual(g["Y"], HEIGHT // 2, "the popup sits at the top, by the tray")
        self.assertGreater(self.news(), 0)
        time.sleep(0.6)  # the fade-in's last step, so that the picture shows the popup in full
        shots = os.environ.get("ADRELON_SHOT_DIR")
        lit = self.display.shot(popup, os.path.join(shots, "popup-run.png") if shots else None)
        self.assertGreater(lit, 0.5, "the popup's picture is black")
        self.display.run(["xdotool", "key", "Escape"])
        self.assertTrue(wait_for(lambda: not self.display.visible(name="Adrelon Status"), timeout=20),
                        "Escape does not hide the popup")
        self.display.click(ICON_X, ICON_Y)
        self.assertTrue(wait_for(lambda: self.display.visible(name="Adrelon Status"), timeout=20),
                        "a click does not show the popup again")
        self.display.click(ICON_X, ICON_Y)
        self.assertTrue(wait_for(lambda: not self.display.visible(name="Adrelon Status"), timeout=20),
                        "a second click does not hide the popup")
        self.assertEqual(self.end_app("sigterm"), 0)

    def test_ending_at_any_moment_of_a_run_exits_cleanly_and_loses_nothing(self):
        news = self.news
        moments = [
            ("at once", "sigterm", lambda: True),
            ("while the suppliers run", "sigterm", lambda: news() >= 1),
            ("while a new contact waits for its answer", "sigterm", lambda: news() >= 3),
            ("between blocks", "sigterm", lambda: len(self.world.log("CustomerSync.log")) >= 40),
            ("from the menu", "menu", lambda: news() >= 1),
        ]
        for moment, how, ready in moments:
            with self.subTest(moment=moment):
                before = news()
                self.start_app()
                self.assertTrue(wait_for(lambda: ready() and (moment == "at once" or news() > before), timeout=120),
                                "never reached: " + moment)
                status = self.end_app(how)
                self.assertEqual(status, 0, "exit status after ending %s" % moment)
                self.assert_each_contact_once()
        # adrelon-sync finishes what the interrupted runs left.
        for _ in range(6):
            result = self.world.run()
            self.assertIn(result.returncode, (0, 1), result.stdout + result.stderr)
            s = summary(result.stdout)
            if all(k["created"] + k["updated"] + k["recreated"] == 0 for k in s.values()):
                break
        self.assert_each_contact_once()
        waiting = len(self.world.retry_list("CustomerSync.retry")) + len(self.world.retry_list("SupplierSync.retry"))
        self.assertEqual(len(self.world.contacts()) + waiting, self.CUSTOMERS + self.SUPPLIERS,
                         "every record is stored or waits for a retry")


class NoTrayTest(DesktopTest):
    """Without a tray host the status window is the program's window: it takes clicks."""
    TRAY = False

    def test_a_click_on_the_status_windows_menu_button_opens_the_menu(self):
        self.start_app()
        self.assertTrue(wait_for(lambda: self.display.visible(name="Adrelon"), timeout=60), "no status window")
        window = self.display.visible(name="Adrelon")[0]
        before = set(self.display.visible(pid=self.app.pid))
        opened = lambda: set(self.display.visible(pid=self.app.pid)) - before  # noqa: E731
        # "Menü" sits at the bottom right of the window. The window grows when the run's progress
        # shows; as a user would, click again where the button is now.
        for _ in range(3):
            g = self.display.geometry(window)
            self.assertGreater(g["WIDTH"], 300)
            self.display.click(g["X"] + g["WIDTH"] - 30, g["Y"] + g["HEIGHT"] - 18)
            if wait_for(opened, timeout=5):
                break
        self.assertTrue(opened(), "the click on Menü opened no menu")
        shots = os.environ.get("ADRELON_SHOT_DIR")
        if shots:
            self.display.shot(window, os.path.join(shots, "status-window.png"))
        self.display.run(["xdotool", "key", "Escape"])
        self.assertEqual(self.end_app("sigterm"), 0)

    # The tests of the tray host do not apply.
    test_a_click_during_a_run_shows_the_popup_and_another_hides_it = None
    test_ending_at_any_moment_of_a_run_exits_cleanly_and_loses_nothing = None


class LateTrayTest(DesktopTest):
    """Started before the panel (autostart): the tray host comes and goes while the program runs."""
    TRAY = False

    def test_a_tray_that_starts_later_takes_the_icon_until_it_ends(self):
        self.start_app()
        window = lambda: self.display.visible(name="Adrelon")  # noqa: E731
        self.assertTrue(wait_for(window, timeout=60), "no status window without a tray")
        for start in (1, 2):
            with self.subTest(tray_start=start):
                tray = self.display.spawn(TRAYER)
                self.assertTrue(wait_for(lambda: self.display.icon_of(self.app.pid), timeout=60),
                                "no icon in the tray that came")
                self.assertTrue(wait_for(lambda: not window(), timeout=20), "the status window stayed")
                tray.terminate()
                tray.wait(timeout=10)
                self.assertTrue(wait_for(window, timeout=20), "no status window after the tray ended")
                self.assertIsNone(self.display.icon_of(self.app.pid))
        self.assertEqual(self.end_app("sigterm"), 0)

    # The tests of a tray host from the start do not apply.
    test_a_click_during_a_run_shows_the_popup_and_another_hides_it = None
    test_ending_at_any_moment_of_a_run_exits_cleanly_and_loses_nothing = None


if __name__ == "__main__":
    unittest.main()
