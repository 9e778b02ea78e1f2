#!/usr/bin/env python3
"""Quenmark's offline demo service: a local stand-in for the subtitle service.

Listens on 127.0.0.1 only. Two faces over one catalogue:
  XML-RPC at /xml-rpc with gzip answers; its results link the subtitle files at
    /download/sid-<session>/<IDSubtitleFile>.gz (and .zip);
  REST (JSON) under /api/v1, in the shapes the service's REST API answers; POST /download
    gives a link /download/<key>/subfile/<name> to the file as UTF-8 text, converted to
    the sub_format asked for.
Prints "PORT <n>" as its first line, then "APIKEY <key>" (the key the REST face
accepts), then "SAMPLE <path>" for each sample movie file it wrote. Stops when
standard input closes, when its parent process ends, on SIGTERM, or after
--lifetime seconds. Logs one line per request on standard error; idle
connections timing out only with --verbose.
"""

import argparse
import gzip
import os
import re
import secrets
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.dont_write_bytecode = True  # keep the source folder clean

import rest  # noqa: E402
import rpc_codec  # noqa: E402
import samples  # noqa: E402
import service  # noqa: E402
import subtitles  # noqa: E402

MAX_REQUEST_BYTES = 1024 * 1024
_DOWNLOAD = re.compile(r"/download/(?:sid-([a-z0-9]{26})/)?([0-9]{1,12})\.(zip|gz)")
_TEXT_LINK = re.compile(r"/download/([0-9a-f]{32})/subfile/[^/?]{1,1000}")
_SUBTITLE_PAGE = re.compile(r"/subtitles/([0-9]{1,12})")
_API_KEY = re.compile(r"[A-Za-z0-9_-]{8,128}")


