#include "notices/AITracker.h"

#include "base/WorkQueue.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace brim {
namespace {

std::string lowered(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), std::int32_t(s.size()))).toLower().toUTF8String(out);
  return out;
}

// The last n user-perceived characters.
std::string suffixGraphemes(const std::string& s, std::size_t n) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return s;
  it->setText(u);
  std::int32_t pos = it->last();
  for (std::size_t k = 0; k < n; ++k) {
    std::int32_t prev = it->previous();
    if (prev == icu::BreakIterator::DONE) break;
    pos = prev;
  }
  std::string out;
  u.tempSubString(pos).toUTF8String(out);
  return out;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Walks the tree to maxDepth; a true from the block skips what lies below
// that element only.
template <class Block>
void scanAXTree(AXNode& element, int depth, int maxDepth, Block& block) {
  if (depth > maxDepth) return;
  std::string role = element.role();
  auto title = element.title();
  auto description = element.description();
  auto value = element.value();
  if (block(role, title, description, value)) return;
  for (auto& child : element.children())
    if (child) scanAXTree(*child, depth + 1, maxDepth, block);
}

// The applications watched, by bundle identifier (exact) and by the process
// or application name that the same programs have on Linux (lower case).
// Never destroyed: a scan on the work queue may still read it while the
// process exits.
const std::map<std::string, AITracker::Watched>& table() {
  using K = AITracker::Kind;
  static const auto& t = *new const std::map<std::string, AITracker::Watched>{
      // Browsers.
      {"com.google.Chrome", {K::browser, ""}},
      {"com.apple.Safari", {K::browser, ""}},
      {"company.thebrowser.Browser", {K::browser, ""}},
      {"com.brave.Browser", {K::browser, ""}},
      {"com.microsoft.edgemac", {K::browser, ""}},
      {"firefox", {K::browser, ""}},
      {"firefox-esr", {K::browser, ""}},
      {"chromium", {K::browser, ""}},
      {"chromium-browser", {K::browser, ""}},
      {"chrome", {K::browser, ""}},
      {"google-chrome", {K::browser, ""}},
      {"brave", {K::browser, ""}},
      {"brave-browser", {K::browser, ""}},
      {"msedge", {K::browser, ""}},
      {"microsoft-edge", {K::browser, ""}},
      {"vivaldi-bin", {K::browser, ""}},
      {"epiphany", {K::browser, ""}},
      // Terminals and code editors.
      {"com.apple.Terminal", {K::terminal, ""}},
      {"com.googlecode.iterm2", {K::terminal, ""}},
      {"com.mitchellh.ghostty", {K::terminal, ""}},
      {"dev.warp.Warp-Stable", {K::terminal, ""}},
      {"com.microsoft.VSCode", {K::terminal, ""}},
      {"com.todesktop.230313mzl4w4u7i", {K::terminal, ""}},
      {"com.cursor.mac", {K::terminal, ""}},
      {"gnome-terminal-server", {K::terminal, ""}},
      {"gnome-terminal", {K::terminal, ""}},
      {"kgx", {K::terminal, ""}},
      {"konsole", {K::terminal, ""}},
      {"xfce4-terminal", {K::terminal, ""}},
      {"tilix", {K::terminal, ""}},
      {"terminator", {K::terminal, ""}},
      {"kitty", {K::terminal, ""}},
      {"alacritty", {K::terminal, ""}},
      {"wezterm-gui", {K::terminal, ""}},
      {"ghostty", {K::terminal, ""}},
      {"warp", {K::terminal, ""}},
      {"xterm", {K::terminal, ""}},
      {"code", {K::terminal, ""}},
      {"code-oss", {K::terminal, ""}},
      {"codium", {K::terminal, ""}},
      {"cursor", {K::terminal, ""}},
      {"zed", {K::terminal, ""}},
      // Assistant applications.
      {"com.google.antigravity", {K::assistant, "Antigravity"}},
      {"com.google.GeminiMacOS", {K::assistant, "Gemini"}},
      {"com.openai.chat", {K::assistant, "ChatGPT"}},
      {"com.anthropic.claudefordesktop", {K::assistant, "Claude"}},
      {"antigravity", {K::assistant, "Antigravity"}},
      {"gemini", {K::assistant, "Gemini"}},
      {"chatgpt", {K::assistant, "ChatGPT"}},
      {"claude", {K::assistant, "Claude"}},
      {"claude-desktop", {K::assistant, "Claude"}},
  };
  return t;
}

}  // namespace

// What the scan shares with the tracker: the main queue to answer on, kept
// only while the tracker lives, and whether a scan is running.
struct AITracker::Core {
  std::mutex m;
  std::condition_variable cv;
  MainQueue* main = nullptr;
  bool running = false;
  Accessibility* ax = nullptr;
  // From a tick until its scan is told (or, when it has nothing to tell, ends).
  std::atomic<bool> checking{false};
};

const std::vector<std::string>& AITracker::genSignals() {
  static const std::vector<std::string> s = {
      "esc to interrupt", "stop generating", "stop responding", "stop response", "stop streaming",
      "arrêter la génération", "génération en cours", "⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏",
      "⣾", "⣽", "⣻", "⢿", "⡿", "⣟", "⣯", "⣷"};
  return s;
}

