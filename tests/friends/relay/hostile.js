// A hostile friends relay for the tests, on a hand-made websocket (no
// library between it and the bytes): it opens with an Engine.IO handshake
// that announces maxPayload 1e9, acknowledges the Socket.IO connect, then
// sends one text frame of HOSTILE_FRAME_BYTES (default 200 MiB) on the
// first connection only; later connections just come online. With
// HOSTILE_FRAGMENT_BYTES=N the same bytes go as one message in frames of N
// bytes, each a continuation of the one before, the last one final.
//   node hostile.js PORT    (0: any free port; the first line printed is {"port": N})
// Logged as JSON lines: each connection, each text frame the client sent,
// and how far the big frame got before the client went away.
"use strict";
const crypto = require("crypto");
const http = require("http");

const log = (o) => process.stdout.write(JSON.stringify(o) + "\n");
const frameBytes = Number(process.env.HOSTILE_FRAME_BYTES || 200 * 1024 * 1024);
const fragmentBytes = Number(process.env.HOSTILE_FRAGMENT_BYTES || 0);

function header(opcode, length) {
  if (length < 126) return Buffer.from([0x80 | opcode, length]);
  if (length < 65536) {
    const h = Buffer.alloc(4);
    h[0] = 0x80 | opcode;
    h[1] = 126;
    h.writeUInt16BE(length, 2);
    return h;
  }
  const h = Buffer.alloc(10);
  h[0] = 0x80 | opcode;
  h[1] = 127;
  h.writeBigUInt64BE(BigInt(length), 2);
  return h;
}

const textFrame = (s) => Buffer.concat([header(1, Buffer.byteLength(s)), Buffer.from(s)]);

// Streams the big frame as the socket drains, and stops when the client goes.
function sendHuge(socket, n) {
  const prefix = Buffer.from('42["friend-msg",{"type":"');
  const chunk = Buffer.alloc(1 << 20, "a");
  let sent = 0;
  let done = false;
  const finish = (how) => {
    if (done) return;
    done = true;
    log({ event: "huge-frame", n, how, sent });
  };
  socket.on("close", () => finish("client-gone"));
  socket.on("error", () => finish("client-gone"));
  const fragments = fragmentBytes > 0;
  // The header of the frame that starts at byte `at` of the message.
  const fragmentHeader = (at) => {
    const h = header(at === 0 ? 1 : 0, Math.min(fragmentBytes, frameBytes - at));
    if (at + fragmentBytes < frameBytes) h[0] &= 0x7f;
    return h;
  };
  socket.write(fragments ? fragmentHeader(0) : header(1, frameBytes));
  socket.write(prefix);
  sent = prefix.length;
  const pump = () => {
    while (!done && sent < frameBytes) {
      const rest = fragments ? fragmentBytes - (sent % fragmentBytes) : chunk.length;
      const size = Math.min(rest, chunk.length, frameBytes - sent);
      let part = chunk.subarray(0, size);
      sent += size;
      if (fragments && sent % fragmentBytes === 0 && sent < frameBytes) part = Buffer.concat([part, fragmentHeader(sent)]);
      if (!socket.write(part)) return socket.once("drain", pump);
    }
    if (sent >= frameBytes) finish("all-written");
  };
  pump();
}

let connections = 0;
const server = http.createServer((req, res) => {
  res.writeHead(404);
  res.end();
});
server.on("upgrade", (req, socket) => {
  const n = ++connections;
  const accept = crypto
    .createHash("sha1")
    .update(req.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")
    .digest("base64");
  socket.write(
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
      "Sec-WebSocket-Accept: " + accept + "\r\n\r\n"
  );
  log({ event: "connection", n });
  socket.write(
    textFrame('0{"sid":"s' + n + '","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000000}')
  );
  // The client's frames are small and masked.
  let buf = Buffer.alloc(0);
  socket.on("data", (data) => {
    buf = Buffer.concat([buf, data]);
    while (buf.length >= 2) {
      let len = buf[1] & 0x7f;
      let at = 2;
      if (len === 126) {
        if (buf.length < 4) return;
        len = buf.readUInt16BE(2);
        at = 4;
      } else if (len === 127) {
        if (buf.length < 10) return;
        len = Number(buf.readBigUInt64BE(2));
        at = 10;
      }
      if (buf.length < at + 4 + len) return;
      const mask = buf.subarray(at, at + 4);
      const payload = Buffer.from(buf.subarray(at + 4, at + 4 + len));
      for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i & 3];
      const opcode = buf[0] & 0x0f;
      buf = buf.subarray(at + 4 + len);
      if (opcode === 8) {
        log({ event: "client-close", n, code: payload.length >= 2 ? payload.readUInt16BE(0) : null });
        continue;
      }
      if (opcode !== 1) continue;
      const text = payload.toString();
      log({ event: "text", n, text });
      if (text === "40") {
        socket.write(textFrame('40{"sid":"io' + n + '"}'));
        if (n === 1) sendHuge(socket, n);
      }
    }
  });
  socket.on("error", () => {});
});

server.listen(Number(process.argv[2] || 0), "127.0.0.1", () => log({ port: server.address().port }));
process.on("SIGTERM", () => process.exit(0));