def log(text):
    sys.stderr.write("demo: %s\n" % text)
    sys.stderr.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "QuenmarkDemo/1.0"
    timeout = 60  # a peer that stalls mid-request frees its thread
    demo = None  # the DemoService, set before serving
    rest = None  # the RestFace over the same service
    verbose = False

    def parse_request(self):
        self.protocol_version = "HTTP/1.0"
        if not super().parse_request():
            return False
        # The REST face keeps HTTP/1.1 connections open, as the real service does.
        if self.path.startswith(rest.PREFIX + "/") and self.request_version == "HTTP/1.1":
            self.protocol_version = "HTTP/1.1"
            self.close_connection = self.headers.get("Connection", "").lower() == "close"
        return True

    def log_request(self, code="-", size="-"):
        pass  # every request logs its own summary line

    def log_message(self, format, *args):
        log("%s %s" % (self.address_string(), format % args))

    def log_error(self, format, *args):
        # An idle kept-alive connection timing out is no news, unless asked for.
        if self.verbose or not format.startswith("Request timed out"):
            self.log_message(format, *args)

    def _send(self, body, content_type, extra=(), status=200):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _body(self, limit, needed):
        """The request's body, or None after answering an error; needed: a length must be sent."""
        length = self.headers.get("Content-Length", "")
        if not length and not needed and "Transfer-Encoding" not in self.headers:
            return b""
        if not re.fullmatch(r"[0-9]{1,12}", length):
            self.close_connection = True
            self.send_error(411)
            return None
        if int(length) > limit:
            self.close_connection = True  # the unread body would be taken for the next request
            self.send_error(413)
            return None
        try:
            return self.rfile.read(int(length))
        except OSError:
            self.close_connection = True
            return None

    def _rest(self, method):
        body = self._body(rest.MAX_BODY_BYTES, needed=method == "POST")
        if body is None:
            return
        reply, summary = self.rest.handle(method, self.path, self.headers, body,
                                          self.client_address[0])
        log("REST " + summary)
        extra = reply.headers
        data = reply.body
        accepted = [part.split(";")[0].strip().lower()
                    for part in self.headers.get("Accept-Encoding", "").split(",")]
        if data and "gzip" in accepted:
            data = gzip.compress(data)
            extra = extra + [("Content-Encoding", "gzip"), ("Vary", "Accept-Encoding")]
        self._send(data, reply.content_type, extra, reply.status)

    def do_DELETE(self):
        if self.path.startswith(rest.PREFIX + "/"):
            self._rest("DELETE")
        else:
            self.send_error(404)

    def do_POST(self):
        if self.path.startswith(rest.PREFIX + "/"):
            self._rest("POST")
            return
        if self.path != "/xml-rpc":
            self.send_error(404)
            return
        body = self._body(MAX_REQUEST_BYTES, needed=True)
        if body is None:
            return
        started = time.monotonic()
        try:
            method, params = rpc_codec.parse_call(body)
            call = self.demo.methods.get(method)
            if call is None:
                raise rpc_codec.RpcError(rpc_codec.METHOD_NOT_FOUND)
            answer, summary = call(params, self.client_address[0])
            answer["seconds"] = round(time.monotonic() - started, 3)
            document = rpc_codec.response(answer)
            log("%s %s -> %s" % (method, summary, answer["status"]))
        except rpc_codec.RpcError as error:
            document = rpc_codec.fault(*error.fault)
            log("fault %d %s" % error.fault)
        # The client takes gzip bodies only.
        self._send(gzip.compress(document), "text/xml", [("Content-Encoding", "gzip")])

    def _file(self, session_key, file_id, kind):
        """A subtitle file from an XML-RPC result's link, counted for the session it names."""
        subtitle = self.demo.by_file_id[file_id]
        who = self.demo.downloader(session_key, self.client_address[0])
        # Counted before the answer goes out, so a refresh right after sees it.
        taken, quota = self.demo.downloads.take(who)
        name = "%s.%s" % (file_id, kind)
        log("download %s (%s) %s count=%d%s" % (
            name, service.quoted(subtitle.file_name), "anonymous" if who[0] == "ip" else
            "user=" + service.quoted(who[1]), quota.count, "" if taken else " refused: quota"))
        if not taken:
            text = "You have downloaded your allowed %d subtitles for 24h.%s\n" % (
                quota.limit, quota.renewal())
            self._send(text.encode("utf-8"), "text/plain; charset=utf-8", status=406)
        elif kind == "zip":
            self._send(subtitle.zip_bytes(), "application/zip",
                       [("Content-Disposition", 'attachment; filename="%s"' % name)])
        else:
            self._send(subtitle.gz_bytes(), "application/x-gzip",
                       [("Content-Disposition", 'attachment; filename="%s"' % name)])

    def do_GET(self):
        if self.path.startswith(rest.PREFIX + "/"):
            self._rest("GET")
            return
        download = _DOWNLOAD.fullmatch(self.path)
        text_link = _TEXT_LINK.fullmatch(self.path)
        page = _SUBTITLE_PAGE.fullmatch(self.path)
        if download and download.group(2) in self.demo.by_file_id:
            self._file(*download.groups())
        elif text_link and self.rest.links.get(text_link.group(1)) is not None:
            # A REST download link: the quota was spent by the POST that made it.
            file_id, options = self.rest.links.get(text_link.group(1))
            subtitle = self.demo.by_file_id[file_id]
            log("fetch %s as %s" % (service.quoted(subtitle.rest_name), options.sub_format))
            text = options.convert(subtitle.text, float(subtitle.members["MovieFPS"]))
            self._send(text.encode("utf-8"), "text/plain; charset=utf-8")
        elif page and page.group(1) in self.demo.by_subtitle_id:
            m = self.demo.by_subtitle_id[page.group(1)].members
            text = "%s (%s)\n%s, %s\nRelease: %s\nDownload: %s\n" % (
                m["MovieName"], m["MovieYear"], m["LanguageName"], m["SubFileName"],
                m["MovieReleaseName"], m["ZipDownloadLink"])
            self._send(text.encode("utf-8"), "text/plain; charset=utf-8")
        else:
            self.send_error(404)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        log("connection from %s failed: %s" % (client_address[0], sys.exc_info()[1]))


class Stopper:
    """Stops the server once, from whichever watcher notices first."""

    def __init__(self, server):
        self._server = server
        self._once = threading.Lock()

    def stop(self, reason):
        if self._once.acquire(blocking=False):
            log("stopping: " + reason)
            # shutdown() waits for serve_forever, so never call it on the serving thread.
            threading.Thread(target=self._server.shutdown, daemon=True).start()

    def watch_stdin(self):
        def read():
            try:
                stream = sys.stdin.buffer if sys.stdin else None
                while stream is not None and stream.read1(4096):
                    pass
            except (OSError, ValueError):
                pass  # an unreadable input counts as closed
            self.stop("standard input closed")
        threading.Thread(target=read, daemon=True).start()

    def watch_parent(self):
        parent = os.getppid()

        def poll():
            while os.getppid() == parent:
                time.sleep(0.5)
            self.stop("parent process ended")
        threading.Thread(target=poll, daemon=True).start()

    def watch_clock(self, seconds):
        timer = threading.Timer(seconds, self.stop, ["lifetime of %g seconds reached" % seconds])
        timer.daemon = True
        timer.start()


