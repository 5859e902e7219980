/*
 * Runs the transfers between the web page and the disk. A job goes from the main thread to the
 * work queue and back by a posted block, and a shared counter tells each stage whether a newer
 * send, receive or reset has replaced it. The phase and the awaiting flag change on the main
 * thread only, and together they decide whether the page may rest. The file helpers lower down
 * claim a free name in one system call, so two writers cannot take the same one.
 */
#include "files/DropBridge.h"

#include "base/Base64.h"
#include "base/FileRead.h"
#include "base/GlibHandles.h"
#include "base/MainQueue.h"
#include "base/Text.h"
#include "base/WorkQueue.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

namespace brim {

namespace {

WorkQueue& fileQueue() { return WorkQueue::named("vey.drop.files"); }

// The page carries a transfer, or waits for the other device.
bool transferUnderWay(const DropBridge::Phase& p) {
  using K = DropBridge::Phase::Kind;
  return p.kind == K::transferring || p.kind == K::waiting || p.kind == K::connecting || p.kind == K::connected;
}

// A write may take fewer bytes than asked, so it goes on from where the last one stopped. A result
// of 0 counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// name, then "stem (2).ext", "stem (3).ext"... for n = 1, 2, 3...
std::string candidateName(const std::string& name, int n) {
  if (n == 1) return name;
  auto dot = name.rfind('.');
  // A leading dot starts a name, not an extension: ".profile" gives ".profile (2)", while
  // "a.tar.gz" gives "a.tar (2).gz".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  return stem + " (" + std::to_string(n) + ")" + extension;
}

constexpr int kMaxCandidates = 9999;

std::string home() {
  const char* h = g_getenv("HOME");
  return h && *h ? h : g_get_home_dir();
}

}  // namespace

DropBridge::DropBridge(WebViewFactory& webViews, const std::string& serviceURL, Options options)
    : WebPageBridge(webViews, Page{.url = pageURL(serviceURL, kPagePath), .channel = kChannel,
                                   .config = WebViewConfig{.mediaPlaysWithoutUserAction = true},
                                   .loadsOnDemand = true,
                                   .restsAfter = kRestAfter}),
      options_(std::move(options)) {
  // The subscription is ours and ends with us.
  phaseWatch_ = phase.observe([this](const Phase& p) { considerRest(transferUnderWay(p) || receiveOutstanding_); });
}

bool DropBridge::inUse() const { return transferUnderWay(*phase) || receiveOutstanding_; }

void DropBridge::pageReady() {
  // Only loading turns into idle. A page loaded again for a send or a receive may become ready
  // when the phase is already waiting, and that must stay.
  if (phase->kind == Phase::Kind::loading) phase = Phase::of(Phase::Kind::idle);
}

void DropBridge::set(Phase p) {
  later([this, p = std::move(p)] { phase = p; });  // `later` drops the block once the bridge is gone
}

void DropBridge::start() {
  if (!loadStarted()) load();
}

// fetch_add returns the old value, so adding 1 gives the number now stored. Jobs holding a smaller
// number find a mismatch and stop.
std::uint64_t DropBridge::nextJob() { return job_->fetch_add(1) + 1; }

void DropBridge::send(const std::string& fileURL, const std::string& code) {
  start();
  // Taken before the file is checked, so even a send that fails at once drops the job before it.
  const auto job = nextJob();
  receiveOutstanding_ = false;
  auto path = pathFromFileURL(fileURL);
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > options_.maxBytes) {
    set(Phase::of(Phase::Kind::failed));
    return;
  }
  // A negative maximum becomes 0; cast directly to an unsigned size it would turn into a huge
  // limit. The read gets the limit too, since the file can grow after the stat above.
  const std::size_t limit = std::size_t(std::max<std::int64_t>(options_.maxBytes, 0));
  // The counter is captured as a shared pointer, so the worker can read it even after the bridge
  // is gone. The weak owner is looked at only back on the main thread.
  fileQueue().async([jobs = job_, job, path = *path, limit, code, owner = weak_.get()] {
    if (jobs->load() != job) return;
    std::optional<std::string> encoded;
    if (auto bytes = readRegularFile(path, limit)) encoded = base64Encode(*bytes);
    // Asked again after the slow part, so a replaced job does not post its encoded text.
    if (jobs->load() != job) return;
    MainQueue::main().post([owner, job, name = lastPathComponent(path), code, encoded = std::move(encoded)]() mutable {
      DropBridge* b = owner.get();
      if (!b || b->job_->load() != job) return;
      if (!encoded) {
        b->phase = Phase::of(Phase::Kind::failed);
        return;
      }
      b->phase = Phase::of(Phase::Kind::waiting);
      b->start();  // the page may have rested while the file was read
      std::string script = "veyBridge.send(" + js(*encoded) + "," + js(name) + "," + js(code) + ")";
      // The script holds the text by now. A file of 100 MiB is about 133 MiB in base64, so this
      // copy goes before the command waits for the page.
      encoded.reset();
      // The command lives in the bridge, so `b` outlives it.
      b->run([b, script = std::move(script)] { b->webView().evaluate(script); });
    });
  });
}

