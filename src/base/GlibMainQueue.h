#pragma once
// MainQueue on the GLib default main context: the process's real loop.
#include "base/MainQueue.h"

#include <thread>

namespace brim {

class GlibMainQueue final : public MainQueue {
 public:
  GlibMainQueue();
  void post(std::function<void()> fn) override;
  Timer after(Seconds delay, std::function<void()> fn) override;
  Timer every(Seconds period, std::function<void()> fn, Seconds tolerance = Seconds{0}) override;
  Alarm alarm(std::function<void()> fn) override;
  Seconds now() const override;
  WallTime wallNow() const override;
  bool isMainThread() const override;
  std::optional<Seconds> lateness() const override;

  // Runs the default context until stop() (or forever).
  void run();
  void stop();
  // One non-blocking (or blocking) iteration of the default context.
  static bool iterate(bool mayBlock);

  static GlibMainQueue& shared();

 private:
  std::int64_t start_;
  struct _GMainLoop* loop_ = nullptr;
};

}  // namespace brim
