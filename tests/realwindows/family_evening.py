#!/usr/bin/env python3
"""A family's evening with the real tandrel, in real windows, driven only by real X input.

Starts Xvfb and openbox, runs tandrel with a private home and stand-in devices (a webcam clip
and a tone), and clicks and types its way from the splash to a published movie, then quits,
starts again and reopens the project. The program tells where its widgets are through the
file named by TANDREL_WIDGET_MAP; everything it is told to do comes through xdotool.

Every step saves a screenshot into the output folder; a failure names the step and its picture.
Exit 77 (skipped) only when Xvfb or the fixtures are missing on a developer's machine.
"""

import argparse
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
WIDTH, HEIGHT = 1280, 800
PROJECT = "Our evening"
ACTORS = ["Mum", "Sam", "Gran", "Dad"]
DEDICATION = "For Grandpa, who reads to us."
# Waits are bounded only to catch a hang: a loaded machine may take many times longer than a
# quiet one to show a window or finish a take.
HANG_SECONDS = 120.0


class StepFailed(Exception):
    pass


def die_with_this_script():
    """In a child before it runs: end it when the script ends, also when CTest kills the script."""
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def required():
    return bool(os.environ.get("TANDREL_REQUIRE_FIXTURES")) or os.environ.get("CI") == "true"


def skip_or_fail(reason):
    if required():
        print("FAILED: " + reason)
        sys.exit(1)
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


class Screen:
    """Xvfb with openbox; screenshots; real pointer and keyboard input."""

    def __init__(self, out, home):
        self.out = out
        self.count = 0
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten", "tcp"],
            pass_fds=[write], preexec_fn=die_with_this_script, stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "xvfb.log"), "w"))
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise StepFailed("Xvfb did not start; see %s/xvfb.log" % out)
                number += chunk
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display, HOME=home)
        # Windows mapped before openbox runs get no frame and never become active. An openbox
        # that ends at once, before it took the screen (seen once with several displays starting
        # together, with nothing in its log), is started again, twice at most.
        deadline = time.time() + HANG_SECONDS
        for attempt in range(3):
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, preexec_fn=die_with_this_script,
                                       stdout=subprocess.DEVNULL,
                                       stderr=open(os.path.join(out, "openbox.log"), "a"))
            while subprocess.run(["xdotool", "getactivewindow"], env=self.env, capture_output=True).returncode != 0 \
                    and not self.wm_ready() and self.wm.poll() is None:
                if time.time() > deadline:
                    raise StepFailed("openbox did not take the screen; see %s/openbox.log" % out)
                time.sleep(0.1)
            if self.wm.poll() is None:
                break
            print("openbox ended with %s before it took the screen (try %d of 3)" % (self.wm.returncode, attempt + 1),
                  flush=True)
        else:
            raise StepFailed("openbox ended with %s three times; see %s/openbox.log" % (self.wm.returncode, out))

    def wm_ready(self):
        probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True, text=True)
        return "window id" in probe.stdout

    def close(self):
        for process in (self.wm, self.xvfb):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True)

    def click(self, x, y):
        # Not --sync: it waits for a motion that never comes when the pointer is already there.
        self.xdotool("mousemove", x, y)
        time.sleep(0.1)
        self.xdotool("click", 1)

    def drag(self, start, end, steps=12):
        self.xdotool("mousemove", *start)
        time.sleep(0.1)
        self.xdotool("mousedown", 1)
        for i in range(1, steps + 1):
            time.sleep(0.03)
            self.xdotool("mousemove", start[0] + (end[0] - start[0]) * i // steps,
                         start[1] + (end[1] - start[1]) * i // steps)
        time.sleep(0.1)
        self.xdotool("mouseup", 1)

    def type(self, text):
        self.xdotool("type", "--delay", 40, text)

    def key(self, *keys):
        self.xdotool("key", "--delay", 60, *keys)

    def active_title(self):
        result = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], env=self.env,
                                capture_output=True, text=True)
        return result.stdout.strip() if result.returncode == 0 else None

    def shot(self, name):
        """Saves the screen as the next numbered PNG; answers its path and its RGB bytes."""
        self.count += 1
        path = os.path.join(self.out, "%02d-%s.png" % (self.count, name))
        result = subprocess.run(
            ["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size", "%dx%d" % (WIDTH, HEIGHT),
             "-i", self.display, "-frames:v", "1", path,
             "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"],
            env=self.env, capture_output=True)
        return path, result.stdout

    @staticmethod
    def green_share(pixels, rect):
        """The share of clearly green pixels inside rect of an RGB screenshot."""
        x0, y0, w, h = rect
        green = total = 0
        for y in range(max(0, y0), min(HEIGHT, y0 + h)):
            row = pixels[(y * WIDTH) * 3:(y * WIDTH + WIDTH) * 3]
            for x in range(max(0, x0), min(WIDTH, x0 + w)):
                r, g, b = row[x * 3], row[x * 3 + 1], row[x * 3 + 2]
                total += 1
                if g > r + 40 and g > b + 20:
                    green += 1
        return green / total if total else 0.0


