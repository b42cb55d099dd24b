#!/usr/bin/env python3
"""SIGTERM, SIGINT and SIGHUP close the real program's sheet as its OK button does: a Continuous
run that was going on stops, and the log is written to its end and closed, with the program's own
exit status. A second signal ends the program at once.

Runs probix on a virtual display (Xvfb), drives it with key presses and reads the log's bytes.
  termination_signal_test.py BIN_DIR
Exit 77 (skipped) when there is no Xvfb."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import (XK_ALT_L, XK_CONTROL_L, XK_TAB, Keyboard, start_display,  # noqa: E402
                      start_qrngd, wait_for, window_shown)


def signal_pending(pid, signo):
    try:
        with open(f"/proc/{pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except FileNotFoundError:
        return False  # gone already
    mask = int(fields["SigPnd"], 16) | int(fields["ShdPnd"], 16)
    return bool(mask & (1 << (signo - 1)))


def log_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return ""


def run_and_signal(bin_dir, signals):
    """Starts a Continuous run, sends the signals, and returns the exit status and the log's text.
    A second signal is sent once the first has been taken, with the display held (grabbed) so that
    the program cannot have finished closing its windows in between."""
    work = tempfile.mkdtemp(prefix="probix-signal-")
    procs = []
    try:
        env = dict(os.environ, QRNG_DEVICE_DIR=f"{work}/dev")
        os.mkdir(f"{work}/dev")
        procs.append(start_qrngd(bin_dir, env))
        xvfb, display = start_display(work)
        procs.append(xvfb)
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        # In a sanitizer build: what the display's libraries keep to the end, and Qt's own
        # bookkeeping between its threads, are not ours.
        here = os.path.dirname(os.path.abspath(__file__))
        for var, supp in (("LSAN_OPTIONS", "probix.lsan.supp"), ("TSAN_OPTIONS", "qt.tsan.supp")):
            env[var] = ":".join(filter(None, [os.environ.get(var),
                                              f"suppressions={os.path.join(here, supp)}"]))
        probix = subprocess.Popen([f"{bin_dir}/probix"], cwd=work, env=env,
                                  stdout=subprocess.DEVNULL,
                                  stderr=open(f"{work}/probix.err", "w"))
        procs.append(probix)
        log = f"{work}/Probix.log"
        # Keys pressed before the window is shown would be lost: wait for it, and then for the
        # run's first steps, rather than for a time that a loaded machine may overrun.
        def shown():
            if probix.poll() is not None:
                with open(f"{work}/probix.err", errors="replace") as f:
                    raise RuntimeError(f"probix ended ({probix.returncode}) before its window "
                                       f"was shown:\n{f.read()[-3000:]}")
            return window_shown(display, "probix")
        wait_for(shown, 60, "the window")
        keys = Keyboard(display)
        keys.point_at(512, 384)
        keys.press(XK_CONTROL_L, XK_TAB)  # RNG Tests
        keys.press(XK_ALT_L, ord("c"))    # Continuous
        keys.press(XK_ALT_L, ord("s"))    # Start
        wait_for(lambda: log_text(log).count("Iteration# ") >= 3, 60, "the run's first steps")
        if len(signals) > 1:
            keys.grab_server()
        probix.send_signal(signals[0])
        for signo in signals[1:]:
            wait_for(lambda: not signal_pending(probix.pid, signals[0]), 10, "the first signal")
            probix.send_signal(signo)
        try:
            status = probix.wait(timeout=30)
        except subprocess.TimeoutExpired:
            status = "hung"
        if len(signals) > 1:
            keys.grab_server(False)
        keys.close()
        if status != 0 and len(signals) == 1:
            with open(f"{work}/probix.err", errors="replace") as f:
                sys.stdout.write(f.read()[-3000:])
        with open(log, "rb") as f:
            return status, f.read().decode("latin-1")
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if shutil.which("Xvfb") is None:
        print("skipped: no Xvfb")
        return 77
    bin_dir = os.path.abspath(sys.argv[1])
    failures = []
    for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        status, text = run_and_signal(bin_dir, [signo])
        name = signal.Signals(signo).name
        steps = text.count("Iteration# ")
        if status != 0:
            failures.append(f"{name}: exit status {status}, not 0")
        if steps == 0:
            failures.append(f"{name}: no step in the log")
        # The run's closing line ends the log: nothing was cut off.
        if not text.rstrip("\r\n").endswith("Test Ended or Stopped."):
            failures.append(f"{name}: the log ends with {text[-80:]!r}")
        print(f"{name}: exit status {status}, {steps} steps logged")
    status, _ = run_and_signal(bin_dir, [signal.SIGTERM, signal.SIGTERM])
    if status != -signal.SIGTERM:
        failures.append(f"two SIGTERMs: exit status {status}, not ended by the second signal")
    print(f"two SIGTERMs: exit status {status}")
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
