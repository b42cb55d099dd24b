"""scripts/loopback-port, which ./run asks for a VNC port nobody else listens on and then whether
the VNC server it started is the one listening there: with other processes listening first on
127.0.0.1, on every address, or on [::1] only."""
import argparse
import os
import socket
import subprocess
import sys
import unittest

SCRIPT = None


def script(*args):
    done = subprocess.run([SCRIPT] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=30)
    return done.returncode, done.stdout.strip()


class Listener:
    """Another process listening on address:port (port 0: one the system picks)."""

    def __init__(self, address, port=0):
        family = "AF_INET6" if ":" in address else "AF_INET"
        code = ("import socket, sys\n"
                "s = socket.socket(socket.%s)\n"
                "s.bind((%r, %d))\n"
                "s.listen()\n"
                "print(s.getsockname()[1], flush=True)\n"
                "sys.stdin.read()\n" % (family, address, port))
        self.process = subprocess.Popen([sys.executable, "-c", code], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line:
            self.process.wait()
            self.process.stdin.close()
            self.process.stdout.close()
            raise OSError("could not listen on %s:%d" % (address, port))
        self.port = int(line)
        self.pid = self.process.pid

    def close(self):
        self.process.stdin.close()
        self.process.wait(10)
        self.process.stdout.close()


def held_port():
    """A port bound, not listening, by this process: free, and nobody else can take it."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    return s


def next_held(port):
    """port + 1 held as held_port() holds one, or None if someone has it."""
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port + 1))
    except OSError:
        s.close()
        return None
    return s


class LoopbackPort(unittest.TestCase):
    def listener(self, address, port=0):
        listener = Listener(address, port)
        self.addCleanup(listener.close)
        return listener

    def test_a_free_port_is_taken_as_it_is(self):
        held = held_port()
        self.addCleanup(held.close)
        port = held.getsockname()[1]
        self.assertEqual(script("free", port), (0, str(port)))

    def test_a_port_that_reaches_someone_else_is_passed_over(self):
        # Someone on 127.0.0.1 itself or on every address: connections to 127.0.0.1 reach them.
        # Someone on [::1] only: they do not.
        for address, taken in [("127.0.0.1", True), ("0.0.0.0", True), ("::", True),
                               ("::1", False)]:
            with self.subTest(address=address):
                for _ in range(20):
                    other = Listener(address)
                    after = next_held(other.port)
                    if after is not None:
                        break
                    other.close()
                self.addCleanup(other.close)
                self.addCleanup(after.close)
                want = other.port + 1 if taken else other.port
                self.assertEqual(script("free", other.port), (0, str(want)))

    def test_the_port_is_owned_only_when_every_socket_on_127_0_0_1_is_the_servers(self):
        ours = self.listener("127.0.0.1")
        someone = self.listener("127.0.0.1")
        v6_only = self.listener("::1")
        held = held_port()
        self.addCleanup(held.close)
        cases = [
            ("the server's", ours.port, ours.pid, 0),
            ("someone else's", someone.port, ours.pid, 1),
            ("on [::1] only", v6_only.port, v6_only.pid, 1),
            ("nobody listening", held.getsockname()[1], ours.pid, 1),
        ]
        for name, port, pid, status in cases:
            with self.subTest(case=name):
                self.assertEqual(script("owned", port, pid)[0], status)

    def test_the_server_on_ipv6_while_someone_holds_127_0_0_1(self):
        # What x11vnc did when 127.0.0.1 was taken: it listened on [::1] alone.
        someone = self.listener("127.0.0.1")
        try:
            server = self.listener("::1", someone.port)
        except OSError:
            self.skipTest("[::1]:%d is in use" % someone.port)
        self.assertEqual(script("owned", someone.port, server.pid)[0], 1)
        self.assertEqual(script("owned", someone.port, someone.pid)[0], 0)

    def test_a_bad_call_is_a_usage_error(self):
        self.assertEqual(script("sideways")[0], 2)


def main():
    global SCRIPT
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    args, rest = parser.parse_known_args()
    SCRIPT = os.path.abspath(args.script)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
