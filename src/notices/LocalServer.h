#pragma once
// The local notify endpoint: other programs of this machine put a short text
// on the island with "GET /notify?msg=…" or "POST /notify" and a JSON body.
//
// Listens on the loopback addresses only (127.0.0.1 and ::1). One I/O thread
// accepts and reads every connection; each request is read until its headers
// and its Content-Length body are in (at most kMaxRequest bytes, at most
// `readDeadline` of real time, after which what arrived is used), answered
// with one fixed reply and closed. A connection that has sent nothing within
// `firstByteDeadline` is closed without a reply. At most kMaxConnections are
// read at once, so that clients that hold their connection open (sending
// nothing, or a byte now and then) leave room for the tools that post a
// whole request at once; a connection beyond the bound is closed at once.
//
// Threads: construction, start(), onNotify and destruction on the main
// thread. The I/O thread touches no member but its own state; texts reach
// onNotify through the main queue.
#include "base/WeakPtr.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace brim {

class LocalServer {
 public:
  static constexpr std::uint16_t kPort = 8081;
  static constexpr std::size_t kMaxRequest = 65536;
  static constexpr std::size_t kMaxConnections = 64;
  static constexpr std::chrono::milliseconds kFirstByteDeadline{1000};
  static constexpr std::chrono::milliseconds kReadDeadline{2000};
  static constexpr std::string_view kDefaultText = "Tâche terminée";
  static constexpr std::string_view kReply =
      "HTTP/1.1 200 OK\r\n"
      "Access-Control-Allow-Origin: *\r\n"
      "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
      "Content-Length: 2\r\n"
      "\r\n"
      "OK";

  // Port 0 picks a free port (tests); the program uses kPort. The first-byte
  // deadline never exceeds the read deadline.
  explicit LocalServer(std::uint16_t port = kPort, std::chrono::milliseconds readDeadline = kReadDeadline,
                       std::chrono::milliseconds firstByteDeadline = kFirstByteDeadline);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Called on the main thread with each request's text.
  std::function<void(const std::string&)> onNotify;

  // Opens the listener and prints the start line once it listens. When the
  // port cannot be opened nothing is printed and nothing is retried.
  void start();
  bool started() const { return io_ != nullptr; }
  // The port listened on, once started.
  std::uint16_t port() const { return boundPort_; }

  // The text of a request, none when the request files no notice.
  static std::optional<std::string> messageFor(std::string_view request);
  static std::string extractMsg(std::string_view request);
  static std::string extractJSON(std::string_view request);
  // True once the bytes hold the headers and the whole Content-Length body
  // (or kMaxRequest bytes).
  static bool requestComplete(std::string_view bytes);

 private:
  struct Io;
  std::uint16_t port_;
  std::chrono::milliseconds readDeadline_;
  std::chrono::milliseconds firstByteDeadline_;
  std::uint16_t boundPort_ = 0;
  std::unique_ptr<Io> io_;
  std::thread thread_;
  // Texts posted to the main queue reach the server only while it lives.
  WeakPtrFactory<LocalServer> weak_{this};  // last member
};

}  // namespace brim
