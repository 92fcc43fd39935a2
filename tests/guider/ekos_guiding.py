#!/usr/bin/python3
"""KStars/Ekos itself drives `korvelux guide --auto` as it drives PHD2: headless KStars (Xvfb, a private D-Bus session
and a private HOME), its Ekos started on the INDI simulators profile with PHD2 as the guider, and Ekos's Guide module
told over D-Bus to connect, guide (our guider calibrates first), dither and stop, while both sides' logs are read.

Usage: ekos_guiding.py [--keep DIR] [--sim-speed S] KORVELUX_COMMAND...
Exits 77 (skipped) where kstars, xvfb-run, dbus-run-session, qdbus or the INDI simulators are missing.
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
# What Ekos needs besides KStars: the X server and D-Bus session it runs in, the D-Bus client the steps are sent with,
# and the INDI server and simulators of the profile that starts Ekos.
NEEDED = ["kstars", "xvfb-run", "dbus-run-session", "dbus-monitor", "qdbus", "indiserver", "indi_simulator_ccd",
          "indi_simulator_telescope"]

KSTARS = "org.kde.kstars"
EKOS = "/KStars/Ekos"
GUIDE = "/KStars/Ekos/Guide"
GUIDE_IF = "org.kde.kstars.Ekos.Guide"

INDI_PORT = 7624
# Guide steps after the dither, before Ekos's RMS is read.
RMS_STEPS = 30

# Ekos's guide states (Ekos::GuideState), as its Guide module reports them in its status property.
GUIDE_ABORTED, GUIDE_CONNECTED, GUIDE_GUIDING = 1, 2, 12

# Each step's bound in seconds. The simulated camera runs faster than real time, so a calibration of about 35 frames
# takes seconds; the bounds are for a loaded machine, not for how long a step takes.
STEP_TIMEOUT = 60


def log(text):
    print(text, flush=True)


class Output:
    """A child's output, read line by line as it comes: kept in a file for after the run and in memory, and each line
    wakes whoever waits on the activity condition given, so that waits are for something the child said, not for a
    time to pass."""

    def __init__(self, path, activity):
        self.path = path
        self.activity = activity
        self.text = ""
        self.ended = False
        self.thread = None

    def follow(self, proc):
        def read():
            with open(self.path, "w", errors="replace") as f:
                for line in iter(proc.stdout.readline, ""):
                    f.write(line)
                    f.flush()
                    with self.activity:
                        self.text += line
                        self.activity.notify_all()
            with self.activity:
                self.ended = True
                self.activity.notify_all()
        self.thread = threading.Thread(target=read, daemon=True)
        self.thread.start()
        return self

    def join(self):
        if self.thread:
            self.thread.join(timeout=20)


def child(command, path, activity, **kwargs):
    """Starts a child whose output an Output follows."""
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                            start_new_session=True, **kwargs)
    return proc, Output(path, activity).follow(proc)


def kstarsrc(port):
    # The first-run wizard would wait for a person; verbose logging writes Ekos's PHD2 requests, answers and events to
    # KStars's stderr; the guider is PHD2 on our port.
    return f"""[GUI]
RunStartupWizard=false

[General]
VerboseLogging=true
RegularLogging=false
DisableLogging=false
LogToDefault=true
LogToFile=true
GuideLogging=true

