"""A virtual display for Probix and a user's keyboard on it, for the tests and the benchmarks that
run the real program: Xvfb on a display number of its own choosing, key presses through the X
test extension (libXtst, through ctypes), qrngd on a private device directory."""
import ctypes
import os
import subprocess
import time


class Keyboard:
    """Key presses through the X test extension, as a user's."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XGrabServer.argtypes = [ctypes.c_void_p]
        self.x11.XUngrabServer.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")

    def point_at(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XFlush(self.dpy)

    def press(self, *keysyms, settle=0.3):
        codes = [self.x11.XKeysymToKeycode(self.dpy, k) for k in keysyms]
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 1, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 0, 0)
        self.x11.XFlush(self.dpy)
        time.sleep(settle)

    def grab_server(self, grab=True):
        """While grabbed, no other client's requests are carried out by the display."""
        (self.x11.XGrabServer if grab else self.x11.XUngrabServer)(self.dpy)
        self.x11.XSync(self.dpy, 0)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


XK_TAB, XK_ESCAPE, XK_CONTROL_L, XK_ALT_L = 0xFF09, 0xFF1B, 0xFFE3, 0xFFE9


def start_display(work):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=open(f"{work}/xvfb.log", "w"))
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start: " + open(f"{work}/xvfb.log").read())
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def window_shown(display, wm_class):
    """Whether a top-level window of the program whose WM_CLASS is wm_class is mapped and
    viewable, so that key presses reach it."""
    tree = subprocess.run(["xwininfo", "-root", "-tree", "-display", display],
                          capture_output=True, text=True).stdout
    for line in tree.splitlines():
        words = line.split()
        if f'("{wm_class}"' in line and words and words[0].startswith("0x"):
            info = subprocess.run(["xwininfo", "-id", words[0], "-display", display],
                                  capture_output=True, text=True).stdout
            if "Map State: IsViewable" in info:
                return True
    return False


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}")


def start_qrngd(bin_dir, env, source="getrandom"):
    """qrngd on env's QRNG_DEVICE_DIR, answering once it returns. The kernel's generator by
    default: the machine's own hardware generator may be slow and shared by everything else."""
    qrngd = subprocess.Popen([f"{bin_dir}/qrngd", "--source", source], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: subprocess.run([f"{bin_dir}/qrngd", "--probe"], env=env,
                                    stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode == 0, 10, "qrngd")
    return qrngd