def _positive(text):
    value = float(text)
    if not value > 0:
        raise argparse.ArgumentTypeError("must be above 0")
    return value


def _arguments(argv):
    parser = argparse.ArgumentParser(
        prog="demo_service.py",
        description="Offline demo of the subtitle service, on 127.0.0.1 only.")
    parser.add_argument("--port", type=int, default=0,
                        help="port to listen on; 0 (the default) picks a free one")
    parser.add_argument("--user", default="demo", help="demo user name (default: demo)")
    parser.add_argument("--password", default="demo", help="demo user's password (default: demo)")
    parser.add_argument("--anonymous-limit", type=int, default=200, metavar="N",
                        help="24-hour download limit shown to anonymous sessions (default: 200)")
    parser.add_argument("--user-limit", type=int, default=1000, metavar="N",
                        help="24-hour download limit shown to the demo user (default: 1000)")
    parser.add_argument("--lifetime", type=_positive, default=4 * 3600, metavar="SECONDS",
                        help="stop after this many seconds at the latest (default: 14400)")
    parser.add_argument("--make-samples", metavar="DIR",
                        help="write the sample movie files into DIR (created if missing)")
    parser.add_argument("--samples-only", action="store_true",
                        help="with --make-samples: write the files, list them and exit")
    parser.add_argument("--ignore-stdin", action="store_true",
                        help="keep running when standard input closes")
    parser.add_argument("--verbose", action="store_true",
                        help="also log idle connections timing out")
    parser.add_argument("--idle-timeout", type=_positive, default=60, metavar="SECONDS",
                        help="close a connection that sends nothing for this long (default: 60)")
    parser.add_argument("--api-key", metavar="KEY",
                        help="the key the REST face accepts (8 to 128 letters, digits, - or _); "
                             "by default a new random one each start; printed as APIKEY")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        parser.error("--port must be between 0 and 65535")
    if args.api_key is not None and not _API_KEY.fullmatch(args.api_key):
        parser.error("--api-key must be 8 to 128 letters, digits, - or _")
    if args.samples_only and not args.make_samples:
        parser.error("--samples-only needs --make-samples DIR")
    return args


def _print_lines(lines):
    try:
        sys.stdout.write("".join(line + "\n" for line in lines))
        sys.stdout.flush()
    except (BrokenPipeError, ValueError):
        pass  # nobody reads our output; the service still works


def main(argv=None):
    args = _arguments(argv)
    sample_paths = []
    if args.make_samples:
        try:
            sample_paths = samples.write_samples(args.make_samples, subtitles.sample_files())
        except (OSError, samples.SampleError) as error:
            log("cannot write the sample movie files: %s" % error)
            return 1
        if args.samples_only:
            _print_lines("SAMPLE " + path for path in sample_paths)
            return 0
    try:
        # Loopback only: the demo is never reachable from another machine.
        server = Server(("127.0.0.1", args.port), Handler)
    except OSError as error:
        log("cannot listen on 127.0.0.1:%d: %s" % (args.port, error.strerror or error))
        return 1
    port = server.server_address[1]
    Handler.demo = service.DemoService("http://127.0.0.1:%d" % port, args.user, args.password,
                                       args.anonymous_limit, args.user_limit)
    api_key = args.api_key or secrets.token_hex(16)
    Handler.rest = rest.RestFace(Handler.demo, api_key)
    Handler.verbose = args.verbose
    Handler.timeout = args.idle_timeout
    log("serving http://127.0.0.1:%d/xml-rpc and http://127.0.0.1:%d%s with %d subtitles"
        % (port, port, rest.PREFIX, len(Handler.demo.subtitles)))
    stopper = Stopper(server)
    signal.signal(signal.SIGTERM, lambda *_: stopper.stop("terminated"))
    if not args.ignore_stdin:
        stopper.watch_stdin()
    stopper.watch_parent()
    stopper.watch_clock(args.lifetime)
    _print_lines(["PORT %d" % port, "APIKEY " + api_key]
                 + ["SAMPLE " + path for path in sample_paths])
    try:
        server.serve_forever(poll_interval=0.25)
    except KeyboardInterrupt:
        log("stopping: interrupted")
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
