#!/usr/bin/env python3
"""The family's evening with the keyboard alone: the real tandrel in real windows, from the
splash to a published movie, every step a key press sent with xdotool (placing the face by
hand is left to family_evening.py). The actors are named in Chinese, typed straight after
Take photo, and the names must show as their own letters, not as empty boxes.

Same harness, options and exit codes as family_evening.py; screenshots in the output folder.
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import family_evening  # noqa: E402
from family_evening import HEIGHT, PROJECT, WIDTH, Evening, widgets  # noqa: E402

# Two names of as many letters: drawn as empty boxes they would look the same.
ACTORS = ["王小明", "李美华"]


def crop(pixels, rect):
    x0, y0, w, h = rect
    rows = []
    for y in range(max(0, y0), min(HEIGHT, y0 + h)):
        start = (y * WIDTH + max(0, x0)) * 3
        rows.append(pixels[start:start + (min(WIDTH, x0 + w) - max(0, x0)) * 3])
    return b"".join(rows)


def dark_share(part):
    dark = sum(1 for i in range(0, len(part) - 2, 3) if part[i] + part[i + 1] + part[i + 2] < 200)
    return dark / max(1, len(part) // 3)


def blue_share(pixels, rect):
    """The share of clearly blue pixels along the inside of rect's edges: the keys' frame."""
    x0, y0, w, h = rect
    edge = [(x, y0 + d) for x in range(x0, x0 + w) for d in range(1, 4)] + \
           [(x0 + d, y) for y in range(y0, y0 + h) for d in range(1, 4)]
    blue = 0
    for x, y in edge:
        i = (y * WIDTH + x) * 3
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        if b > r + 60 and b > g + 20:
            blue += 1
    return blue / len(edge)


class KeyboardEvening(Evening):

    # --- the keys ----------------------------------------------------------------------------

    def focused(self, window_name):
        return next((w for w in widgets(self.app.window(window_name)) if w.get("focus")), None)

    def expect_focus(self, window_name, what, cls=None, text=None):
        def on_it():
            f = self.focused(window_name)
            return f if f and (cls is None or f["class"] == cls) and (text is None or f.get("text") == text) else None
        return self.wait("the keys on %s in %s" % (what, window_name), on_it, 10)

    def tab_to(self, window_name, cls=None, text=None):
        """Tab until the focus is on the widget, as a person watching the focus does."""
        for _ in range(40):
            f = self.focused(window_name)
            if f and (cls is None or f["class"] == cls) and (text is None or f.get("text") == text):
                return f
            before = json.dumps(f, sort_keys=True)
            self.screen.key("Tab")
            self.wait("the focus to move on from %s" % (f or {}).get("text", (f or {}).get("class")),
                      lambda: json.dumps(self.focused(window_name), sort_keys=True) != before, 10)
        self.fail("Tab never reached %s %s" % (cls or "", text or ""))

    def type_letters(self, window_name, text):
        """Types into the focused field a letter at a time, each one checked in the field.
        xdotool lends a spare key to a letter the keymap lacks and then lends it on; a busy
        program can read the key after that, as another letter, which is taken back and typed
        again, as a person would."""
        for n in range(1, len(text) + 1):
            for attempt in range(5):
                self.screen.xdotool("type", "--delay", 120, text[n - 1])
                deadline = time.time() + 5
                got = text[:n - 1]
                while time.time() < deadline and got == text[:n - 1]:
                    time.sleep(0.1)
                    got = (self.focused(window_name) or {}).get("text", "")
                if got == text[:n]:
                    break
                print("    the field shows %r after %r; typing it again" % (got, text[:n]), flush=True)
                for _ in range(max(0, len(got) - (n - 1))):
                    self.screen.key("BackSpace")
                self.wait("the field back to %r" % text[:n - 1],
                          lambda: (self.focused(window_name) or {}).get("text", "") == text[:n - 1], 5)
            else:
                self.fail("the field never showed %r" % text[:n])

    # --- the evening -------------------------------------------------------------------------

    def new_project(self):
        self.step("Return: Create a new project")
        self.screen.key("Return")
        self.shown("StoriesWindow")
        self.expect_focus("StoriesWindow", "the stories", cls="TDCollectionView")
        self.picture("stories")

        self.step("Home, Return: the story, Next")
        self.screen.key("Home", "Return")
        self.shown("NewProjectPanel", modal=True)
        self.expect_focus("NewProjectPanel", "the name", cls="QLineEdit")
        self.screen.type(PROJECT)
        self.picture("name-typed")
        self.screen.key("Return")

    def castings(self, expect_actors=None):
        self.step("castings window")
        castings = self.shown("CastingsWindow")
        self.expect_focus("CastingsWindow", "the characters", cls="TDCollectionView")
        items = widgets(castings, name="CharacterItem")
        if len(items) < len(ACTORS):
            self.fail("%d characters listed" % len(items))
        for i, name in enumerate(ACTORS):
            self.step("character %d: arrows, Space, Take photo, %s, Return" % (i + 1, name))
            self.screen.key("Home", *(["Right"] * i))
            # The screen shows the keys taken once the frame has moved; a map written after that
            # shows whether they opened anything.
            frames = []

            def framed_alone():
                path, pixels = self.picture("character-%d-framed" % (i + 1))
                frames[:] = [blue_share(pixels, item["rect"]) for item in items]
                if frames[i] >= 0.5 and all(f <= 0.2 for j, f in enumerate(frames) if j != i):
                    return path
                os.remove(path)
                self.screen.count -= 1
                return None
            try:
                self.wait("the keys' frame on character %d alone" % (i + 1), framed_alone, 10)
            except family_evening.StepFailed:
                self.fail("the keys' frame is not on character %d alone: %s" % (i + 1, frames))
            if family_evening.window_in(self.fresh_state("after the arrows"), "CapturePanel"):
                self.fail("moving along the characters opened one")
            self.screen.key("space")
            self.shown("CapturePanel", modal=True)
            field = self.expect_focus("CapturePanel", "the name", cls="QLineEdit")
            if field.get("text"):
                self.fail("the name field holds %r before anything was typed" % field["text"])
            self.wait("the camera's picture", lambda: [b for b in widgets(
                self.app.window("CapturePanel"), cls="QPushButton", text="Take photo") if not b.get("disabled")], 30)
            self.tab_to("CapturePanel", cls="QPushButton", text="Take photo")
            self.screen.key("space")
            self.expect_focus("CapturePanel", "the name after the photo", cls="QLineEdit")
            self.type_letters("CapturePanel", name)
            self.picture("capture-panel-%d" % (i + 1))
            self.screen.key("Return")
            self.shown("CastingsWindow")
            self.wait("%s on the character" % name, lambda: self.labels_with("CastingsWindow", name), 10)

        self.step("the names in Chinese letters")
        labels = [self.labels_with("CastingsWindow", "played by " + name)[0] for name in ACTORS]
        path, pixels = self.picture("castings-cast")
        parts = [crop(pixels, l["rect"]) for l in labels]
        if any(dark_share(p) < 0.01 for p in parts):
            self.fail("a name draws no letters: %s" % [dark_share(p) for p in parts])
        if labels[0]["rect"][2:] == labels[1]["rect"][2:] and parts[0] == parts[1]:
            self.fail("two different names draw alike: the letters are empty boxes (%s)" % path)
        photos = os.path.join(self.project_folder, "photos")
        if len(os.listdir(photos) if os.path.isdir(photos) else []) != len(ACTORS):
            self.fail("photos on disk: %s" % (os.listdir(photos) if os.path.isdir(photos) else "none"))
        with open(os.path.join(self.project_folder, "castings.plist"), encoding="utf-8") as f:
            castings_file = f.read()
        missing = [n for n in ACTORS if n not in castings_file]
        if missing:
            self.fail("castings.plist lacks %s" % missing)
        return len(ACTORS)

    def record_pages(self):
        self.step("Tab to Next, Return: the record window")
        self.tab_to("CastingsWindow", cls="QPushButton", text="Next")
        self.screen.key("Return")
        self.shown("RecordWindow")
        self.expect_focus("RecordWindow", "the pages", cls="TDCollectionView")
        self.picture("record-window")
        pages = self.pages()
        if not pages:
            self.fail("no page is listed")
        for i in range(len(pages)):
            self.step("record page %d" % (i + 1))
            if i:
                self.screen.key("Down")
            self.wait("record mode", lambda: widgets(self.app.window("RecordWindow"), cls="TDButtonHoverCell",
                                                     text="Record"), 10)
            self.tab_to("RecordWindow", cls="TDButtonHoverCell", text="Record")
            self.streaming()
            self.screen.key("space")
            self.wait("the countdown", lambda: widgets(self.app.window("RecordWindow"), cls="TDCountDownView"), 5)
            self.wait("the countdown's end", lambda: not widgets(self.app.window("RecordWindow"),
                                                                 cls="TDCountDownView"), 10)
            time.sleep(self.args.page_seconds)
            self.picture("recording-page-%d" % (i + 1))
            self.screen.key("space")
            movie = os.path.join(self.project_folder, "recordings", "%d.mov" % i)
            self.wait("page %d's movie" % (i + 1), lambda: os.path.exists(movie), 20)
            self.wait("play mode after the take", lambda: widgets(self.app.window("RecordWindow"),
                                                                  cls="TDButtonHoverCell", text="Stop"), 15)
            self.expect_focus("RecordWindow", "the pages after the take", cls="TDCollectionView")

    def publish(self):
        self.step("Return: the publish window")
        self.screen.key("Return")
        self.shown("PublishWindow", timeout=60)
        self.expect_focus("PublishWindow", "the text layout", cls="QComboBox")
        self.picture("publish-window")

        self.step("Down: a text layout; Return: Publish")
        self.screen.key("Down")
        self.wait("the layout chosen", lambda: widgets(self.app.window("PublishWindow"), cls="QComboBox")[0]
                  .get("index") == 1, 10)
        self.wait("the movie composed", lambda: not self.labels_with("PublishWindow", "Preparing the movie"), 60)
        self.screen.key("Return")
        self.export_movie()
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name",
                                "-of", "json", self.movie_path], capture_output=True, text=True)
        kinds = {s["codec_type"]: s["codec_name"] for s in json.loads(probe.stdout or "{}").get("streams", [])}
        if kinds != {"video": "h264", "audio": "aac"}:
            self.fail("the movie's streams are %s" % kinds)
        # The credits near the end, to look at the names as the movie draws them.
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                self.movie_path], capture_output=True, text=True)
        length = float(probe.stdout.strip() or 0)
        for k in range(1, 7):
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", "%.2f" % (length * (0.7 + 0.05 * k)),
                            "-i", self.movie_path, "-frames:v", "1", os.path.join(self.out, "movie-end-%d.png" % k)])

    def quit(self):
        self.step("Ctrl+Q, Tab to Quit, Space")
        self.screen.key("ctrl+q")
        alert = self.quit_alert()
        self.tab_to(alert.get("name", alert["class"]), cls="QPushButton", text="Quit")
        self.screen.key("space")
        self.ended_after_quit()

    def play_and_drag(self):
        pass  # placing the face needs the pointer: family_evening.py drags it

    def reopen(self, characters):
        self.step("a new start")
        self.launch("tandrel-second-start")
        self.splash_and_equipment()
        self.step("Home, Return: the recent project")
        self.wait("the project in the recent list", lambda: widgets(
            self.app.window("ProjectsWindow"), cls="QLabel", text=PROJECT), 20)
        self.expect_focus("ProjectsWindow", "the recent projects", cls="TDCollectionView")
        self.screen.key("Home")
        time.sleep(0.5)
        self.picture("recent-project-framed")
        self.screen.key("Return")
        self.shown("CastingsWindow")
        missing = [n for n in ACTORS if not self.labels_with("CastingsWindow", n)]
        if missing:
            self.fail("the castings lack %s" % missing)
        self.picture("castings-reopened")
        self.quit()


if __name__ == "__main__":
    # The pointer's evening's options, tool checks and exit codes, with this evening's steps.
    family_evening.Evening = KeyboardEvening
    sys.exit(family_evening.main())
