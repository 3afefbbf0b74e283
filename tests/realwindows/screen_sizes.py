#!/usr/bin/env python3
"""Every window of the real tandrel on the screens a family has, from 1024x768 up.

At each size it starts Xvfb and openbox, runs tandrel on a project made beforehand on disk
(a story and its castings), and visits every window: the splash, the equipment check, the
stories window (both tabs) with its name panel, the castings window with its capture panel, the record
window in record and in play mode, the publish window with its progress window. In each it
reads the widget map and checks that every widget lies on the screen and inside what holds
it, that no two siblings overlap unless one holds the other, and, in the record window, that
the page is the largest 4:3 picture that fits, never smaller than the camera preview, with
its text in at most three lines. Screenshots of every window at every size go into the
output folder; every fault found is listed, by size and window, before the script fails.
"""

import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import family_evening  # noqa: E402  (the harness beside this script)
from family_evening import Evening, Screen, StepFailed, centre, widgets  # noqa: E402

SIZES = [(1024, 768), (1280, 800), (1366, 768), (1920, 1080)]
PROJECT = "Screens"
STORY = "The Moonlit Acorn"
CAST = [("Hazel", "Mum"), ("Ollie", "Sam")]
# A text line keeps whole up to this many lines wherever the screen is at least this size.
MOST_TEXT_LINES = 3
# How far the page must be from growing in every direction: at most a margin between controls.
PAGE_SLACK = 26


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return min(ax + aw, bx + bw) > max(ax, bx) and min(ay + ah, by + bh) > max(ay, by)


def label(widget):
    text = widget.get("text")
    return "%s%s%s" % (widget["class"], "#" + widget["name"] if widget.get("name") else "",
                       " \"%s\"" % text[:30] if text else "")


def scrolled(widget, all_widgets):
    """Inside a scroll area's viewport: scrolled out of sight on purpose, not cut off."""
    parent = widget.get("parent", -1)
    while parent >= 0:
        if all_widgets[parent].get("name") == "qt_scrollarea_viewport":
            return True
        parent = all_widgets[parent].get("parent", -1)
    return False


def layout_faults(window, width, height):
    """What is off the screen, cut off by what holds it, or lying over a sibling."""
    faults = []
    screen = (0, 0, width, height)
    if not inside(window["rect"], screen):
        faults.append("the window %s does not fit the screen" % (window["rect"],))
    all_widgets = window["widgets"]
    for w in all_widgets:
        if w["rect"][2] <= 0 or w["rect"][3] <= 0 or scrolled(w, all_widgets):
            continue
        parent = all_widgets[w["parent"]] if w.get("parent", -1) >= 0 else window
        if not inside(w["rect"], screen):
            faults.append("%s at %s is off the screen" % (label(w), w["rect"]))
        elif not inside(w["rect"], parent["rect"]):
            faults.append("%s at %s is cut off by %s at %s" % (label(w), w["rect"], label(parent), parent["rect"]))
        if w.get("clipped"):
            faults.append("%s at %s is too small for what it shows" % (label(w), w["rect"]))
    siblings = {}
    for i, w in enumerate(all_widgets):
        if w["rect"][2] > 0 and w["rect"][3] > 0 and not scrolled(w, all_widgets):
            siblings.setdefault(w.get("parent", -1), []).append(w)
    for group in siblings.values():
        for i, a in enumerate(group):
            for b in group[i + 1:]:
                if overlap(a["rect"], b["rect"]) and not inside(a["rect"], b["rect"]) \
                        and not inside(b["rect"], a["rect"]):
                    faults.append("%s at %s overlaps %s at %s" % (label(a), a["rect"], label(b), b["rect"]))
    return faults


