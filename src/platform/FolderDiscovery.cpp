/*
 * Uses a shared folder as the meeting place: advertising puts one JSON file there, and browsing
 * polls the folder on its own thread. Each scan is compared with the one before, so a new file
 * leads to onFound and a vanished one to onLost, with the path as the key that links the two. The
 * callbacks run on the browsing thread, without the mutex held.
 */
#include "platform/NearbyDiscovery.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace brim {

namespace {

namespace fs = std::filesystem;

class FolderDiscovery final : public NearbyDiscovery {
 public:
  explicit FolderDiscovery(std::string folder) : folder_(std::move(folder)) {}
  ~FolderDiscovery() override {
    stopBrowsing();
    stopAdvertising();
  }

  void advertise(const std::string& displayName, int port, const NearbyInfo& info) override {
    // One object advertises one file at a time, so the earlier one goes first.
    stopAdvertising();
    std::random_device random;
    file_ = folder_ + "/" + std::to_string(random()) + std::to_string(random()) + ".json";
    nlohmann::json j = {{"name", displayName}, {"port", port}, {"info", info}};
    // Written whole under another name first, so a browser never reads half of it.
    std::ofstream(file_ + ".part") << j.dump();
    std::error_code ec;
    fs::rename(file_ + ".part", file_, ec);
  }

  void stopAdvertising() override {
    if (file_.empty()) return;
    std::error_code ec;
    fs::remove(file_, ec);
    file_.clear();
  }

  void browse() override {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });  // joined before `this` goes
  }

  void stopBrowsing() override {
    if (!thread_.joinable()) return;
    {
      // Set under the mutex so that the change cannot fall between the browsing thread's check of
      // stop_ and its sleep, which would lose the wake-up.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    std::map<std::string, bool> seen;
    std::unique_lock lock(mutex_);
    while (!stop_) {
      // Scanning and callbacks happen unlocked, so stopBrowsing() can set stop_ meanwhile; the
      // loop sees it once the scan is over.
      lock.unlock();
      std::map<std::string, bool> now;
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        auto path = entry.path().string();
        if (!path.ends_with(".json")) continue;
        now[path] = true;
        // A known path is not read again. With a and b seen and b and c there now, only c is read,
        // and a is reported lost below.
        if (seen.count(path)) continue;
        std::ifstream in(path);
        // With exceptions off, malformed text gives a discarded value, which the is_object() test
        // turns away.
        auto j = nlohmann::json::parse(in, nullptr, false);
        if (!j.is_object() || !j.contains("port") || !j["port"].is_number_integer()) continue;
        Found f;
        f.key = path;
        f.displayName = j.value("name", "");
        f.host = j.contains("host") && j["host"].is_string() ? j["host"].get<std::string>() : "127.0.0.1";
        f.port = j["port"].get<int>();
        if (j.contains("info") && j["info"].is_object())
          for (const auto& [k, v] : j["info"].items())
            if (v.is_string()) f.info[k] = v.get<std::string>();
        if (onFound) onFound(f);
      }
      for (const auto& [path, _] : seen)
        if (!now.count(path) && onLost) onLost(path);
      seen = std::move(now);
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; });
    }
  }

  std::string folder_;
  std::string file_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

}  // namespace

std::unique_ptr<NearbyDiscovery> makeFolderDiscovery(const std::string& folder) {
  return std::make_unique<FolderDiscovery>(folder);
}

}  // namespace brim
