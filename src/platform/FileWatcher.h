#pragma once
// Watches one file for writes, growth, removal and renaming.
//
// Main thread only: the handler runs on the main thread, and destroying the
// watch stops it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brim {

class FileWatch {
 public:
  virtual ~FileWatch() = default;
};

class FileWatcher {
 public:
  enum Event : unsigned { write = 1, extend = 2, remove = 4, rename = 8 };

  virtual ~FileWatcher() = default;
  // Null when the file cannot be watched (it does not exist, for instance).
  virtual std::unique_ptr<FileWatch> watch(const std::string& path, std::function<void(unsigned events)> handler) = 0;
};

// Test double: the test fires events on the paths being watched.
class FakeFileWatcher final : public FileWatcher {
 public:
  std::vector<std::string> refused;  // paths that cannot be watched

  std::unique_ptr<FileWatch> watch(const std::string& path, std::function<void(unsigned)> handler) override {
    for (auto& r : refused)
      if (r == path) return nullptr;
    auto w = std::make_unique<Watch>(*this, path, std::move(handler));
    return w;
  }
  // The paths watched now, oldest first.
  std::vector<std::string> watched() const {
    std::vector<std::string> out;
    for (auto* w : live_) out.push_back(w->path);
    return out;
  }
  void fire(const std::string& path, unsigned events) {
    auto live = live_;
    for (auto* w : live)
      if (w->path == path) w->handler(events);
  }

 private:
  struct Watch final : FileWatch {
    Watch(FakeFileWatcher& o, std::string p, std::function<void(unsigned)> h)
        : owner(o), path(std::move(p)), handler(std::move(h)) {
      owner.live_.push_back(this);
    }
    ~Watch() override { std::erase(owner.live_, this); }
    FakeFileWatcher& owner;
    std::string path;
    std::function<void(unsigned)> handler;
  };
  std::vector<Watch*> live_;
};

}  // namespace brim
