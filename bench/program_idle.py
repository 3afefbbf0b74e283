#!/usr/bin/env python3
"""The real program as a family starts it, measured from outside: how many shared libraries it
loads, how long until its first window is on screen and until its windows stand ready, the CPU
that start-up took, and then the whole process idle on its projects window with no devices
(every thread: its share of one core and its wake-ups a second).

    bench/program_idle.py path/to/tandrel [idle seconds]

Starts Xvfb of its own (800x600) and runs the program with a private home, no camera, no
microphone and no story service.
"""
import os
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def process_cpu(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime, every thread


def wakeups(pid):
    """Context switches of each thread: each is a wake-up after a sleep or a preemption."""
    counts = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                counts[task] = sum(int(line.split()[1]) for line in f
                                   if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return counts


def woken_since(before, after):
    # A thread that ended meanwhile (Qt's pool threads expire when idle) counts nothing.
    return sum(n - before.get(task, 0) for task, n in after.items())


def libraries(pid):
    names = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if ".so" in os.path.basename(path):
                names.add(path)
    return len(names)


def visible_windows(env, pid, name="^Tandrel"):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", name],
                            env=env, capture_output=True, text=True)
    return len(result.stdout.split())


def main():
    program = os.path.abspath(sys.argv[1])
    idle = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    with tempfile.TemporaryDirectory() as home:
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                                pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        display = os.read(read, 16).decode().strip()
        os.close(read)
        while not os.path.exists("/tmp/.X11-unix/X" + display):
            time.sleep(0.01)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("TANDREL_CAMERA", "TANDREL_MICROPHONE", "TANDREL_WIDGET_MAP", "QT_QPA"))}
        env.update(HOME=home, DISPLAY=":" + display, XDG_CONFIG_HOME=home + "/.config",
                   XDG_DATA_HOME=home + "/.local/share", XDG_RUNTIME_DIR=home)
        try:
            started = time.monotonic()
            app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=open(home + "/stderr.txt", "w"))
            while visible_windows(env, app.pid) == 0:
                if app.poll() is not None or time.monotonic() - started > 60:
                    sys.exit("the program showed no window: " + open(home + "/stderr.txt").read()[-2000:])
                time.sleep(0.005)
            first = time.monotonic() - started
            first_cpu = process_cpu(app.pid)
            # The splash fades in and out (about 4.5 s); then the stories window and the projects
            # window over it, whose listing starts a second after it shows.
            while visible_windows(env, app.pid) < 2 or visible_windows(env, app.pid, "^Tandrel - Stories$") == 0:
                if app.poll() is not None or time.monotonic() - started > 60:
                    sys.exit("the projects window did not show")
                time.sleep(0.05)
            ready = time.monotonic() - started
            ready_cpu = process_cpu(app.pid)
            loaded = libraries(app.pid)
            time.sleep(5)
            cpu, woke, t0 = process_cpu(app.pid), wakeups(app.pid), time.monotonic()
            time.sleep(idle)
            elapsed = time.monotonic() - t0
            share = 100 * (process_cpu(app.pid) - cpu) / elapsed
            rate = woken_since(woke, wakeups(app.pid)) / elapsed
            threads = len(os.listdir("/proc/%d/task" % app.pid))
            print("start-up: %d shared libraries loaded; first window after %.2f s (CPU %.2f s); projects window "
                  "ready after %.2f s (CPU %.2f s)" % (loaded, first, first_cpu, ready, ready_cpu))
            print("idle on the projects window, no devices, %.0f s: the whole process %.2f%% of one core, "
                  "%.1f wake-ups a second over its %d threads" % (elapsed, share, rate, threads))
        finally:
            if "app" in locals():
                app.terminate()
                try:
                    app.wait(10)
                except subprocess.TimeoutExpired:
                    app.kill()
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    main()
