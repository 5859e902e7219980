// A friends relay for the tests: Socket.IO 4 on 127.0.0.1, websocket only.
//   node relay.js PORT            (0: any free port; the first line printed is {"port": N})
// Environment: RELAY_CERT and RELAY_KEY (PEM files) serve wss; RELAY_PING_INTERVAL
// and RELAY_PING_TIMEOUT in ms; RELAY_HOLD (a code): sends to it are never
// acknowledged. Every event is logged on stdout as one JSON line.
"use strict";
const fs = require("fs");
const http = require("http");
const https = require("https");
const { Server } = require("socket.io");

const log = (o) => process.stdout.write(JSON.stringify(o) + "\n");
const env = process.env;
const server = env.RELAY_CERT
  ? https.createServer({ cert: fs.readFileSync(env.RELAY_CERT), key: fs.readFileSync(env.RELAY_KEY) })
  : http.createServer();
const io = new Server(server, {
  transports: ["websocket"],
  pingInterval: Number(env.RELAY_PING_INTERVAL || 25000),
  pingTimeout: Number(env.RELAY_PING_TIMEOUT || 20000),
});

io.on("connection", (socket) => {
  log({ event: "connection" });
  socket.on("friend-listen", (code) => {
    if (typeof code !== "string") return;
    socket.join("c:" + code);
    log({ event: "friend-listen", code });
  });
  socket.on("friend-send", (payload, ack) => {
    if (!payload || typeof payload.to !== "string") return;
    const room = io.sockets.adapter.rooms.get("c:" + payload.to);
    const delivered = !!room && room.size > 0;
    if (delivered) io.to("c:" + payload.to).emit("friend-msg", payload.msg);
    log({ event: "friend-send", to: payload.to, type: payload.msg && payload.msg.type, msg: payload.msg, delivered });
    if (payload.to === env.RELAY_HOLD) return;
    if (typeof ack === "function") ack(delivered);
  });
  socket.on("disconnect", () => log({ event: "disconnect" }));
});

server.listen(Number(process.argv[2] || 0), "127.0.0.1", () => log({ port: server.address().port }));
process.on("SIGTERM", () => process.exit(0));
