#pragma once
// Notices when an AI assistant finishes generating: every 2 s, one scan at a
// time and off the main thread, looks through the accessibility trees of the
// known assistant applications, browsers and terminals or editors for stop
// phrases and spinner glyphs; three scans in a row without any after one
// with, it reports "<assistant> a terminé ✅".
//
// Threads: the fields and the callback on the main thread; the scan on the
// shared background pool.
#include "base/MainQueue.h"
#include "base/Published.h"
#include "platform/Accessibility.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brim {

class AITracker : public ObservableObject {
 public:
  static constexpr double kInterval = 2.0;
  static constexpr int kMaxDepth = 22;
  static constexpr std::size_t kValueTail = 1200;
  static constexpr int kQuietScans = 3;

  enum class Kind { browser, terminal, assistant };

  explicit AITracker(Accessibility& ax);
  ~AITracker();
  AITracker(const AITracker&) = delete;
  AITracker& operator=(const AITracker&) = delete;

  Published<bool> isGenerating{this, false};
  Published<std::optional<std::string>> currentAI{this, std::nullopt};
  std::function<void(const std::string&)> onFinish;

  // Starts the 2 s scans. Called once.
  void start();
  bool started() const { return started_; }
  bool isChecking() const;

  // Which table an application is in, with an assistant's display name.
  struct Watched {
    Kind kind;
    std::string name;  // assistants only
  };
  static std::optional<Watched> watched(const AXApp& app);
  // One scan: the name of the first assistant found generating.
  static std::optional<std::string> scan(Accessibility& ax);
  static bool detectGenerating(AXNode& window);
  static const std::vector<std::string>& genSignals();

 private:
  struct Core;
  void tick();
  void result(std::optional<std::string> name);

  bool started_ = false;
  bool wasGenerating_ = false;
  std::int64_t noGenTicks_ = 0;
  Timer timer_;
  std::shared_ptr<Core> core_;
};

}  // namespace brim
