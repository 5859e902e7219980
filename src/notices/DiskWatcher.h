#pragma once
// Plugged-in and removed external disks. Main thread only.
#include "app/VeyNotif.h"

#include <functional>
#include <string>

namespace brim {

class DiskWatcher {
 public:
  std::function<void(const VeyNotif&)> onDisk;
  std::function<void(const std::string& volumeURL)> onGone;
  void start() { started_ = true; }
  bool started() const { return started_; }
  void announce(const std::string& volumeURL) { announced.push_back(volumeURL); }
  std::vector<std::string> announced;

  static bool allowImages;

 private:
  bool started_ = false;
};

}  // namespace brim