std::optional<AITracker::Watched> AITracker::watched(const AXApp& app) {
  const auto& t = table();
  // Bundle identifiers match exactly; Linux names (no dots) in lower case.
  if (auto it = t.find(app.identifier); it != t.end()) return it->second;
  for (const std::string& key : {lowered(app.identifier), lowered(app.name)})
    if (auto it = t.find(key); it != t.end() && key.find('.') == std::string::npos) return it->second;
  return std::nullopt;
}

bool AITracker::detectGenerating(AXNode& window) {
  bool found = false;
  auto block = [&](const std::string&, const std::optional<std::string>& title,
                   const std::optional<std::string>& description, const std::optional<std::string>& value) {
    std::string text;
    auto add = [&](const std::string& part) {
      if (!text.empty()) text += '\n';
      text += part;
    };
    if (title && !title->empty()) add(*title);
    if (description && !description->empty()) add(*description);
    if (value && !value->empty()) add(suffixGraphemes(*value, kValueTail));
    if (text.empty()) return false;
    std::string low = lowered(text);
    for (const auto& sig : genSignals())
      if (contains(low, sig)) {
        found = true;
        return true;
      }
    return false;
  };
  scanAXTree(window, 0, kMaxDepth, block);
  return found;
}

std::optional<std::string> AITracker::scan(Accessibility& ax) {
  for (const AXApp& app : ax.runningApplications()) {
    auto w = watched(app);
    if (!w) continue;
    auto window = ax.mainWindow(app);
    if (!window) continue;
    std::string title = window->title().value_or("");
    std::optional<std::string> name;
    if (w->kind == Kind::assistant) {
      name = w->name;
    } else if (w->kind == Kind::browser) {
      if (contains(title, "Claude"))
        name = "Claude";
      else if (contains(title, "Gemini"))
        name = "Gemini";
      else if (contains(title, "ChatGPT"))
        name = "ChatGPT";
    } else {
      std::string low = lowered(title);
      if (contains(low, "claude"))
        name = "Claude Code";
      else if (contains(low, "antigravity"))
        name = "Antigravity";
      else if (contains(low, "codex"))
        name = "Codex";
      else {
        auto block = [&](const std::string&, const std::optional<std::string>&, const std::optional<std::string>&,
                         const std::optional<std::string>& value) {
          if (!value) return false;
          std::string v = lowered(*value);
          if (contains(v, "claude")) {
            name = "Claude Code";
            return true;
          }
          if (contains(v, "antigravity")) {
            name = "Antigravity";
            return true;
          }
          return false;
        };
        scanAXTree(*window, 0, kMaxDepth, block);
      }
    }
    if (!name) continue;
    if (detectGenerating(*window)) return name;
  }
  return std::nullopt;
}

AITracker::AITracker(Accessibility& ax) : core_(std::make_shared<Core>()) { core_->ax = &ax; }

AITracker::~AITracker() {
  // A scan in flight finishes against the accessibility layer it was given
  // and answers nowhere.
  std::unique_lock lock(core_->m);
  core_->main = nullptr;
  core_->cv.wait(lock, [&] { return !core_->running; });
}

void AITracker::start() {
  BRIM_ASSERT_MAIN();
  if (started_) return;
  started_ = true;
  {
    std::lock_guard lock(core_->m);
    core_->main = &MainQueue::main();
  }
  // Raw `this`: the timer is owned by the tracker and ends with it. A scan
  // may come up to a second late, with the loop's other polls of whole seconds.
  timer_ = MainQueue::main().every(Seconds(kInterval), [this] { tick(); }, Seconds(1));
}

bool AITracker::isChecking() const { return core_->checking.load(); }

void AITracker::tick() {
  if (core_->checking.load()) return;
  core_->checking = true;
  {
    std::lock_guard lock(core_->m);
    core_->running = true;
  }
  // A scan that finds nothing changes something only after one that found
  // an assistant; otherwise it ends on its own thread, waking nobody.
  WorkQueue::global().async([core = core_, this, afterFound = wasGenerating_] {
    std::optional<std::optional<std::string>> found;  // outer none: not trusted
    if (core->ax->trusted()) found = scan(*core->ax);
    std::lock_guard lock(core->m);
    if (core->main && found && (*found || afterFound)) {
      // Raw `this` below: used on the main thread only after `main` shows
      // the tracker has not begun its destruction there.
      core->main->post([core, this, found] {
        std::unique_lock lock(core->m);
        bool alive = core->main != nullptr;
        lock.unlock();
        if (alive) result(*found);
      });
    } else {
      core->checking = false;
    }
    core->running = false;
    core->cv.notify_all();
  });
}

void AITracker::result(std::optional<std::string> name) {
  if (name) {
    noGenTicks_ = 0;
    currentAI = name;
    isGenerating = true;
    wasGenerating_ = true;
  } else {
    noGenTicks_ += 1;
    if (wasGenerating_ && noGenTicks_ >= kQuietScans) {
      if (*currentAI && onFinish) onFinish(**currentAI + " a terminé ✅");
      currentAI = std::nullopt;
      isGenerating = false;
      wasGenerating_ = false;
    }
  }
  core_->checking = false;
}

}  // namespace brim
