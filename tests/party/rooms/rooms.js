// Party rooms for the tests: serves the party page and runs its rooms over
// Socket.IO 4 on 127.0.0.1 (the packages of tests/friends/relay, found
// through NODE_PATH).
//   node rooms.js PORT     (0: any free port; the first line printed is {"port": N})
// A room keeps the last host state it was given and hands it to whoever
// joins later. Every event is logged on stdout as one JSON line.
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");
const { Server } = require("socket.io");

const log = (o) => process.stdout.write(JSON.stringify(o) + "\n");
const page = fs.readFileSync(path.join(__dirname, "brimlet-party-bridge.html"));

const server = http.createServer((req, res) => {
  log({ event: "http", path: req.url });
  if (req.url === "/brimlet-party-bridge.html") {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
    res.end(page);
  }
  // Anything else: socket.io's own handlers answer (its client script),
  // or nobody does and the request times out, which no test asks for.
});
const io = new Server(server, { transports: ["websocket"] });
const lastState = new Map();  // room code -> host state

const roomOf = (socket) => socket.data.room;
const count = (room) => (io.sockets.adapter.rooms.get("r:" + room) || new Set()).size;
const tellMembers = (room) => io.to("r:" + room).emit("members", count(room));

io.on("connection", (socket) => {
  log({ event: "connection" });
  const leave = () => {
    const room = roomOf(socket);
    if (room === undefined) return;
    socket.leave("r:" + room);
    socket.data.room = undefined;
    tellMembers(room);
  };
  socket.on("join", (code, ack) => {
    if (typeof code !== "string") return;
    leave();
    socket.join("r:" + code);
    socket.data.room = code;
    log({ event: "join", code, members: count(code) });
    if (typeof ack === "function") ack();
    if (lastState.has(code)) socket.emit("remote-state", lastState.get(code));
    tellMembers(code);
  });
  socket.on("leave", () => {
    log({ event: "leave", code: roomOf(socket) });
    leave();
  });
  socket.on("state", (state) => {
    const room = roomOf(socket);
    if (room === undefined) return;
    lastState.set(room, state);
    log({ event: "state", code: room, state });
    socket.to("r:" + room).emit("remote-state", state);
  });
  socket.on("action", (state) => {
    const room = roomOf(socket);
    if (room === undefined) return;
    log({ event: "action", code: room, state });
    socket.to("r:" + room).emit("action", state);
  });
  socket.on("disconnect", () => {
    const room = roomOf(socket);
    log({ event: "disconnect" });
    if (room !== undefined) tellMembers(room);
  });
});

server.listen(Number(process.argv[2] || 0), "127.0.0.1", () => log({ port: server.address().port }));
process.on("SIGTERM", () => process.exit(0));
