"""A small client of the browser's DevTools endpoint, on loopback only.

Lists the page targets over HTTP and evaluates expressions in a page over a
WebSocket (the upgrade and the framing written out here: text frames, masked
as a client must mask them).
"""

import base64
import hashlib
import json
import os
import socket
import struct
import urllib.parse
import urllib.request

LOOPBACK = "127.0.0.1"
_ACCEPT_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
_MAX_MESSAGE = 64 * 1024 * 1024

# Never through a proxy, whatever the environment says.
_OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class DevToolsError(Exception):
    pass


def page_targets(port, timeout):
    """The page targets the endpoint lists, as dicts (url, webSocketDebuggerUrl, ...)."""
    with _OPENER.open("http://%s:%d/json" % (LOOPBACK, port), timeout=timeout) as answer:
        targets = json.loads(answer.read().decode("utf-8"))
    return [t for t in targets if t.get("type") == "page"]


class PageSocket:
    """One WebSocket to one page target; closes with the object's `with` block."""

    def __init__(self, ws_url, timeout):
        parts = urllib.parse.urlsplit(ws_url)
        if parts.scheme != "ws" or parts.hostname != LOOPBACK:
            raise DevToolsError("not a loopback WebSocket address: %r" % ws_url)
        self._sock = socket.create_connection((LOOPBACK, parts.port), timeout=timeout)
        self._buffer = b""
        self._next_id = 0
        try:
            self._upgrade(parts)
        except BaseException:
            self._sock.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        try:
            self._send_frame(0x8, b"")
        except OSError:
            pass
        self._sock.close()

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (returned by value)."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise DevToolsError("the page raised: %r" % result["exceptionDetails"])
        return result["result"].get("value")

    def call(self, method, params):
        self._next_id += 1
        call_id = self._next_id
        self._send_frame(0x1, json.dumps({"id": call_id, "method": method,
                                          "params": params}).encode("utf-8"))
        while True:
            message = json.loads(self._receive_message())
            if message.get("id") != call_id:
                continue  # an event, or an answer to nobody
            if "error" in message:
                raise DevToolsError("%s failed: %r" % (method, message["error"]))
            return message["result"]

    def _upgrade(self, parts):
        key = base64.b64encode(os.urandom(16)).decode("ascii")
        path = parts.path + ("?" + parts.query if parts.query else "")
        request = ("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n" % (path, LOOPBACK, parts.port, key))
        self._sock.sendall(request.encode("ascii"))
        head = self._read_until(b"\r\n\r\n").decode("iso-8859-1")
        lines = head.split("\r\n")
        if len(lines[0].split()) < 2 or lines[0].split()[1] != "101":
            raise DevToolsError("the upgrade was refused: %r" % lines[0])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        expected = base64.b64encode(
            hashlib.sha1((key + _ACCEPT_GUID).encode("ascii")).digest()).decode("ascii")
        if headers.get("sec-websocket-accept") != expected:
            raise DevToolsError("wrong Sec-WebSocket-Accept in %r" % head)

    def _send_frame(self, opcode, payload):
        length = len(payload)
        if length < 126:
            header = struct.pack("!BB", 0x80 | opcode, 0x80 | length)
        elif length < 1 << 16:
            header = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, length)
        else:
            header = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, length)
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self._sock.sendall(header + mask + masked)

    def _receive_message(self):
        """The next whole text message; answers pings on the way."""
        parts = []
        while True:
            first, second = self._read_exactly(2)
            fin, opcode = first & 0x80, first & 0x0F
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self._read_exactly(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self._read_exactly(8))[0]
            if length > _MAX_MESSAGE:
                raise DevToolsError("a frame of %d bytes" % length)
            mask = self._read_exactly(4) if second & 0x80 else None
            payload = self._read_exactly(length)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            if opcode == 0x8:
                raise DevToolsError("the endpoint closed the connection")
            if opcode == 0x9:
                self._send_frame(0xA, payload)
                continue
            if opcode in (0x1, 0x0):
                parts.append(payload)
                if fin:
                    return b"".join(parts).decode("utf-8")

    def _read_until(self, marker):
        while marker not in self._buffer:
            self._fill()
            if len(self._buffer) > 65536:
                raise DevToolsError("an upgrade answer without an end")
        head, _, self._buffer = self._buffer.partition(marker)
        return head

    def _read_exactly(self, count):
        while len(self._buffer) < count:
            self._fill()
        data, self._buffer = self._buffer[:count], self._buffer[count:]
        return data

    def _fill(self):
        chunk = self._sock.recv(65536)
        if not chunk:
            raise DevToolsError("the endpoint closed the connection")
        self._buffer += chunk