def page_faults(window):
    """The record window's page: 4:3, not smaller than the camera preview, as large as fits,
    and its text in few enough lines, all inside the text's view."""
    faults = []
    all_widgets = window["widgets"]
    pages = [w for w in all_widgets if w["class"] in ("TDRecordView", "TDPlayerView")]
    previews = widgets(window, name="CameraPreview")
    if not pages:
        return ["no page is shown"]
    page = pages[0]
    x, y, w, h = page["rect"]
    if abs(w * 3 - h * 4) > 4:
        faults.append("the page is %dx%d, not 4:3" % (w, h))
    for preview in previews:
        if w < preview["rect"][2] or h < preview["rect"][3]:
            faults.append("the page (%dx%d) is smaller than the camera preview (%dx%d)"
                          % (w, h, preview["rect"][2], preview["rect"][3]))
    # Grown by a margin on every side (4:3 kept), it must meet another control or the window's
    # edge: else a larger page would have fitted.
    grow_x = max(PAGE_SLACK, PAGE_SLACK * 4 // 3 + 1)
    grow_y = grow_x * 3 // 4
    grown = (x - grow_x, y - grow_y, w + 2 * grow_x, h + 2 * grow_y)
    others = [o for o in all_widgets if o.get("parent") == page.get("parent") and o is not page
              and o["rect"][2] > 0 and o["rect"][3] > 0 and not inside(grown, o["rect"])
              and not inside(o["rect"], page["rect"])]
    if inside(grown, window["rect"]) and not any(overlap(grown, o["rect"]) for o in others):
        faults.append("the page (%dx%d) could be larger: nothing is within %d points of it" % (w, h, PAGE_SLACK))
    for text in widgets(window, cls="TDTextView"):
        if text.get("lines", 0) > MOST_TEXT_LINES:
            faults.append("the page's text takes %d lines in a view %d wide" % (text["lines"], text["rect"][2]))
        if "textRect" in text and not inside(text["textRect"], text["rect"]):
            faults.append("the page's text at %s is cut off by its view at %s" % (text["textRect"], text["rect"]))
    return faults


def write_project(home, photo_source):
    """A project of the bundled story with both characters cast, as the castings window saves it."""
    folder = os.path.join(home, "Tandrel Projects", PROJECT)
    for sub in ("photos", "recordings", "thumbnails"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    with open(os.path.join(folder, "project.plist"), "wb") as f:
        plistlib.dump({"story": STORY, "dedicationEnabled": False}, f, sort_keys=False)
    with open(os.path.join(folder, "castings.plist"), "wb") as f:
        plistlib.dump([{"name": name, "actor": actor} for name, actor in CAST], f, sort_keys=False)
    for name, _ in CAST:
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", "1", "-i", photo_source, "-frames:v", "1",
                        "-vf", "scale=320:240", os.path.join(folder, "photos", name + ".png")], check=True)
    return folder