[Guide]
GuiderType=1
PHD2Host=127.0.0.1
PHD2Port={port}
"""


def private_environment(home):
    env = dict(os.environ)
    for name, sub in [("HOME", ""), ("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                      ("XDG_CACHE_HOME", ".cache"), ("XDG_RUNTIME_DIR", "run")]:
        path = os.path.join(home, sub) if sub else home
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    env["QT_QPA_PLATFORM"] = "xcb"
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def start_guider(command, work, sim_speed):
    activity = threading.Condition()
    proc, out = child(command + ["guide", "--auto", "--simulate", "--sim-rig", "--sim-speed", str(sim_speed), "--port",
                                 "0", "--log", os.path.join(work, "guide.log")],
                      os.path.join(work, "korvelux.out"), activity)
    # The server prints its address first; --port 0 took a free port.
    address = re.compile(r"PHD2 event server on 127\.0\.0\.1:(\d+)")
    with activity:
        activity.wait_for(lambda: address.search(out.text) or out.ended, STEP_TIMEOUT)
        m = address.search(out.text)
    if not m:
        stop(proc)
        raise SystemExit("korvelux guide --auto did not start: " + out.text)
    return proc, out, int(m.group(1))


def stop(proc, sig=signal.SIGTERM):
    if proc.poll() is None:
        os.killpg(proc.pid, sig)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


# ---- inside the D-Bus session: KStars and the D-Bus steps ----

def qdbus(*args, literal=False):
    cmd = ["qdbus"] + (["--literal"] if literal else []) + [KSTARS] + list(args)
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=30)
    return r.returncode, r.stdout.strip()


def call(path, method, *args):
    """A D-Bus call, printed as it is sent, so the run shows the exact steps."""
    rc, out = qdbus(path, method, *[str(a) for a in args])
    log(f"  qdbus {KSTARS} {path} {method} {' '.join(str(a) for a in args)}".rstrip() + f"  -> {out or rc}")
    return out


def prop(path, name, literal=False):
    rc, out = qdbus(path, name, literal=literal)
    return out if rc == 0 else None


def guide_status():
    out = prop(GUIDE, GUIDE_IF + ".status")
    return int(out) if out and out.lstrip("-").isdigit() else None


def guide_log():
    return prop(GUIDE, GUIDE_IF + ".logText") or ""


# Woken by each line KStars writes and each D-Bus signal of the session (Ekos's status changes among them): a condition
# on KStars's side is looked at again whenever KStars has done something.
KSTARS_ACTIVITY = threading.Condition()


def wait_for(what, condition, timeout=STEP_TIMEOUT):
    """Waits until a condition on KStars's side (a state or a log line Ekos reports) holds."""
    with KSTARS_ACTIVITY:
        value = KSTARS_ACTIVITY.wait_for(condition, timeout)
    if value:
        log(f"  ok: {what}")
        return value
    raise AssertionError(f"Ekos did not reach: {what}\nEkos's guide log (newest first):\n{guide_log()}")


class EkosLog:
    """KStars's output, where verbose logging puts every line of Ekos's guide log: a line is looked for only after a
    mark (the same line comes again at each dither or stop)."""

    def __init__(self, output):
        self.output = output
        self.mark_at = 0

    def text(self):
        return self.output.text

    def mark(self):
        self.mark_at = len(self.text())

    def since_mark(self, line):
        return lambda: line in self.text()[self.mark_at:]

    def count_since_mark(self, text, count):
        return lambda: self.text()[self.mark_at:].count(text) >= count


def status_is(state):
    return lambda: guide_status() == state


def both(*conditions):
    return lambda: all(c() for c in conditions)


def inner(work):
    monitor, _ = child(["dbus-monitor", "type='signal'"], os.path.join(work, "dbus-signals.log"), KSTARS_ACTIVITY)
    ks, kstars_out = child(["kstars"], os.path.join(work, "kstars.err"), KSTARS_ACTIVITY)
    ekos = EkosLog(kstars_out)
    try:
        wait_for("KStars on D-Bus", lambda: qdbus(EKOS, "org.kde.kstars.Ekos.getProfiles")[0] == 0)
        call(EKOS, "org.kde.kstars.Ekos.getProfiles")
        if call(EKOS, "org.kde.kstars.Ekos.setProfile", "Simulators") != "true":
            raise AssertionError("Ekos has no Simulators profile")
        call(EKOS, "org.kde.kstars.Ekos.start")
        wait_for("Ekos's Guide module", lambda: qdbus(GUIDE, GUIDE_IF + ".status")[0] == 0)
        # The profile's guider (the internal one) wins over kstarsrc's; choosing PHD2 (1) connects Ekos to it at
        # once. connectGuider asks again where it did not.
        call(GUIDE, GUIDE_IF + ".setGuiderType", 1)
        try:
            wait_for("guider connected (state GUIDE_CONNECTED)", status_is(GUIDE_CONNECTED), timeout=15)
        except AssertionError:
            call(GUIDE, GUIDE_IF + ".connectGuider")
            wait_for("guider connected (state GUIDE_CONNECTED)", status_is(GUIDE_CONNECTED))

        # Ekos's state follows the events, and is set right by its poll of get_app_state every 3 s: after a
        # calibration and after a dither it holds the state it had while settling until a poll says "Guiding", and
        # a stop before that is not reported. So each step waits for the poll's line, as a person would before
        # pressing the next button.
        started = time.monotonic()
        ekos.mark()
        call(GUIDE, GUIDE_IF + ".guide")
        wait_for("calibration complete", ekos.since_mark("PHD2: Calibration Complete."))
        wait_for("settled, guiding (state GUIDE_GUIDING)",
                 both(ekos.since_mark("PHD2: Settling complete, Guiding Started."), status_is(GUIDE_GUIDING)))
        wait_for("Ekos's poll sees guiding", ekos.since_mark("PHD2: Guiding started."))
        log(f"  calibration and settling took {time.monotonic() - started:.1f} s")

        ekos.mark()
        call(GUIDE, GUIDE_IF + ".dither")
        wait_for("dither settled", ekos.since_mark("Dithering completed successfully."))
        wait_for("Ekos's poll sees guiding again (state GUIDE_GUIDING)",
                 both(ekos.since_mark("PHD2: Guiding resumed."), status_is(GUIDE_GUIDING)))
        # Ekos's RMS is of the steps it counted since guide (none while a dither settles): some more first.
        ekos.mark()
        wait_for(f"{RMS_STEPS} more guide steps", ekos.count_since_mark('\\"Event\\":\\"GuideStep\\"', RMS_STEPS))
        sigma = prop(GUIDE, GUIDE_IF + ".axisSigma", literal=True)
        log(f"  Ekos's RMS (RA, Dec, arc-seconds): {sigma}")

        ekos.mark()
        call(GUIDE, GUIDE_IF + ".abort")
        wait_for("guiding stopped (state GUIDE_ABORTED)",
                 both(ekos.since_mark("PHD2: Guiding Stopped."), status_is(GUIDE_ABORTED)))
        call(EKOS, "org.kde.kstars.Ekos.stop")
    finally:
        with open(os.path.join(work, "ekos-guide.log"), "w") as f:
            f.write(guide_log())
        stop(ks)
        kstars_out.join()
        stop(monitor)
    return 0


