#pragma once
// The X server's own account of who reads the screen: every request that
// copies pixels out of a drawable (GetImage, CopyArea, MIT-SHM's
// ShmGetImage), from any client, seen through the RECORD extension as the
// server handles it, with the time it was seen. A screen capturer on X11
// makes one or more of these per frame, whatever process or library it is.
//
// Links with Xtst. Starts on $DISPLAY; ok() is false where RECORD is missing.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brim::test {

class ScreenReads {
 public:
  using Clock = std::chrono::steady_clock;
  // The MIT-SHM request that reads a drawable into shared memory.
  static constexpr int kShmGetImage = 4;

  ScreenReads() {
    control_ = XOpenDisplay(nullptr);
    data_ = XOpenDisplay(nullptr);
    int major = 0, minor = 0;
    if (!control_ || !data_ || !XRecordQueryVersion(control_, &major, &minor)) return;
    int shm = 0, event = 0, error = 0;
    const bool hasShm = XQueryExtension(control_, "MIT-SHM", &shm, &event, &error);
    XRecordRange* ranges[3] = {XRecordAllocRange(), XRecordAllocRange(), XRecordAllocRange()};
    ranges[0]->core_requests = {X_GetImage, X_GetImage};
    ranges[1]->core_requests = {X_CopyArea, X_CopyArea};
    int n = 2;
    if (hasShm) {
      ranges[2]->ext_requests.ext_major = {static_cast<unsigned char>(shm), static_cast<unsigned char>(shm)};
      ranges[2]->ext_requests.ext_minor = {kShmGetImage, kShmGetImage};
      n = 3;
    }
    XRecordClientSpec all = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &all, 1, ranges, n);
    for (auto* r : ranges) XFree(r);
    if (!context_) return;
    XSync(control_, False);
    thread_ = std::thread([this] {
      XRecordEnableContext(data_, context_, &ScreenReads::intercepted, reinterpret_cast<XPointer>(this));
    });
    ok_ = true;
  }
  ~ScreenReads() {
    if (ok_) {
      XRecordDisableContext(control_, context_);
      XSync(control_, False);
      thread_.join();
      XRecordFreeContext(control_, context_);
    }
    if (data_) XCloseDisplay(data_);
    if (control_) XCloseDisplay(control_);
  }
  ScreenReads(const ScreenReads&) = delete;
  ScreenReads& operator=(const ScreenReads&) = delete;

  bool ok() const { return ok_; }
  std::size_t count() const {
    std::lock_guard<std::mutex> lock(m_);
    return times_.size();
  }
  // When the latest read was seen; none before the first.
  std::optional<Clock::time_point> last() const {
    std::lock_guard<std::mutex> lock(m_);
    if (times_.empty()) return std::nullopt;
    return times_.back();
  }
  // How many reads were seen after t.
  std::size_t after(Clock::time_point t) const {
    std::lock_guard<std::mutex> lock(m_);
    std::size_t n = 0;
    for (auto it = times_.rbegin(); it != times_.rend() && *it > t; ++it) ++n;
    return n;
  }

 private:
  static void intercepted(XPointer self, XRecordInterceptData* d) {
    auto* reads = reinterpret_cast<ScreenReads*>(self);
    if (d->category == XRecordFromClient && d->data_len > 0) {
      std::lock_guard<std::mutex> lock(reads->m_);
      reads->times_.push_back(Clock::now());
    }
    XRecordFreeData(d);
  }

  Display* control_ = nullptr;
  Display* data_ = nullptr;
  XRecordContext context_ = 0;
  std::thread thread_;
  bool ok_ = false;
  mutable std::mutex m_;
  std::vector<Clock::time_point> times_;
};

}  // namespace brim::test