void DropBridge::receive(const std::string& code) {
  start();
  // The number itself is not needed here; taking it drops a send whose file is still being read.
  nextJob();
  receiveOutstanding_ = true;
  set(Phase::of(Phase::Kind::waiting));
  run([this, script = "veyBridge.receive(" + js(code) + ")"] { webView().evaluate(script); });
}

void DropBridge::reset() {
  nextJob();
  receiveOutstanding_ = false;
  later([this] { lastReceivedURL = std::nullopt; });
  set(Phase::of(Phase::Kind::idle));
  load();
}

void DropBridge::handle(const std::string& type, const nlohmann::json& body) {
  if (type == "status") {
    auto p = jsonString(body, "phase");
    if (!p) return;
    if (*p == "waiting") {
      phase = Phase::of(Phase::Kind::waiting);
    } else if (*p == "connecting") {
      phase = Phase::of(Phase::Kind::connecting);
    } else if (*p == "connected") {
      phase = Phase::of(Phase::Kind::connected);
    } else if (*p == "sent") {
      phase = Phase::done("Envoyé ✓");
    }
  } else if (type == "progress") {
    auto it = body.find("p");
    phase = Phase::transferring(it != body.end() && it->is_number() ? it->get<double>() : 0.0);
  } else if (type == "error") {
    phase = Phase::of(Phase::Kind::failed);
  } else if (type == "received") {
    takeReceived(body);
  }
}

void DropBridge::takeReceived(const nlohmann::json& body) {
  if (!receiveOutstanding_) return;  // nobody asked for a file
  // Read without advancing: the answer below counts only if no send, receive or reset came in
  // between.
  const auto job = job_->load();
  auto name = jsonString(body, "name");
  auto b64 = jsonString(body, "b64");
  // Only a page whose every frame is its own speaks for it.
  webView().probeFramesOrigin(weakly(weak_, [job, name = std::move(name), b64 = std::move(b64)](
                                                DropBridge& b, std::optional<WebOrigin> frames) mutable {
    // The flag is tested a second time because two "received" messages may both be waiting for
    // their probe; the first to pass clears it and the other is dropped.
    if (b.job_->load() != job || !b.receiveOutstanding_) return;
    if (!frames || !b.pageOrigin() || *frames != *b.pageOrigin()) return;
    // Cleared before the phase changes, since the phase observer reads this flag to decide about
    // resting. A refused name or size also uses up the receive, and another file needs a new
    // receive().
    b.receiveOutstanding_ = false;
    auto fileName = name ? receivedFileName(*name) : std::nullopt;
    // Four characters carry three bytes: a text that long holds too much, undecoded.
    if (!fileName || !b64 || b64->size() / 4 * 3 > std::size_t(std::max<std::int64_t>(b.options_.maxBytes, 0)) + 3) {
      b.phase = Phase::of(Phase::Kind::failed);
      return;
    }
    std::string folder = b.options_.downloads.value_or(downloadsFolder());
    fileQueue().async([jobs = b.job_, job, folder, fileName = *fileName, b64 = std::move(*b64),
                       maxBytes = b.options_.maxBytes, owner = b.weak_.get()]() mutable {
      if (jobs->load() != job) return;
      std::optional<std::string> saved;
      auto bytes = base64Decode(b64);
      b64.clear();
      // The exact size check. The estimate made before decoding allows 3 bytes of slack for
      // padding: with a maximum of 10, a text of 16 characters counts as 12 and passes there,
      // though it can decode to 10, 11 or 12 bytes.
      if (bytes && std::int64_t(bytes->size()) <= maxBytes) saved = saveNew(folder, fileName, *bytes);
      MainQueue::main().post([owner, job, saved] {
        DropBridge* d = owner.get();
        if (!d || d->job_->load() != job) return;
        // A save that failed and a path that gives no URI both end as a null url, hence as failed.
        GCharPtr url(saved ? g_filename_to_uri(saved->c_str(), nullptr, nullptr) : nullptr);
        if (!url) {
          d->phase = Phase::of(Phase::Kind::failed);
          return;
        }
        // Set before the phase, so that whoever reacts to done finds the URL in place.
        d->lastReceivedURL = std::string(url.get());
        d->phase = Phase::done("Reçu ✓");
      });
    });
  }));
}