class ScreenSizes(Evening):
    """One visit of every window at one screen size; the project lives on from size to size."""

    def __init__(self, args, home, base, size):
        super().__init__(args)
        self.home, self.base, self.size = home, base, size
        self.tag = "%dx%d" % size
        self.faults = []
        self.project_folder = os.path.join(home, "Tandrel Projects", PROJECT)
        # One movie per size: a cancelled export may leave its file, and replacing it asks first.
        self.movie_path = os.path.join(home, "%s %s.mov" % (PROJECT, self.tag))

    def picture(self, name):
        return self.screen.shot("%s-%s" % (self.tag, name))

    def look(self, what, *names, page=False):
        """Checks the windows named (all on screen now) and takes their picture."""
        # A panel grows into place: the map is read once the windows stand still. A map left
        # unwritten (the program held up, as on a busy machine) shows a growing panel frozen at
        # its start, so the program must have written it twice more meanwhile.
        def settled():
            first = self.app.state()
            time.sleep(0.4)
            state = self.app.state()
            if state.get("tick", 0) - first.get("tick", 0) < 2:
                return None
            return state if [w["rect"] for w in state["windows"]] == [w["rect"] for w in first["windows"]] else None
        state = self.wait("the windows standing still", settled, 10)
        found = []
        for name in names:
            window = next((w for w in state["windows"] if w.get("name") == name or w["class"] == name), None)
            if not window:
                self.fail("%s is not on the screen" % name)
            found.append(window)
            for fault in layout_faults(window, *self.size):
                self.faults.append("%s, %s, %s: %s" % (self.tag, what, name, fault))
            if page:
                for fault in page_faults(window):
                    self.faults.append("%s, %s: %s" % (self.tag, what, fault))
        path, _ = self.picture(what.replace(" ", "-"))
        print("    %s: %s" % (what, os.path.basename(path)), flush=True)
        return found

    def record_window(self):
        self.step("record window")
        self.press("CastingsWindow", "Next")
        self.shown("RecordWindow")
        pages = self.wait("the pages listed", self.pages)
        first_recorded = os.path.exists(os.path.join(self.project_folder, "recordings", "0.mov"))
        if not first_recorded:
            self.wait("record mode", lambda: widgets(self.app.window("RecordWindow"), cls="TDButtonHoverCell",
                                                     text="Record"))
            self.wait("the page's text", lambda: any(t.get("lines") for t in widgets(
                self.app.window("RecordWindow"), cls="TDTextView")), 10)
            self.look("record mode", "RecordWindow", page=True)
            self.step("record page 1")
            self.streaming()
            record = widgets(self.app.window("RecordWindow"), cls="TDButtonHoverCell", text="Record")
            self.screen.click(*centre(record[0]["rect"]))
            self.wait("the countdown", lambda: widgets(self.app.window("RecordWindow"), cls="TDCountDownView"), 3)
            self.look("countdown", "RecordWindow", page=True)
            self.wait("the countdown's end", lambda: not widgets(self.app.window("RecordWindow"),
                                                                 cls="TDCountDownView"), 6)
            time.sleep(1.0)
            self.screen.click(*centre(record[0]["rect"]))
        self.wait("play mode", lambda: widgets(self.app.window("RecordWindow"), cls="TDButtonHoverCell",
                                               text="Stop"), 15)
        self.wait("the page's text", lambda: any(t.get("lines") for t in widgets(
            self.app.window("RecordWindow"), cls="TDTextView")), 10)
        time.sleep(0.5)
        self.look("play mode", "RecordWindow", page=True)
        if first_recorded:
            self.step("a page not recorded: record mode")
            self.screen.click(*centre(pages[1]["rect"]))
            self.wait("record mode", lambda: widgets(self.app.window("RecordWindow"), cls="TDButtonHoverCell",
                                                     text="Record"))
            time.sleep(0.5)
            self.look("record mode", "RecordWindow", page=True)

    def visit(self):
        self.step("%s: splash" % self.tag)
        self.wait("the splash", lambda: self.app.window("TDSplashWindow"), 15)
        self.look("splash", "TDSplashWindow")

        self.step("equipment check")
        projects = self.wait("the projects window", lambda: self.app.window("ProjectsWindow"), 30)
        alert = next((w for w in self.app.state()["windows"] if w["class"] == "QMessageBox"), None)
        if alert:
            self.screen.click(*centre(widgets(alert, cls="QPushButton")[0]["rect"]))
        projects = self.shown("ProjectsWindow", modal=True)
        recent = self.wait("the project in the recent list", lambda: widgets(
            self.app.window("ProjectsWindow"), cls="QLabel", text=PROJECT), 20)
        time.sleep(1.0)  # the camera's picture
        self.look("equipment check", "ProjectsWindow")

        self.step("stories window and its name panel")
        self.press("ProjectsWindow", "Create a new project")
        stories = self.shown("StoriesWindow")
        self.look("stories", "StoriesWindow")
        self.press("StoriesWindow", "More Stories")
        self.wait("the catalogue's tab", lambda: not widgets(self.app.window("StoriesWindow"), name="StoryItem"), 10)
        self.look("more stories", "StoriesWindow")
        self.press("StoriesWindow", "My Stories")
        stories = self.wait("the stories listed", lambda: widgets(self.app.window("StoriesWindow"), name="StoryItem")
                            and self.app.window("StoriesWindow"), 10)
        items = widgets(stories, name="StoryItem")
        if not items:
            self.fail("no story is listed")
        self.screen.click(*centre(items[0]["rect"]))
        self.press("StoriesWindow", "Next")
        self.shown("NewProjectPanel", modal=True)
        self.look("name panel", "StoriesWindow", "NewProjectPanel")
        self.screen.key("Escape")
        self.shown("StoriesWindow")
        self.press("StoriesWindow", "Back")
        self.shown("ProjectsWindow", modal=True)
        recent = self.wait("the project in the recent list", lambda: widgets(
            self.app.window("ProjectsWindow"), cls="QLabel", text=PROJECT), 20)
        self.screen.click(*centre(recent[0]["rect"]))

        self.step("castings window and its capture panel")
        castings = self.shown("CastingsWindow")
        self.wait("the actors' names", lambda: all(self.labels_with("CastingsWindow", actor) for _, actor in CAST), 10)
        self.look("castings", "CastingsWindow")
        self.screen.click(*centre(widgets(castings, name="CharacterItem")[0]["rect"]))
        self.shown("CapturePanel", modal=True)
        time.sleep(1.0)  # the camera's picture
        self.look("capture panel", "CastingsWindow", "CapturePanel")
        self.press("CapturePanel", "Cancel")
        self.shown("CastingsWindow")

        self.record_window()

        self.step("publish window and its progress window")
        self.press("RecordWindow", "Next")
        self.shown("PublishWindow", timeout=60)
        self.wait("the movie's length", lambda: [s for s in widgets(
            self.app.window("PublishWindow"), cls="TDTimeSlider") if s.get("maximum", 0) > 0])
        self.wait("the movie composed", lambda: not self.labels_with("PublishWindow", "Preparing the movie"), 60)
        self.look("publish", "PublishWindow")
        self.press("PublishWindow", "Publish")
        self.wait("the save panel", lambda: next((w for w in self.app.state()["windows"]
                                                  if w["class"] == "QFileDialog" and w["active"]), None), 15)
        self.screen.key("ctrl+a")
        self.screen.type(self.movie_path)
        self.screen.key("Return")
        self.shown("ProgressWindow", modal=True, timeout=30)
        self.look("progress", "PublishWindow", "ProgressWindow")
        self.press("ProgressWindow", "Cancel")
        self.shown("PublishWindow", timeout=60)
        self.quit()

    def run(self):
        family_evening.WIDTH, family_evening.HEIGHT = self.size
        runtime = os.path.join(self.base, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.screen = Screen(self.out, self.home)
        self.screen.count = {s: i * 100 for i, s in enumerate(SIZES)}[self.size]
        self.env = family_evening.program_env(self.screen, self.home, runtime, self.args.camera,
                                              os.path.join(self.base, "widgets.json"))
        try:
            self.launch("tandrel-" + self.tag)
            self.visit()
        finally:
            if self.app:
                self.app.stop()
            self.screen.close()


def main():
    parser = family_evening.harness_arguments()
    parser.add_argument("--size", action="append", help="only this size, as WIDTHxHEIGHT (repeatable)")
    args = parser.parse_args()

    family_evening.prepare(args, tools=("Xvfb", "openbox", "xdotool", "xprop", "ffmpeg"))
    sizes = [tuple(int(n) for n in s.split("x")) for s in args.size] if args.size else SIZES
    started = time.time()
    base = tempfile.mkdtemp(prefix="tandrel-screens-")
    home = os.path.join(base, "home")
    os.makedirs(home)
    faults, broken = [], []
    try:
        write_project(home, args.camera)
        for size in sizes:
            visit = ScreenSizes(args, home, base, size)
            try:
                visit.run()
            except StepFailed as failure:
                broken.append("%dx%d: %s" % (size + (failure,)))
            faults += visit.faults
    finally:
        shutil.rmtree(base, ignore_errors=True)
    for line in broken + faults:
        print("FAULT: " + line)
    if broken or faults:
        print("FAILED: %d windows or steps with faults" % len(broken + faults))
        return 1
    print("passed in %.0f s; screenshots in %s" % (time.time() - started, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
