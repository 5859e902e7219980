#!/usr/bin/env python3
# A stand-in for brimlet-webhost that says what a test tells it to, for the
# program's side of the socket (fd 3, length-prefixed JSON both ways).
#
# Every op it reads goes, as one line of JSON, to the file named by
# FAKE_WEBHOST_LOG. The script of an "eval" op is a command:
#   "send:" JSON  -> that event is sent back, "{id}" in it replaced by the op's id
#   "raw:" HEX    -> those bytes are sent back as they are
#   "stall"       -> it stops reading (and sleeps until it is ended)
#   "frames:" HEX -> those bytes go, as one message, on the frames socket (fd 4)
#   "env:" NAME   -> answered with that variable of its environment (null: unset)
# Any other script is answered {"ok": true, "json": "null"}.
import json
import os
import struct
import sys
import time

sock = 3
log = open(os.environ["FAKE_WEBHOST_LOG"], "a", buffering=1)


def write(data):
    view = memoryview(data)
    while view:
        n = os.write(sock, view)
        view = view[n:]


def frame(text):
    body = text.encode()
    return struct.pack(">I", len(body)) + body


def read_exact(n):
    out = b""
    while len(out) < n:
        chunk = os.read(sock, n - len(out))
        if not chunk:
            sys.exit(0)
        out += chunk
    return out


while True:
    (length,) = struct.unpack(">I", read_exact(4))
    op = json.loads(read_exact(length))
    log.write(json.dumps(op) + "\n")
    if op.get("op") != "eval":
        continue
    script = op.get("script", "")
    if script.startswith("send:"):
        write(frame(script[5:].replace("{id}", str(op["id"]))))
    elif script.startswith("raw:"):
        write(bytes.fromhex(script[4:]))
    elif script.startswith("frames:"):
        os.write(4, bytes.fromhex(script[7:]))
    elif script.startswith("env:"):
        value = os.environ.get(script[4:])
        write(frame(json.dumps({"ev": "eval", "id": op["id"], "ok": True, "json": json.dumps(value)})))
    elif script == "stall":
        time.sleep(3600)
    elif op.get("answer", True):
        write(frame(json.dumps({"ev": "eval", "id": op["id"], "ok": True, "json": "null"})))
