#!/usr/bin/env python3
"""Quitting the real tandrel from every window, in every way a family asks, with both answers.

For each window and state (the projects window, the stories window, the castings window with and
without its capture panel, the record window in record mode, in play mode, during the countdown
and during a take, the publish window, and an export under way) and each way to ask (Ctrl+Q,
the window's own Quit or close button, the window manager's close): the question comes, Cancel
keeps the program with the window taking the next click, and Quit ends the program within
seconds. Each Quit leaves the project whole: the next start reopens it with its cast and every
take, a take running at the Quit included, and an export cut short keeps the movie that was
there.

One project is made through the windows once; each case then starts the program on a copy of
that home. Cases run in a few workers at once, each with its own Xvfb and openbox.
Exit 77 (skipped) only when Xvfb or the fixtures are missing on a developer's machine.
"""

import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
from family_evening import (ACTORS, PROJECT, Evening, Screen, StepFailed, centre,  # noqa: E402
                            harness_arguments, prepare, program_env, widgets)

QUIT_SECONDS = 20.0  # bounds a hang; the time each Quit took is printed
OLD_MOVIE = b"the movie the family published last week"

# The window each state is seen in, whether it is modal there, and its own Quit button.
STATES = {
    "projects": ("ProjectsWindow", True, "Quit"),
    "stories": ("StoriesWindow", False, "Quit"),
    "name-panel": ("NewProjectPanel", True, None),
    "castings": ("CastingsWindow", False, "Quit"),
    "capture-panel": ("CapturePanel", True, None),
    "record-mode": ("RecordWindow", False, "\u00d7"),
    "play-mode": ("RecordWindow", False, "\u00d7"),
    "countdown": ("RecordWindow", False, "\u00d7"),
    "recording": ("RecordWindow", False, "\u00d7"),
    "publish": ("PublishWindow", False, "Quit"),
    "export": ("ProgressWindow", True, None),
}
WAYS = ("ctrl+q", "button", "window-manager")