class Tandrel:
    """The running program, seen through its widget map."""

    def __init__(self, binary, env, out, name):
        self.map_path = env["TANDREL_WIDGET_MAP"]
        if os.path.exists(self.map_path):
            os.remove(self.map_path)
        self.log = open(os.path.join(out, name + ".log"), "w")
        self.process = subprocess.Popen([binary], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        preexec_fn=die_with_this_script)

    def state(self):
        try:
            with open(self.map_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {"windows": [], "activeModal": "", "activeWindow": ""}

    def tick(self):
        return self.state().get("tick", 0)

    def window(self, name):
        return window_in(self.state(), name)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.log.close()


def window_in(state, name):
    return next((w for w in state["windows"] if w.get("name") == name or w.get("class") == name), None)


def widgets(window, cls=None, text=None, name=None):
    found = []
    for w in window["widgets"] if window else []:
        if cls and w["class"] != cls:
            continue
        if text is not None and w.get("text") != text:
            continue
        if name and w.get("name") != name:
            continue
        found.append(w)
    return found


class Evening:
    def __init__(self, args):
        self.args = args
        self.out = args.out
        self.started = time.time()
        self.step_name = "start"
        self.app = None
        self.takes = []

    # --- steps and checks -------------------------------------------------------------------

    def step(self, name):
        self.step_name = name
        print("[%6.1f s] %s" % (time.time() - self.started, name), flush=True)

    def fail(self, message):
        path, _ = self.screen.shot("FAILED-" + self.step_name.replace(" ", "-"))
        raise StepFailed("step \"%s\": %s (screenshot %s)" % (self.step_name, message, path))

    def wait(self, what, condition, timeout=20.0):
        """Polls condition until it answers something true; timeout is how long it usually
        takes, the wait gives up only at a hang."""
        begun = time.time()
        deadline = begun + max(timeout, HANG_SECONDS)
        while True:
            if time.time() - begun > 3 and not getattr(self, "_slow", None) == what:
                self._slow = what
                print("    waiting for %s..." % what, flush=True)
            if self.app and self.app.process.poll() is not None:
                self.fail("tandrel ended with %s while waiting for %s" % (self.app.process.returncode, what))
            value = condition()
            if value:
                return value
            if time.time() > deadline:
                self.fail("timed out waiting for " + what)
            time.sleep(0.1)

    def fresh_state(self, what):
        """A map the program wrote after this call: the one on disk may be older than input sent
        just now. The map after next was begun after the one read here was replaced."""
        seen = self.app.tick()
        return self.wait("the program to write its map anew (%s)" % what,
                         lambda: (lambda s: s if s.get("tick", 0) >= seen + 2 else None)(self.app.state()), 5)

    def streaming(self):
        """The camera runs in the record window: a take asked for before it does is refused."""
        return self.wait("the camera streaming", lambda: next(
            (v for v in widgets(self.app.window("RecordWindow"), cls="TDRecordView") if v.get("streaming")), None))

    def shown(self, name, modal=False, timeout=20.0):
        """The window is on screen and active, the window system agrees, and no hidden window
        is left blocking input."""
        def ready():
            state = self.app.state()
            w = window_in(state, name)
            if not w or not w["active"] or w["modal"] != modal:
                return None
            blocker = state["activeModal"]
            if blocker and not any(v.get("name", v["class"]) == blocker or v["class"] == blocker
                                   for v in state["windows"] if v["modal"]):
                return None
            if modal and blocker != w.get("name", w["class"]):
                return None
            if not modal and blocker:
                return None
            if w["title"] and self.screen.active_title() != w["title"]:
                return None
            return w
        return self.wait("%s shown%s and taking input" % (name, " modal" if modal else ""), ready, timeout)

    def button(self, window_name, text, cls=None):
        w = self.app.window(window_name)
        found = widgets(w, cls=cls, text=text)
        if not found:
            self.fail("no \"%s\" in %s" % (text, window_name))
        return found[0]

    def press(self, window_name, text, cls=None):
        self.button(window_name, text, cls)
        b = self.wait("\"%s\" in %s enabled" % (text, window_name), lambda: next(
            (w for w in widgets(self.app.window(window_name), cls=cls, text=text) if not w.get("disabled")), None), 10)
        self.screen.click(*centre(b["rect"]))

    def popup(self, shown):
        """Whether a combo box's list is on screen (shown) or gone (not shown)."""
        up = any(w["class"] == "QComboBoxPrivateContainer" for w in self.app.state()["windows"])
        return up == shown

    def labels_with(self, window_name, words, window=None):
        """The labels showing words, in the window as mapped now or as given."""
        shown = window if window is not None else self.app.window(window_name)
        return [l for l in widgets(shown, cls="QLabel") if words in (l.get("text") or "")]

    def export_movie(self):
        """From Publish to the published movie: the save panel given the movie's path, then the
        progress window until the export ends."""
        self.wait("the save panel", lambda: next((w for w in self.app.state()["windows"]
                                                  if w["class"] == "QFileDialog" and w["active"]), None), 15)
        self.picture("save-panel")
        self.screen.key("ctrl+a")
        self.screen.type(self.movie_path)
        self.screen.key("Return")

        self.step("the progress window")
        self.shown("ProgressWindow", modal=True, timeout=30)
        self.picture("progress-window")
        self.wait("the export's end", lambda: not self.app.window("ProgressWindow"), self.args.export_timeout)
        self.shown("PublishWindow")
        self.picture("published")

    def picture(self, name):
        return self.screen.shot(name)

    # --- the evening ------------------------------------------------------------------------

    def launch(self, name):
        self.app = Tandrel(self.args.tandrel, self.env, self.out, name)

    def splash_and_equipment(self):
        self.step("splash")
        self.wait("the splash", lambda: self.app.window("TDSplashWindow"), 15)
        self.picture("splash")
        self.step("equipment check")
        # With a story service set up and unreachable, the start tells so; either way it goes on.
        def projects_or_alert():
            state = self.app.state()
            for w in state["windows"]:
                if w["class"] == "QMessageBox" and widgets(w, text="Could not download online story data."):
                    return w
            return self.app.window("ProjectsWindow")
        w = self.wait("the projects window", projects_or_alert, 30)
        if w["class"] == "QMessageBox":
            self.picture("download-alert")
            self.screen.click(*centre(widgets(w, cls="QPushButton")[0]["rect"]))
        projects = self.shown("ProjectsWindow", modal=True)
        combos = widgets(projects, cls="QComboBox")
        if [c.get("text") for c in combos] != ["Stand-in camera", "Stand-in microphone"]:
            self.fail("the device lists show %s" % [c.get("items") for c in combos])
        # The tick beside each list: a picture just right of it, green once the device runs.
        def ticks_green():
            shares = []
            path, pixels = self.screen.shot("equipment-check")
            for combo in combos:
                x, y, cw, ch = combo["rect"]
                shares.append(Screen.green_share(pixels, (x + cw + 2, y - 4, 32, ch + 8)))
            if all(s > 0.15 for s in shares):
                return path
            os.remove(path)
            self.screen.count -= 1
            return None
        self.wait("both ticks green", ticks_green, 30)
        return projects

    def new_project(self):
        self.step("create a new project")
        self.press("ProjectsWindow", "Create a new project")
        stories = self.shown("StoriesWindow")
        self.picture("stories")

        self.step("the bundled story, Next, Escape")
        items = widgets(stories, name="StoryItem")
        if not items:
            self.fail("no story is listed")
        self.screen.click(*centre(items[0]["rect"]))
        self.press("StoriesWindow", "Next")
        self.shown("NewProjectPanel", modal=True)
        self.picture("name-panel")
        # The keyboard a family reaches for: Escape cancels the panel, Return creates.
        self.screen.key("Escape")
        self.shown("StoriesWindow")

        self.step("Next, a name, Return")
        self.press("StoriesWindow", "Next")
        self.shown("NewProjectPanel", modal=True)
        self.wait("the name field focused", lambda: any(w.get("focus") for w in
                                                        widgets(self.app.window("NewProjectPanel"), cls="QLineEdit")))
        self.screen.type(PROJECT)
        self.picture("name-typed")
        self.screen.key("Return")

    def castings(self, expect_actors=None):
        self.step("castings window")
        castings = self.shown("CastingsWindow")
        self.picture("castings")
        items = widgets(castings, name="CharacterItem")
        if not items:
            self.fail("no character is listed")
        if expect_actors is not None:
            missing = [a for a in expect_actors if not self.labels_with("CastingsWindow", a)]
            if missing:
                self.fail("the castings lack %s" % missing)
            self.picture("castings-reopened")
            return len(items)
        for i, item in enumerate(items):
            self.step("a photo and a name for character %d" % (i + 1))
            self.screen.click(*centre(item["rect"]))
            self.shown("CapturePanel", modal=True)
            # The live picture: the panel's largest picture once the camera runs.
            time.sleep(1.0)
            self.press("CapturePanel", "Take photo")
            time.sleep(0.8)
            field = widgets(self.app.window("CapturePanel"), cls="QLineEdit")
            if not field:
                self.fail("no name field on the capture panel")
            self.screen.click(*centre(field[0]["rect"]))
            self.screen.type(ACTORS[i % len(ACTORS)])
            self.picture("capture-panel-%d" % (i + 1))
            if i == len(items) - 1:
                self.screen.key("Return")  # in the name field: Done
            else:
                self.press("CapturePanel", "Done")
            self.shown("CastingsWindow")
            self.wait("the actor's name on the character", lambda: self.labels_with(
                "CastingsWindow", ACTORS[i % len(ACTORS)]), 5)
        self.picture("castings-cast")
        photos = os.path.join(self.project_folder, "photos")
        if len(os.listdir(photos) if os.path.isdir(photos) else []) != len(items):
            self.fail("photos on disk: %s" % (os.listdir(photos) if os.path.isdir(photos) else "none"))
        return len(items)

    def pages(self):
        w = self.app.window("RecordWindow")
        return [l for l in widgets(w, cls="QLabel") if (l.get("text") or "").startswith("Page ")]

    def record_view(self):
        found = widgets(self.app.window("RecordWindow"), cls="TDRecordView")
        return found[0] if found else None

    def take_report(self, page, movie, dropped):
        """What a take holds, printed so that a loaded machine's dropped frames are seen."""
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                "-show_entries", "stream=nb_read_frames,duration", "-of", "json", movie],
                               capture_output=True, text=True)
        stream = (json.loads(probe.stdout or "{}").get("streams") or [{}])[0]
        frames, duration = int(stream.get("nb_read_frames", 0)), float(stream.get("duration", 0))
        if frames == 0:
            self.fail("page %d's take has no frame" % page)
        self.takes.append((frames, duration, dropped))
        print("    take of page %d: %d frames in %.2f s, %d dropped by the camera" % (page, frames, duration, dropped),
              flush=True)

    def record_pages(self):
        self.step("record window")
        self.press("CastingsWindow", "Next")
        self.shown("RecordWindow")
        self.picture("record-window")
        pages = self.pages()
        if not pages:
            self.fail("no page is listed")
        for i, page in enumerate(pages):
            self.step("record page %d" % (i + 1))
            self.screen.click(*centre(page["rect"]))
            record = self.wait("the record button", lambda: widgets(self.app.window("RecordWindow"),
                                                                   cls="TDButtonHoverCell", text="Record"))
            view = self.streaming()
            self.screen.click(*centre(record[0]["rect"]))
            self.wait("the countdown", lambda: widgets(self.app.window("RecordWindow"), cls="TDCountDownView"), 3)
            self.picture("countdown-page-%d" % (i + 1))
            self.wait("the countdown's end", lambda: not widgets(self.app.window("RecordWindow"),
                                                                 cls="TDCountDownView"), 6)
            time.sleep(self.args.page_seconds)
            self.picture("recording-page-%d" % (i + 1))
            dropped = (self.record_view() or view).get("framesDropped", 0) - view.get("framesDropped", 0)
            self.screen.click(*centre(record[0]["rect"]))
            movie = os.path.join(self.project_folder, "recordings", "%d.mov" % i)
            self.wait("page %d's movie" % (i + 1), lambda: os.path.exists(movie), 15)
            self.wait("play mode after the take", lambda: widgets(self.app.window("RecordWindow"),
                                                                  cls="TDButtonHoverCell", text="Stop"), 10)
            self.take_report(i + 1, movie, dropped)
        frames = sum(t[0] for t in self.takes)
        dropped = sum(t[2] for t in self.takes)
        print("    %d takes, %d frames kept, %d dropped by the camera%s" % (
            len(self.takes), frames, dropped, " (a busy machine)" if dropped else ""), flush=True)
        return len(pages)

    def play_and_drag(self):
        self.step("play page 1 and drag its face")
        self.screen.click(*centre(self.pages()[0]["rect"]))
        play = self.wait("the play button", lambda: widgets(self.app.window("RecordWindow"),
                                                             cls="TDButtonHoverCell", text="Play"))
        self.screen.click(*centre(play[0]["rect"]))
        time.sleep(1.5)
        self.picture("playing-page-1")
        self.press("RecordWindow", "Stop", cls="TDButtonHoverCell")
        player = self.wait("the face in the player", lambda: [w for w in widgets(
            self.app.window("RecordWindow"), cls="TDPlayerView") if w.get("face")])
        face = player[0]["face"]
        start = centre(face)
        # A click on the face puts the edit frame round it; then it follows the pointer.
        self.screen.click(*start)
        time.sleep(0.5)
        self.screen.drag(start, (start[0] + 60, start[1] + 40))
        def moved():
            now = [w for w in widgets(self.app.window("RecordWindow"), cls="TDPlayerView") if w.get("face")]
            if now and abs(centre(now[0]["face"])[0] - start[0] - 60) <= 8 \
                    and abs(centre(now[0]["face"])[1] - start[1] - 40) <= 8:
                return now[0]["face"]
            return None
        self.wait("the face moved with the pointer (it was at %s)" % face, moved, 5)
        self.picture("face-dragged")

    def publish(self):
        self.step("publish window")
        self.press("RecordWindow", "Next")
        publish = self.shown("PublishWindow", timeout=60)
        self.picture("publish-window")

        self.step("a text layout, a credit style, a dedication")
        combos = widgets(publish, cls="QComboBox")
        for combo, steps in zip(combos, (3, 4)):
            self.screen.click(*centre(combo["rect"]))
            self.wait("the list open", lambda: self.popup(True), 5)
            self.screen.key(*(["Down"] * steps), "Return")
            self.wait("the list closed", lambda: self.popup(False), 5)
        self.wait("the choices shown", lambda: [c.get("index") for c in widgets(
            self.app.window("PublishWindow"), cls="QComboBox")] == [3, 4], 10)
        self.press("PublishWindow", "Open with a dedication")
        self.wait("the dedication switched on", lambda: widgets(self.app.window("PublishWindow"),
                                                                cls="QCheckBox")[0].get("checked"), 10)
        editor = widgets(self.app.window("PublishWindow"), cls="QPlainTextEdit")[0]
        self.screen.click(*centre(editor["rect"]))
        self.screen.key("ctrl+a")
        self.screen.type(DEDICATION)
        self.wait("the dedication typed", lambda: widgets(self.app.window("PublishWindow"),
                                                          cls="QPlainTextEdit")[0].get("text") == DEDICATION, 10)
        self.picture("publish-choices")
        def composed_length():
            # Each choice above composes the movie again, and the old one shows meanwhile: its
            # length is not the published movie's.
            w = self.app.window("PublishWindow")
            if self.labels_with("PublishWindow", "Preparing the movie", w):
                return None
            return [s for s in widgets(w, cls="TDTimeSlider") if s.get("maximum", 0) > 0]
        slider = self.wait("the movie composed, and its length", composed_length, 60)
        length = slider[0]["maximum"] / 1000.0

        self.step("Publish, the save panel")
        self.press("PublishWindow", "Publish")
        self.export_movie()

        self.step("the movie on disk")
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,duration",
                                "-of", "json", self.movie_path], capture_output=True, text=True)
        streams = {s["codec_type"]: s for s in json.loads(probe.stdout or "{}").get("streams", [])}
        if streams.get("video", {}).get("codec_name") != "h264" or streams.get("audio", {}).get("codec_name") != "aac":
            self.fail("the movie's streams are %s" % streams)
        for kind in ("video", "audio"):
            duration = float(streams[kind]["duration"])
            if abs(duration - length) > 0.35:
                self.fail("the movie's %s lasts %.2f s, the composed movie %.2f s" % (kind, duration, length))
        print("    movie: H.264 + AAC, %.2f s" % length)
        # A few of its pictures beside the screenshots, to look at.
        for k in range(1, 9):
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", "%.2f" % (length * k / 9), "-i", self.movie_path,
                            "-frames:v", "1", os.path.join(self.out, "movie-%d.png" % k)])

    def quit_alert(self):
        alert = self.wait("the quit alert", lambda: next((w for w in self.app.state()["windows"]
                                                          if w["class"] == "QMessageBox" and w["active"] and w["modal"]
                                                          and widgets(w, text="Quit")), None), 10)
        self.picture("quit-alert")
        return alert

    def ended_after_quit(self):
        """tandrel gone within 20 s of Quit, and cleanly."""
        deadline = time.time() + 20
        while self.app.process.poll() is None:
            if time.time() > deadline:
                self.fail("tandrel is still running after Quit")
            time.sleep(0.1)
        if self.app.process.returncode != 0:
            self.fail("tandrel ended with %d" % self.app.process.returncode)
        self.app.log.close()
        self.app = None

    def quit(self):
        self.step("Ctrl+Q and Quit")
        self.screen.key("ctrl+q")
        alert = self.quit_alert()
        self.screen.click(*centre(widgets(alert, cls="QPushButton", text="Quit")[0]["rect"]))
        self.ended_after_quit()

    def reopen(self, characters):
        self.step("a new start: the project listed")
        self.launch("tandrel-second-start")
        self.splash_and_equipment()
        recent = self.wait("the project in the recent list", lambda: widgets(
            self.app.window("ProjectsWindow"), cls="QLabel", text=PROJECT), 20)
        self.picture("recent-projects")
        self.step("reopen the project")
        self.screen.click(*centre(recent[0]["rect"]))
        self.castings(expect_actors=ACTORS[:characters])
        self.step("its recordings")
        self.press("CastingsWindow", "Next")
        self.shown("RecordWindow")
        for i, page in enumerate(self.pages()):
            self.screen.click(*centre(page["rect"]))
            # The page before was in play mode too: only a map drawn after the click tells.
            self.fresh_state("page %d chosen" % (i + 1))
            self.wait("page %d in play mode (recorded)" % (i + 1), lambda: widgets(
                self.app.window("RecordWindow"), cls="TDButtonHoverCell", text="Stop"), 10)
        self.picture("recordings-reopened")
        self.step("its choices")
        self.press("RecordWindow", "Next")
        publish = self.shown("PublishWindow", timeout=60)
        combos = [c.get("index") for c in widgets(publish, cls="QComboBox")]
        editor = widgets(publish, cls="QPlainTextEdit")[0]
        switch = widgets(publish, cls="QCheckBox")[0]
        self.picture("choices-reopened")
        if combos != [3, 4] or editor.get("text") != DEDICATION or not switch.get("checked"):
            self.fail("the choices came back as %s, %s, %s" % (combos, switch.get("checked"), editor.get("text")))
        self.step("Alt+F4 asks to quit; Cancel keeps the window")
        self.screen.key("alt+F4")
        alert = self.quit_alert()
        self.screen.click(*centre(widgets(alert, cls="QPushButton", text="Cancel")[0]["rect"]))
        self.shown("PublishWindow")
        self.quit()

    def run(self):
        clip = self.args.camera
        base = tempfile.mkdtemp(prefix="tandrel-evening-")
        home = os.path.join(base, "home")
        runtime = os.path.join(base, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.project_folder = os.path.join(home, "Tandrel Projects", PROJECT)
        self.movie_path = os.path.join(home, PROJECT + ".mov")
        self.screen = Screen(self.out, home)
        self.env = program_env(self.screen, home, runtime, clip, os.path.join(base, "widgets.json"))
        try:
            self.launch("tandrel-first-start")
            self.splash_and_equipment()
            self.new_project()
            characters = self.castings()
            self.record_pages()
            self.play_and_drag()
            self.publish()
            self.quit()
            self.reopen(characters)
        finally:
            if self.app:
                self.app.stop()
            self.screen.close()
            shutil.rmtree(base, ignore_errors=True)
        print("passed in %.0f s; screenshots in %s" % (time.time() - self.started, self.out))


def program_env(screen, home, runtime, camera, widget_map):
    """The environment of a tandrel with a private home, stand-in devices and a widget map."""
    env = dict(screen.env,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_RUNTIME_DIR=runtime,
               QT_QPA_PLATFORM="xcb",
               TANDREL_CAMERA=camera,
               TANDREL_MICROPHONE="sine=frequency=440:sample_rate=44100,arealtime",
               TANDREL_WIDGET_MAP=widget_map)
    env.pop("TANDREL_RESOURCES", None)
    env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def harness_arguments():
    """The arguments every real-window script takes; each adds its own."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--tandrel", required=True)
    parser.add_argument("--out", required=True, help="folder for the screenshots and logs")
    parser.add_argument("--camera", default=os.path.join(
        os.environ.get("TANDREL_FIXTURES", os.path.join(os.path.expanduser("~"), ".cache", "tandrel-fixtures")),
        "cap13_edit2.mp4"))
    return parser


def prepare(args, tools=("Xvfb", "openbox", "xdotool", "xprop", "ffmpeg", "ffprobe")):
    """Skips (or fails, in CI) without the tools or the clip; empties the output folder."""
    for tool in tools:
        if not shutil.which(tool):
            skip_or_fail("%s is not installed (tools/packages-test.txt)" % tool)
    if not os.path.isfile(args.camera):
        skip_or_fail("the webcam clip %s is missing (tools/fetch-fixtures.sh)" % args.camera)
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    print("screenshots and logs: " + args.out, flush=True)


def main():
    parser = harness_arguments()
    parser.add_argument("--page-seconds", type=float, default=1.5)
    parser.add_argument("--export-timeout", type=float, default=300)
    args = parser.parse_args()
    prepare(args)
    try:
        Evening(args).run()
    except StepFailed as failure:
        print("FAILED: %s" % failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
