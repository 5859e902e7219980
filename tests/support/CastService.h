#pragma once
// The cast service a test serves the cast page's ends from, on its own
// TestHttpServer: it answers from whatever loop turns the server's.
#include "support/Json.h"
#include "support/TestHttpServer.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace brim {

// The offers and answers of the cast page (brimlet-cast-bridge.html): one
// session per code, the broadcaster's offer numbered by epoch, at most one
// watcher's answer to each. A watcher that leaves clears the answer; the
// broadcaster then offers anew.
class CastService {
 public:
  explicit CastService(TestHttpServer& site) {
    site.route("*", "/cast/offer", [this](const auto& r) { return offer(r); });
    site.route("*", "/cast/answer", [this](const auto& r) { return answer(r); });
    site.route("GET", "/cast/state", [this](const auto& r) { return state(r); });
    site.route("POST", "/cast/end", [this](const auto& r) { return end(r); });
  }

 private:
  struct Session {
    int epoch = 0;
    std::string offer, answer;
    bool left = false, ended = false;
  };
  using Json = nlohmann::json;
  using Reply = TestHttpServer::Reply;
  static Reply json(const Json& j) { return {.headers = {{"Content-Type", "application/json"}}, .body = j.dump()}; }
  static Reply missing() { return {.status = 404, .body = "{}"}; }
  static std::map<std::string, std::string> params(const TestHttpServer::Received& r) {
    std::map<std::string, std::string> out;
    std::stringstream in(r.query);
    for (std::string pair; std::getline(in, pair, '&');) {
      auto eq = pair.find('=');
      if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    return out;
  }
  Session* find(const TestHttpServer::Received& r) {
    auto it = sessions_.find(params(r)["code"]);
    return it == sessions_.end() || it->second.ended ? nullptr : &it->second;
  }
  int epochOf(const TestHttpServer::Received& r) { return std::atoi(params(r)["epoch"].c_str()); }

  Reply offer(const TestHttpServer::Received& r) {
    if (r.method == "POST") {
      std::string code = params(r)["code"];
      if (code.empty()) {
        code = "K4T9Q" + std::to_string(++made_);
        sessions_[code] = {};
      }
      auto it = sessions_.find(code);
      if (it == sessions_.end() || it->second.ended) return missing();
      Session& s = it->second;
      s = Session{.epoch = s.epoch + 1, .offer = r.body, .answer = {}};
      return json({{"code", code}, {"epoch", s.epoch}});
    }
    Session* s = find(r);
    if (!s) return missing();
    // Answered already, or the broadcaster has yet to offer again: ask later.
    if (!s->answer.empty() || s->left) return json({{"sdp", nullptr}});
    return json({{"sdp", s->offer}, {"epoch", s->epoch}});
  }
  Reply answer(const TestHttpServer::Received& r) {
    Session* s = find(r);
    if (!s || epochOf(r) != s->epoch) return missing();
    if (r.method == "POST") {
      s->answer = r.body;
      return json(Json::object());
    }
    return json({{"sdp", s->answer.empty() ? Json() : Json(s->answer)}, {"left", s->left}});
  }
  Reply state(const TestHttpServer::Received& r) { return json({{"ended", find(r) == nullptr}}); }
  Reply end(const TestHttpServer::Received& r) {
    Session* s = find(r);
    if (!s) return missing();
    if (params(r)["role"] == "host") {
      s->ended = true;
    } else {
      s->answer.clear();
      s->left = true;
    }
    return json(Json::object());
  }

  std::map<std::string, Session> sessions_;
  int made_ = 0;
};

}  // namespace brim