class Worker(Evening):
    """One display and one home at a time; runs cases one after another."""

    def __init__(self, args, label, template):
        super().__init__(args)
        self.label = label
        self.out = os.path.join(args.out, label)
        os.makedirs(self.out, exist_ok=True)
        self.base = tempfile.mkdtemp(prefix="tandrel-quit-")
        self.home = os.path.join(self.base, "home")
        runtime = os.path.join(self.base, "run")
        os.makedirs(runtime, mode=0o700)
        if template:
            shutil.copytree(template, self.home, symlinks=True)
        else:
            os.makedirs(self.home)
        self.project_folder = os.path.join(self.home, "Tandrel Projects", PROJECT)
        self.movie_path = os.path.join(self.home, PROJECT + ".mov")
        self.screen = Screen(self.out, self.home)
        self.env = program_env(self.screen, self.home, runtime, args.camera,
                               os.path.join(self.base, "widgets.json"))
        self.unchecked_takes = set()

    def step(self, name):
        self.step_name = name
        print("[%6.1f s] %s: %s" % (time.time() - self.started, self.label, name), flush=True)

    def close(self):
        if self.app:
            self.app.stop()
            self.app = None
        self.screen.close()
        shutil.rmtree(self.base, ignore_errors=True)

    # --- on disk ----------------------------------------------------------------------------

    def recordings(self):
        return os.path.join(self.project_folder, "recordings")

    def recorded_pages(self):
        folder = self.recordings()
        names = os.listdir(folder) if os.path.isdir(folder) else []
        return sorted(int(n[:-4]) for n in names if n.endswith(".mov") and n[:-4].isdigit())

    def take_streams(self, page):
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration", "-of",
                                "csv=p=0", os.path.join(self.recordings(), "%d.mov" % page)],
                               capture_output=True, text=True)
        streams = {}
        for line in probe.stdout.split():
            kind, _, duration = line.partition(",")
            try:
                streams[kind] = float(duration)
            except ValueError:
                streams[kind] = 0.0
        return streams

    def exported_bytes(self):
        """How much of the movie under way is written; it goes beside its name until it ends."""
        try:
            return os.path.getsize(self.movie_path + ".partial")
        except OSError:
            return -1

    # --- getting there ----------------------------------------------------------------------

    def projects(self):
        self.step("start: the projects window")
        self.launch("tandrel-" + self.case_name)
        self.wait("the splash", lambda: self.app.window("TDSplashWindow"), 30)

        def projects_or_alert():
            for w in self.app.state()["windows"]:
                if w["class"] == "QMessageBox" and widgets(w, text="Could not download online story data."):
                    return w
            return self.app.window("ProjectsWindow")
        w = self.wait("the projects window", projects_or_alert, 45)
        if w["class"] == "QMessageBox":
            self.screen.click(*centre(widgets(w, cls="QPushButton")[0]["rect"]))
        return self.shown("ProjectsWindow", modal=True, timeout=30)

    def castings(self):
        self.projects()
        self.step("reopen the project")
        recent = self.wait("the project in the recent list", lambda: widgets(
            self.app.window("ProjectsWindow"), cls="QLabel", text=PROJECT), 30)
        self.screen.click(*centre(recent[0]["rect"]))
        self.shown("CastingsWindow", timeout=30)
        self.wait("the cast reopened", lambda: self.labels_with("CastingsWindow", ACTORS[0]), 10)

    def record_window(self):
        self.castings()
        self.step("the record window")
        self.press("CastingsWindow", "Next")
        self.shown("RecordWindow", timeout=30)
        self.wait("the pages", self.pages, 10)
        # A take that was running at a Quit is the page's take now.
        for page in sorted(self.unchecked_takes):
            self.step("page %d reopens with its take" % (page + 1))
            self.screen.click(*centre(self.pages()[page]["rect"]))
            # Another page may have been in play mode: only a map drawn after the click tells.
            self.fresh_state("page %d chosen" % (page + 1))
            self.wait("page %d in play mode" % (page + 1), self.in_play_mode, 15)
        self.unchecked_takes.clear()

    def in_play_mode(self):
        return widgets(self.app.window("RecordWindow"), cls="TDButtonHoverCell", text="Stop")

    def countdown_shown(self):
        return widgets(self.app.window("RecordWindow"), cls="TDCountDownView")

    def record_mode(self):
        """A page ready to record: one without a take, or else one shown live again."""
        recorded = self.recorded_pages()
        pages = self.pages()
        free = [i for i in range(len(pages)) if i not in recorded]
        self.page = free[0] if free else len(pages) - 1
        self.screen.click(*centre(pages[self.page]["rect"]))
        if not free:
            self.wait("play mode", self.in_play_mode, 15)
            self.press("RecordWindow", "Record mode", cls="TDButtonHoverCell")
        self.wait("record mode", lambda: not self.in_play_mode() and widgets(
            self.app.window("RecordWindow"), cls="TDButtonHoverCell", text="Record"), 15)
        self.streaming()

    def start_countdown(self):
        self.press("RecordWindow", "Record", cls="TDButtonHoverCell")
        self.wait("the countdown", self.countdown_shown, 10)

    def start_take(self, seconds=1.5):
        self.start_countdown()
        self.wait("the countdown's end", lambda: not self.countdown_shown(), 10)
        time.sleep(seconds)

    def publish_window(self):
        self.record_window()
        self.step("the publish window")
        self.press("RecordWindow", "Next")
        self.shown("PublishWindow", timeout=90)

    def export(self):
        self.publish_window()
        self.step("Publish over last week's movie")
        with open(self.movie_path, "wb") as f:
            f.write(OLD_MOVIE)
        self.press("PublishWindow", "Publish")
        self.wait("the save panel", lambda: next((w for w in self.app.state()["windows"]
                                                  if w["class"] == "QFileDialog" and w["active"]), None), 20)
        self.screen.key("ctrl+a")
        self.screen.type(self.movie_path)
        self.screen.key("Return")

        def replace_question():
            for w in self.app.state()["windows"]:
                if w["class"] == "QMessageBox" and w["active"]:
                    yes = [b for b in widgets(w, cls="QPushButton") if (b.get("text") or "").replace("&", "") == "Yes"]
                    if yes:
                        return yes[0]
            return None
        self.screen.click(*centre(self.wait("the question whether to replace it", replace_question, 15)["rect"]))
        self.shown("ProgressWindow", modal=True, timeout=60)
        self.export_started = time.time()

    def enter(self, state):
        if state == "projects":
            self.projects()
        elif state == "stories":
            self.projects()
            self.press("ProjectsWindow", "Create a new project")
            self.shown("StoriesWindow", timeout=30)
        elif state == "name-panel":
            self.projects()
            self.press("ProjectsWindow", "Create a new project")
            stories = self.shown("StoriesWindow", timeout=30)
            self.screen.click(*centre(widgets(stories, name="StoryItem")[0]["rect"]))
            self.press("StoriesWindow", "Next")
            self.shown("NewProjectPanel", modal=True)
        elif state == "castings":
            self.castings()
        elif state == "capture-panel":
            self.castings()
            items = widgets(self.app.window("CastingsWindow"), name="CharacterItem")
            self.screen.click(*centre(items[-1]["rect"]))
            self.shown("CapturePanel", modal=True)
        elif state in ("record-mode", "play-mode", "countdown", "recording"):
            self.record_window()
            if state == "play-mode":
                self.screen.click(*centre(self.pages()[self.recorded_pages()[0]]["rect"]))
                self.wait("play mode", self.in_play_mode, 15)
            else:
                self.record_mode()
            if state == "countdown":
                self.start_countdown()
            elif state == "recording":
                self.start_take()
        elif state == "publish":
            self.publish_window()
        elif state == "export":
            self.export()

    # --- asking -----------------------------------------------------------------------------

    def ask(self, state, way):
        name, modal, quit_button = STATES[state]
        self.shown(name, modal=modal)
        if way == "ctrl+q":
            self.screen.key("ctrl+q")
        elif way == "window-manager":
            self.screen.key("alt+F4")
        else:
            self.press(name, quit_button)
        alert = self.wait("the quit question", lambda: next((w for w in self.app.state()["windows"]
                                                             if w["class"] == "QMessageBox" and w["active"]
                                                             and w["modal"] and widgets(w, text="Quit")), None), 15)
        if not widgets(alert, text="Are you sure you want to quit Tandrel?"):
            self.fail("the question reads %s" % [w.get("text") for w in alert["widgets"]])
        return alert

    def answer(self, alert, button):
        self.screen.click(*centre(widgets(alert, cls="QPushButton", text=button)[0]["rect"]))

    def still_there(self, state):
        """After Cancel: the window is back, taking input, and what it was doing goes on."""
        name, modal, quit_button = STATES[state]
        self.shown(name, modal=modal)
        if self.app.window("QMessageBox"):
            self.fail("a question is still up")
        if state == "export":
            start = self.exported_bytes()
            self.wait("the export going on", lambda: self.exported_bytes() > start, 30)
            print("    %s: the export goes on, %.1f s after it began" % (self.label, time.time() - self.export_started),
                  flush=True)
            return
        if quit_button is None:
            # A panel: the next click puts the pointer in its name field, and the name is typed.
            field = widgets(self.app.window(name), cls="QLineEdit")[0]
            self.screen.click(*centre(field["rect"]))
            self.screen.key("ctrl+a")
            self.screen.type("Zed")
            self.wait("the panel taking the name", lambda: widgets(self.app.window(name),
                                                                   cls="QLineEdit")[0].get("text") == "Zed", 10)
            return
        if state == "countdown":
            # The count goes on under the question and begins the take; the next click stops it,
            # and the page is counted down afresh for the Quit.
            self.wait("the take after the count", lambda: not self.countdown_shown(), 10)
            time.sleep(1.5)
            self.press("RecordWindow", "Record", cls="TDButtonHoverCell")
            self.wait("play mode after the take", self.in_play_mode, 20)
            self.unchecked_takes.add(self.page)
            self.press("RecordWindow", "Record mode", cls="TDButtonHoverCell")
            self.wait("record mode", lambda: not self.in_play_mode(), 15)
            self.streaming()
            self.start_countdown()
            return
        # The next click reaches the window: its own Quit button asks again.
        self.answer(self.ask(state, "button"), "Cancel")
        self.shown(name, modal=modal)

    def quit_ends(self, state, alert):
        asked = time.time()
        self.answer(alert, "Quit")
        while self.app.process.poll() is None:
            if time.time() - asked > QUIT_SECONDS:
                self.fail("tandrel is still running %.0f s after Quit" % QUIT_SECONDS)
            time.sleep(0.1)
        took = time.time() - asked
        if self.app.process.returncode != 0:
            self.fail("tandrel ended with %d" % self.app.process.returncode)
        self.app.log.close()
        self.app = None
        print("    %s: ended %.1f s after Quit" % (self.label, took), flush=True)

    def after_quit(self, state, shortest):
        if state == "recording":
            streams = self.take_streams(self.page)
            if "video" not in streams or streams["video"] < shortest or "audio" not in streams:
                self.fail("the take running at the Quit was not kept: %s" % streams)
            self.unchecked_takes.add(self.page)
        if state == "export":
            with open(self.movie_path, "rb") as f:
                if f.read() != OLD_MOVIE:
                    self.fail("the export cut short by the Quit replaced last week's movie")
            left = [n for n in os.listdir(self.home) if n.startswith(PROJECT + ".mov")]
            if left != [PROJECT + ".mov"]:
                self.fail("the export left %s" % left)

    def case(self, state, way):
        self.case_name = "%s-%s" % (state, way)
        self.enter(state)
        self.step("%s, %s: Cancel" % (state, way))
        self.answer(self.ask(state, way), "Cancel")
        self.still_there(state)
        self.picture(self.case_name + "-cancelled")
        self.step("%s, %s: Quit" % (state, way))
        alert = self.ask(state, way)
        self.picture(self.case_name + "-asked")
        if state == "export" and not self.app.window("ProgressWindow"):
            self.fail("the export ended before Quit was asked: a longer --take-seconds makes a longer movie")
        shortest = 0.5
        if state == "countdown" and not self.countdown_shown():
            # The count ran out under a slow machine's question: the take it began is kept too.
            print("    %s: the take had begun when Quit was asked" % self.label, flush=True)
            state, shortest = "recording", 0.0
        self.quit_ends(state, alert)
        self.after_quit(state, shortest)

    def finish(self):
        """The last Quit's take, if any, is seen again in a start of its own."""
        if self.unchecked_takes:
            self.case_name = "reopen"
            self.record_window()
            self.app.stop()
            self.app = None

    # --- the project every case starts from -----------------------------------------------

    def make_project(self):
        self.case_name = "making-the-project"
        self.projects()
        self.step("a new project")
        self.press("ProjectsWindow", "Create a new project")
        stories = self.shown("StoriesWindow", timeout=30)
        self.screen.click(*centre(widgets(stories, name="StoryItem")[0]["rect"]))
        self.press("StoriesWindow", "Next")
        self.shown("NewProjectPanel", modal=True)
        self.wait("the name field focused", lambda: any(w.get("focus") for w in widgets(
            self.app.window("NewProjectPanel"), cls="QLineEdit")))
        self.screen.type(PROJECT)
        self.screen.key("Return")
        castings = self.shown("CastingsWindow", timeout=30)
        self.step("an actor for the first character")
        self.screen.click(*centre(widgets(castings, name="CharacterItem")[0]["rect"]))
        self.shown("CapturePanel", modal=True)
        self.press("CapturePanel", "Take photo")
        time.sleep(0.8)
        field = widgets(self.app.window("CapturePanel"), cls="QLineEdit")[0]
        self.screen.click(*centre(field["rect"]))
        self.screen.key("ctrl+a")
        self.screen.type(ACTORS[0])
        self.press("CapturePanel", "Done")
        self.shown("CastingsWindow")
        self.wait("the actor's name on the character", lambda: self.labels_with("CastingsWindow", ACTORS[0]), 10)
        self.step("a take of the first page")
        self.press("CastingsWindow", "Next")
        self.shown("RecordWindow", timeout=30)
        self.wait("the pages", self.pages, 10)
        self.screen.click(*centre(self.pages()[0]["rect"]))
        self.record_mode()
        # A long first page gives the export time enough to be asked about while it runs.
        self.start_take(self.args.take_seconds)
        self.press("RecordWindow", "Record", cls="TDButtonHoverCell")
        self.wait("play mode after the take", self.in_play_mode, 20)
        if "audio" not in self.take_streams(0):
            self.fail("the first take has no sound: %s" % self.take_streams(0))
        # Ended from the castings window, so that the cases all start from a project on disk.
        self.press("RecordWindow", "Back")
        self.shown("CastingsWindow", timeout=30)
        self.quit_ends("castings", self.ask("castings", "ctrl+q"))


