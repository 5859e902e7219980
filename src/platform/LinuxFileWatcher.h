#pragma once
// FileWatcher over inotify, its descriptor read from the GLib main context.
#include "platform/FileWatcher.h"

namespace brim {

class LinuxFileWatcher final : public FileWatcher {
 public:
  std::unique_ptr<FileWatch> watch(const std::string& path, std::function<void(unsigned events)> handler) override;
};

}  // namespace brim
