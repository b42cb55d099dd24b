"""The same run of the Linux probix against qrngd and of probix.exe under Wine against qrngdev.sys,
both drivers on the same source, leaves the same Probix.log, byte for byte apart from its date
lines. The run: the program starts, the RNG Tests page is shown, one Once run, one Repeat run of
ten steps, and the sheet's OK. Two sources: the stuck one (every step fails, the driver in its
FIPS error state) and the same file of fixed bytes (every step passes with the same numbers).

The Linux program is driven by key presses on the display, the Windows one through Win32 alone
(sheetctl.exe). Runs inside scripts/wine-session --driver qrngdev.sys, which gives WINEPREFIX, the
loaded driver and DISPLAY; the Linux program shows its window on the same display.
  same_log_test.py --root SOURCE_ROOT --linux-bin DIR --windows-bin DIR
Exit 77 (skipped) when a build or a tool is missing."""
import argparse
import difflib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import (XK_ALT_L, XK_CONTROL_L, XK_ESCAPE, XK_TAB, Keyboard,  # noqa: E402
                      start_qrngd, wait_for, window_shown)

CAPTION = "Vantrel Security Driver Probix Application"
SERVICE_KEY = r"HKLM\System\CurrentControlSet\Services\qrngdev"
IDC_RUN_REPEAT, IDC_START = 1012, 1014
# Random-number and FIPS-test requests of the run: Once takes one of each, Repeat ten numbers
# and the FIPS test of its first step.
TOTALS = [(1, 1), (11, 2)]
DATE_LINE = re.compile(rb"[A-Za-z]+ \d{2} \d{4}, \d{2}:\d{2} [AP]M $")


def without_dates(log):
    return b"\r\n".join(b"<date>" if DATE_LINE.fullmatch(line) else line
                        for line in log.split(b"\r\n"))


def qrnctl_totals(bin_dir, env):
    out = subprocess.run([f"{bin_dir}/qrnctl", "status"], env=env, capture_output=True,
                         text=True).stdout
    numbers = re.search(r"Random-number requests: *(\d+)", out)
    tests = re.search(r"FIPS-test requests: *(\d+)", out)
    return (int(numbers.group(1)), int(tests.group(1))) if numbers and tests else None


def linux_run(bin_dir, source, work):
    """The run on the Linux probix; the log's bytes."""
    run_dir = f"{work}/linux"
    os.makedirs(f"{run_dir}/dev")
    env = dict(os.environ, QRNG_DEVICE_DIR=f"{run_dir}/dev", QT_QPA_PLATFORM="xcb")
    for var in ("WINEPREFIX", "WINEDEBUG"):
        env.pop(var, None)
    procs = [start_qrngd(bin_dir, env, source)]
    try:
        err = open(f"{run_dir}/probix.err", "w")
        probix = subprocess.Popen([f"{bin_dir}/probix"], cwd=run_dir, env=env,
                                  stdout=subprocess.DEVNULL, stderr=err)
        procs.append(probix)

        def shown():
            if probix.poll() is not None:
                raise RuntimeError(f"probix ended ({probix.returncode}) before its window")
            return window_shown(env["DISPLAY"], "probix")
        wait_for(shown, 60, "the Linux program's window")
        keys = Keyboard(env["DISPLAY"])
        keys.point_at(512, 384)
        keys.press(XK_CONTROL_L, XK_TAB)  # RNG Tests
        keys.press(XK_ALT_L, ord("s"))    # Start: Once is chosen at first
        wait_for(lambda: qrnctl_totals(bin_dir, env) == TOTALS[0], 30, "the Once run")
        keys.press(XK_ALT_L, ord("r"))    # Repeat, ten times at first
        keys.press(XK_ALT_L, ord("s"))
        wait_for(lambda: qrnctl_totals(bin_dir, env) == TOTALS[1], 30, "the Repeat run")
        # The last step's statistics and the run's end line come after its requests.
        time.sleep(1)
        keys.press(XK_ESCAPE)             # the sheet's OK
        keys.close()
        if probix.wait(timeout=30) != 0:
            raise RuntimeError(f"probix ended with status {probix.returncode}")
        with open(f"{run_dir}/Probix.log", "rb") as f:
            return f.read()
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                p.wait()


