// A second friends client for the on-screen tests (socket.io-client):
//   node client.js URL MYCODE [TO MSG_JSON]
// Listens as MYCODE; with TO, sends MSG_JSON to it once. Logs the ack and
// every message it receives on stdout, one JSON line each.
"use strict";
const { io } = require("socket.io-client");

const [url, myCode, to, msg] = process.argv.slice(2);
const log = (o) => process.stdout.write(JSON.stringify(o) + "\n");
const socket = io(url, { transports: ["websocket"], reconnection: true });
socket.on("connect", () => {
  socket.emit("friend-listen", myCode);
  log({ event: "connected" });
  if (to) socket.emit("friend-send", { to, msg: JSON.parse(msg) }, (delivered) => log({ event: "ack", delivered }));
});
socket.on("friend-msg", (m) => log({ event: "friend-msg", msg: m }));
process.on("SIGTERM", () => process.exit(0));
