"""A small client of Chromium's DevTools protocol over its WebSocket: enough
to open a page, evaluate expressions in it and send input events. Standard
library only; one browser process per Browser, with its own fresh profile."""
import base64
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import urllib.parse

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--enable-unsafe-swiftshader", "--disable-quic",
         "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"]


class ProtocolError(Exception):
    pass


class _Socket:
    """A WebSocket client: text frames, masked as a client must."""

    def __init__(self, url):
        u = urllib.parse.urlparse(url)
        self.sock = socket.create_connection((u.hostname, u.port), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {u.path} HTTP/1.1\r\nHost: {u.hostname}:{u.port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise ProtocolError("the browser closed the connection during the handshake")
            head += chunk
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ProtocolError(f"no WebSocket: {head[:200]!r}")

    def _exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ProtocolError("the browser closed the connection")
            data += chunk
        return data

    def send(self, text):
        payload = text.encode()
        n = len(payload)
        head = bytes([0x81])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def receive(self):
        message = b""
        while True:
            b0, b1 = self._exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._exact(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._exact(8))[0]
            payload = self._exact(n)
            opcode = b0 & 0x0F
            if opcode == 8:
                raise ProtocolError("the browser closed the connection")
            if opcode in (0, 1, 2):
                message += payload
                if b0 & 0x80:
                    return message.decode()

    def close(self):
        self.sock.close()


class Browser:
    """Headless Chromium driven through DevTools; use with `with`."""

    def __init__(self, executable, extra_flags=()):
        self.profile = tempfile.mkdtemp(prefix="pelmira-chromium-")
        self.process = subprocess.Popen(
            [executable, *FLAGS, *extra_flags, f"--user-data-dir={self.profile}", "--remote-debugging-port=0",
             "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            # Debian's launcher is a shell that runs the browser as its child:
            # a group of their own lets close() end the browser too, not
            # only the shell (the browser would go on drawing its page).
            start_new_session=True)
        url = None
        deadline = time.monotonic() + 60
        while url is None and time.monotonic() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            m = re.search(r"DevTools listening on (ws://\S+)", line)
            url = m.group(1) if m else None
        if url is None:
            self.close()
            raise ProtocolError("the browser did not open its DevTools port")
        # The browser keeps logging; a full pipe would stop it.
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        self.ws = _Socket(url)
        self.next_id = 0
        self.session = None

    def call(self, method, session=True, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session and self.session:
            message["sessionId"] = self.session
        self.ws.send(json.dumps(message))
        while True:
            reply = json.loads(self.ws.receive())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise ProtocolError(f"{method}: {reply['error']}")
                return reply.get("result", {})

    def call_all(self, calls):
        """Sends [(method, params)] at once, then waits for every reply: input
        that must come close together (a double tap) is not held up by round
        trips."""
        ids = []
        for method, params in calls:
            self.next_id += 1
            ids.append(self.next_id)
            message = {"id": self.next_id, "method": method, "params": params}
            if self.session:
                message["sessionId"] = self.session
            self.ws.send(json.dumps(message))
        waiting = set(ids)
        while waiting:
            reply = json.loads(self.ws.receive())
            if reply.get("id") in waiting:
                waiting.discard(reply["id"])
                if "error" in reply:
                    raise ProtocolError(f"{reply['error']}")

    def open(self, url, metrics=None):
        """A new page at `url`; later calls go to it. `metrics` (width,
        height, device pixel ratio) makes it a touch screen of that size."""
        target = self.call("Target.createTarget", session=False, url="about:blank")["targetId"]
        self.target = target
        self.session = self.call("Target.attachToTarget", session=False, targetId=target, flatten=True)["sessionId"]
        self.call("Page.enable")
        if metrics:
            self.set_metrics(*metrics)
            self.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        self.call("Page.navigate", url=url)

    def set_metrics(self, width, height, ratio):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=ratio,
                  mobile=True)

    def close_page(self):
        """Closes the page `open` made."""
        if self.session:
            self.call("Page.close")
            self.session = None

    def evaluate(self, expression, await_promise=False):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=await_promise)
        if "exceptionDetails" in result:
            raise ProtocolError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout):
        """Polls until `expression` is neither null nor undefined; answers it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value is not None:
                return value
            time.sleep(0.05)
        raise ProtocolError(f"{expression}: still nothing after {timeout} s")

    def close(self):
        if getattr(self, "ws", None):
            try:
                self.ws.sock.settimeout(5)
                self.call("Browser.close", session=False)
            except (OSError, ProtocolError, ValueError):
                pass  # gone already, or not answering: the group is ended below
            self.ws.close()
            self.ws = None
        self._end_group()
        shutil.rmtree(self.profile, ignore_errors=True)

    def alive(self):
        """Whether any process of the browser's group is still running (zombies aside)."""
        self.process.poll()  # reaps the launcher once it has exited
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[2]) == self.process.pid and fields[0] != "Z":
                return True
        return False

    def _end_group(self):
        """Ends the launcher, the browser and its children: waits, then asks, then insists."""
        for sig in (None, signal.SIGTERM, signal.SIGKILL):
            if sig is not None:
                try:
                    os.killpg(self.process.pid, sig)
                except ProcessLookupError:
                    break
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                if not self.alive():
                    self.process.wait()
                    return
                time.sleep(0.05)
        self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