def wine(args, **kw):
    return subprocess.run(["wine"] + args, capture_output=True, **kw)


def windows_run(root, bin_dir, parameters, work):
    """The run on probix.exe with the driver started on these Parameters values."""
    run_dir = f"{work}/windows"
    os.makedirs(run_dir)
    subprocess.run([f"{root}/scripts/qrngdev-wine", "stop"], check=True)
    wine(["reg", "delete", SERVICE_KEY + r"\Parameters", "/f"])
    for name, data in parameters.items():
        wine(["reg", "add", SERVICE_KEY + r"\Parameters", "/v", name, "/t", "REG_SZ", "/d", data,
              "/f"], check=True)
    subprocess.run([f"{root}/scripts/qrngdev-wine", "start"], check=True)
    probix = subprocess.Popen(["wine", f"{bin_dir}/probix.exe"], cwd=run_dir,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        steps = ["wait", CAPTION, "page", "1",
                 "click", str(IDC_START), "until-enabled", str(IDC_START), "1",
                 "click", str(IDC_RUN_REPEAT), "click", str(IDC_START),
                 "until-enabled", str(IDC_START), "1",
                 "post-click", "2", "gone"]
        done = wine([f"{bin_dir}/sheetctl.exe"] + steps, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"sheetctl: {done.stderr.strip()}")
        if probix.wait(timeout=30) != 0:
            raise RuntimeError(f"probix.exe ended with status {probix.returncode}")
    finally:
        if probix.poll() is None:
            probix.kill()
            probix.wait()
    with open(f"{run_dir}/Probix.log", "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--linux-bin", required=True)
    parser.add_argument("--windows-bin", required=True)
    args = parser.parse_args()
    for name in ("root", "linux_bin", "windows_bin"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    for program in (f"{args.linux_bin}/probix", f"{args.linux_bin}/qrngd",
                    f"{args.linux_bin}/qrnctl"):
        if not os.access(program, os.X_OK):
            print(f"skipped: no Linux build with {os.path.basename(program)} at {args.linux_bin}"
                  " (scripts/build plain)")
            return 77
    for tool in ("wine", "winepath", "xwininfo"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} not found")
            return 77

    work = tempfile.mkdtemp(prefix="probix-same-log-")
    failures = 0
    try:
        # Fixed bytes that pass the FIPS and health tests; far more than the run takes.
        with open(f"{work}/bytes.bin", "wb") as f:
            f.write(random.Random(26).randbytes(64 * 1024))
        dos_path = wine(["winepath", "-w", f"{work}/bytes.bin"],
                        text=True).stdout.strip()
        cases = [("stuck", "stuck", {"Source": "stuck"}),
                 ("file", f"file:{work}/bytes.bin", {"Source": f"file:{dos_path}"})]
        for name, qrngd_source, parameters in cases:
            case_dir = f"{work}/{name}"
            os.mkdir(case_dir)
            linux = linux_run(args.linux_bin, qrngd_source, case_dir)
            windows = windows_run(args.root, args.windows_bin, parameters, case_dir)
            if without_dates(linux) == without_dates(windows) and linux.count(b"\r\n") > 20:
                print(f"ok   {name}: the same log, {len(linux)} and {len(windows)} bytes, "
                      f"dates aside")
                continue
            failures += 1
            print(f"FAIL {name}: the logs differ")
            a = without_dates(linux).decode("latin-1").splitlines(keepends=True)
            b = without_dates(windows).decode("latin-1").splitlines(keepends=True)
            sys.stdout.writelines(difflib.unified_diff(a, b, "Linux", "Windows"))
    finally:
        subprocess.run([f"{args.root}/scripts/qrngdev-wine", "stop"], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