std::optional<std::string> DropBridge::receivedFileName(const std::string& name) {
  // Invisible characters out first: "invoice\u202etxt.exe" would read as "invoiceexe.txt".
  std::string part = withoutFormatCharacters(lastPathComponent(name));
  // Tested after the invisible characters are out: two dots with a zero-width space between them
  // have become ".." by now.
  if (part.empty() || part == "." || part == ".." || part.size() > 255) return std::nullopt;
  for (std::size_t i = 0; i < part.size(); ++i) {
    // In UTF-8 the bytes c2 85 are U+0085 and are refused, while c2 a0, a no-break space, passes.
    auto c = static_cast<unsigned char>(part[i]);
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    // U+0080 to U+009F, the second row of control characters.
    if (c == 0xc2 && i + 1 < part.size() && static_cast<unsigned char>(part[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(part[i + 1]) >= 0x80)
      return std::nullopt;
  }
  if (!g_utf8_validate(part.data(), gssize(part.size()), nullptr)) return std::nullopt;
  return part;
}

std::optional<std::string> DropBridge::saveNew(const std::string& folder, const std::string& name,
                                               const std::string& bytes) {
  // The folder is opened once and the candidates are created relative to it, so they all land in
  // the same folder even if its path is renamed meanwhile.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  std::optional<std::string> written;
  for (int n = 1; n <= kMaxCandidates; ++n) {
    std::string candidate = candidateName(name, n);
    // The added number counts towards the 255 bytes: a taken name of 253 bytes would need 257 as "
    // (2)", so the search ends with none.
    if (candidate.size() > 255) break;
    // O_EXCL makes the test for a free name and the creation one step; testing first would leave a
    // gap for another program to fill.
    int fd = ::openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // a file, a folder or a link: the next name
      break;
    }
    const bool ok = writeAll(fd, bytes);
    // close() can report a write error that came late, so it counts as much as the writes. A
    // partial file is removed.
    if (::close(fd) != 0 || !ok) {
      ::unlinkat(dir, candidate.c_str(), 0);
      break;
    }
    written = (folder.ends_with('/') ? folder : folder + "/") + candidate;
    break;
  }
  ::close(dir);
  return written;
}

std::optional<std::string> DropBridge::moveNew(const std::string& from, const std::string& folder,
                                               const std::string& name) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  std::optional<std::string> moved;
  for (int n = 1; n <= kMaxCandidates; ++n) {
    std::string candidate = candidateName(name, n);
    if (candidate.size() > 255) break;
    // The kernel refuses with EEXIST when the target is there, so finding a free name and moving
    // are a single step.
    int r = ::renameat2(AT_FDCWD, from.c_str(), dir, candidate.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without that flag: a new hard link never replaces either.
      r = ::linkat(AT_FDCWD, from.c_str(), dir, candidate.c_str(), 0);
      // The new name exists before the old one goes, so the file is never without a name.
      if (r == 0) ::unlink(from.c_str());
    }
    if (r != 0) {
      // errno comes from the rename, or from the link where that was tried instead. Other errors,
      // such as another file system, end the search, as a new name would not help.
      if (errno == EEXIST) continue;  // a file, a folder or a link: the next name
      break;
    }
    moved = (folder.ends_with('/') ? folder : folder + "/") + candidate;
    break;
  }
  ::close(dir);
  return moved;
}

std::string DropBridge::downloadsFolder() {
  const char* configHome = g_getenv("XDG_CONFIG_HOME");
  std::string config = configHome && *configHome ? configHome : home() + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    // The value must stand in double quotes up to the very end of the line; a line that does not
    // is passed over and the search goes on.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // 5 is the length of "$HOME": with a home of /home/u, "$HOME/Files" becomes /home/u/Files. A
    // result that is not absolute is skipped.
    if (value.starts_with("$HOME")) value = home() + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return home() + "/Downloads";
}

}  // namespace brim