# ---- outside: the guider, the private HOME, and the checks of both sides' logs ----

def outer(args):
    missing = [p for p in NEEDED if not shutil.which(p)]
    if missing:
        print("skipped: the real Ekos run needs " + ", ".join(missing), flush=True)
        return SKIP

    # The Simulators profile starts Ekos's own INDI server on INDI's port.
    with socket.socket() as s:
        # As indiserver binds it: a port left in TIME_WAIT by the last run is free.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("0.0.0.0", INDI_PORT))
        except OSError:
            print(f"skipped: port {INDI_PORT}, where Ekos starts its INDI server, is in use", flush=True)
            return SKIP

    work = args.keep or tempfile.mkdtemp(prefix="korvelux-ekos-")
    os.makedirs(work, exist_ok=True)
    env = private_environment(os.path.join(work, "home"))
    guider, guider_out, port = start_guider(args.command, work, args.sim_speed)
    log(f"korvelux guide --auto on 127.0.0.1:{port}; logs in {work}")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "kstarsrc"), "w") as f:
        f.write(kstarsrc(port))

    started = time.monotonic()
    try:
        rc = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", "dbus-run-session", "--",
                             sys.executable, os.path.abspath(__file__), "--inner", work],
                            env=env, timeout=10 * STEP_TIMEOUT).returncode
    finally:
        stop(guider, signal.SIGINT)
        guider_out.join()
    log(f"Ekos run: {time.monotonic() - started:.1f} s")

    ours = guider_out.text
    ekos = open(os.path.join(work, "kstars.err"), errors="replace").read()
    phd2_lines = [l for l in ekos.splitlines() if "PHD2" in l]
    with open(os.path.join(work, "ekos-phd2.log"), "w") as f:
        f.write("\n".join(phd2_lines) + "\n")

    failures = []
    if rc != 0:
        failures.append(f"the D-Bus steps failed ({rc})")
    # Ekos logs an error answer, an event it does not know, or a looped frame it read as a failed calibration; none
    # may come from us.
    for bad in ["PHD2 Error", "Unknown PHD2 event", "invalid response", "unsupported app state",
                "ignoring unexpected response", "Calibration turned to looping"]:
        hits = [l for l in phd2_lines if bad in l]
        if hits:
            failures.append(f"Ekos logged {bad!r}:\n  " + "\n  ".join(hits[:5]))
    for ours_line in ["calibration complete", "guiding", "dither by", "guiding stopped"]:
        if ours_line not in ours:
            failures.append(f"the guider did not print {ours_line!r}")
    if failures:
        print("FAILED:\n" + "\n".join(failures) + "\nthe guider's printout ends:\n" + ours[-2000:], flush=True)
        return 1
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    print("Ekos connected, calibrated, guided, dithered and stopped the guider", flush=True)
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inner":
        try:
            return inner(sys.argv[2])
        except AssertionError as e:
            print(f"FAILED: {e}", flush=True)
            return 1
    parser = argparse.ArgumentParser()
    parser.add_argument("--keep", help="keep the logs and the private HOME in this folder")
    parser.add_argument("--sim-speed", type=float, default=5, help="the simulated camera's time rate (default 5)")
    parser.add_argument("command", nargs="+", help="the korvelux tool, with any emulator before it")
    return outer(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