def run_worker(worker, cases, failures, lock):
    """Every case is run, also after one fails, so that a failure shows which cases it spans."""
    def failed(what):
        print("FAILED: %s: %s" % (worker.label, what), flush=True)
        with lock:
            failures.append("%s: %s" % (worker.label, what))
        if worker.app:
            worker.app.stop()
            worker.app = None
    try:
        while True:
            try:
                state, way = cases.get_nowait()
            except queue.Empty:
                break
            try:
                worker.case(state, way)
            except StepFailed as failure:
                failed(failure)
        worker.finish()
    except StepFailed as failure:
        failed(failure)
    except Exception as error:  # a broken script must fail the test, not hang it
        failed(repr(error))
    finally:
        worker.close()


def main():
    parser = harness_arguments()
    parser.add_argument("--workers", type=int, default=3, help="programs run side by side, each on its own display")
    parser.add_argument("--take-seconds", type=float, default=30, help="length of the first page's take")
    parser.add_argument("--only", default="", help="STATE or STATE:WAY, comma-separated, to run a part")
    args = parser.parse_args()

    prepare(args)
    started = time.time()

    # The panels and the progress window have no Quit button of their own.
    matrix = [(s, w) for w in WAYS for s in STATES if not (w == "button" and STATES[s][2] is None)]
    if args.only:
        wanted = args.only.split(",")
        matrix = [(s, w) for s, w in matrix if s in wanted or "%s:%s" % (s, w) in wanted]

    templates = tempfile.mkdtemp(prefix="tandrel-quit-home-")
    try:
        return run_matrix(args, matrix, os.path.join(templates, "home"), started)
    finally:
        shutil.rmtree(templates, ignore_errors=True)


def run_matrix(args, matrix, template, started):
    maker = Worker(args, "making", None)
    try:
        maker.make_project()
        shutil.copytree(maker.home, template, symlinks=True)
    except StepFailed as failure:
        print("FAILED: making: %s" % failure)
        return 1
    finally:
        maker.close()

    cases = queue.Queue()
    for case in matrix:
        cases.put(case)
    failures = []
    lock = threading.Lock()
    workers = [Worker(args, "worker-%d" % (i + 1), template) for i in range(max(1, args.workers))]
    threads = [threading.Thread(target=run_worker, args=(w, cases, failures, lock)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        for failure in failures:
            print("FAILED: " + failure)
        return 1
    print("passed %d cases in %.0f s; screenshots in %s" % (len(matrix), time.time() - started, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
