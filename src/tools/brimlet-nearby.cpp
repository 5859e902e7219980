// brimlet-nearby: the nearby transfer from the command line, for trying it
// between two machines and for the tests.
//
//   brimlet-nearby [--folder-discovery DIR] [--downloads DIR] [options] send FILE [CODE]
//   brimlet-nearby [--folder-discovery DIR] [--downloads DIR] [options] receive CODE
//
// A send without CODE makes one, as the island's drop box does, and prints
// it first ("code K4T9QX"). A CODE given is six characters, each A to Z or
// 0 to 9: any other is refused (exit status 3), since the odds against a
// stranger guessing it rest on its six random characters.
// Prints one line per phase ("waiting", "connecting", "transferring 0.42",
// "done <text>", "failed", "idle"), "found" for each advertiser the browser
// hears of, "received <file URL>", "notice <text>" for what the user would
// be told; exits 0 after done, 1 after failed, 2 on a wrong command line.
// --stay keeps it running after done, to serve further invitations.
// Discovery is the Avahi daemon, or files in DIR with --folder-discovery.
// Received files over the setting "vey.drop.maxBytes" are refused, as in
// the web drop. --stall-limit S ends a session where nothing moved for S
// seconds (15 by default), --transfer-grace S is the time a transfer gets
// beyond size / 32 KiB/s (30 by default), --proof-wait S the time a sender
// gives a peer for its TLS handshake and as long again to prove the code (5
// by default), --proof-limit N the failed proofs a send or receive takes
// before it ends (5 by default); the tests set them. SIGTERM and SIGINT stop
// it as reset() does: a file half received is removed.
#include "base/GlibHandles.h"
#include "base/GlibMainQueue.h"
#include "base/UserDefaults.h"
#include "files/MPCManager.h"
#include "files/TransferCode.h"
#include "platform/TlsNearbyLink.h"

#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace brim;

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

constexpr int kWrongCommandLine = 2;
constexpr int kRefusedCode = 3;

int usage() {
  std::fprintf(stderr,
               "usage: brimlet-nearby [--folder-discovery DIR] [--downloads DIR] [--stay]\n"
               "                      [--stall-limit S] [--transfer-grace S] [--proof-wait S] [--proof-limit N]\n"
               "                      send FILE [CODE] | receive CODE\n"
               "A send without CODE makes one and prints it (\"code K4T9QX\").\n"
               "CODE: six characters, each A to Z or 0 to 9.\n"
               "Exit status: 0 sent or received, 1 failed, 2 wrong command line, 3 CODE refused.\n");
  return kWrongCommandLine;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, downloads;
  bool stay = false;
  TlsNearbyLink::Limits limits;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--folder-discovery" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--downloads" && i + 1 < argc) {
      GCharPtr absolute(g_canonicalize_filename(argv[++i], nullptr));
      downloads = absolute.get();
    } else if (a == "--proof-limit" && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || !(n > 0 && n <= 1000000)) return usage();
      limits.maxFailedProofs = int(n);
    } else if ((a == "--stall-limit" || a == "--transfer-grace" || a == "--proof-wait") && i + 1 < argc) {
      char* end = nullptr;
      const double seconds = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(seconds > 0 && seconds < 3600)) return usage();
      (a == "--stall-limit" ? limits.stall : a == "--transfer-grace" ? limits.grace : limits.proofWait) =
          Seconds(seconds);
    } else if (a == "--stay") {
      stay = true;
    } else {
      args.push_back(a);
    }
  }
  const bool sending = (args.size() == 2 || args.size() == 3) && args[0] == "send";
  if (!sending && !(args.size() == 2 && args[0] == "receive")) return usage();
  const bool codeGiven = !sending || args.size() == 3;
  const std::string code = codeGiven ? args.back() : TransferCode::gen();
  if (!TransferCode::isWellFormed(code)) {
    // A short or hand-picked code is guessed in a few tries: the proof
    // limit only holds the odds the code's six random characters give.
    std::fprintf(stderr, "brimlet-nearby: code refused: a code is six characters, each A to Z or 0 to 9%s\n",
                 sending ? " (send FILE without a code makes one)" : "");
    return kRefusedCode;
  }

  // GIO's TLS handshakes run on pooled threads; ending the idle ones at exit
  // keeps the sanitiser's leak check off their thread storage.
  std::atexit([] { g_thread_pool_stop_unused_threads(); });
  auto& loop = GlibMainQueue::shared();
  UserDefaults& settings = UserDefaults::standard();
  settings.setWritesToMemoryOnly(true);
  TlsNearbyLink link(folder.empty() ? makeAvahiDiscovery() : makeFolderDiscovery(folder), limits);
  MPCManager manager(link, std::string(g_get_host_name()),
                     MPCManager::Options{
                         .downloads = downloads.empty() ? std::nullopt : std::optional(downloads),
                         .maxBytes = settings.integer(DropBridge::kMaxBytesKey).value_or(DropBridge::kDefaultMaxBytes),
                     });
  // Stops the loop; the link then ends its sessions and removes what they left.
  auto stop = +[](gpointer data) -> gboolean {
    static_cast<GlibMainQueue*>(data)->stop();
    return G_SOURCE_CONTINUE;
  };
  SourceId onTerm(g_unix_signal_add(SIGTERM, stop, &loop)), onInt(g_unix_signal_add(SIGINT, stop, &loop));
  auto found = link.onFoundPeer;
  link.onFoundPeer = [&found](NearbyPeerId id, const std::string& name, const NearbyInfo& info) {
    say("found");
    found(id, name, info);
  };
  int status = 0;
  auto phases = manager.phase.observe([&](const MPCManager::Phase& p) {
    using Kind = MPCManager::Phase::Kind;
    switch (p.kind) {
      case Kind::idle: say("idle"); break;
      case Kind::waiting: say("waiting"); break;
      case Kind::connecting: say("connecting"); break;
      case Kind::transferring: say("transferring " + std::to_string(p.fraction)); break;
      case Kind::failed:
        say("failed");
        status = 1;
        if (!stay) loop.stop();
        break;
      case Kind::done:
        say("done " + p.text);
        if (!stay) loop.stop();
        break;
    }
  });
  auto received = manager.lastReceivedURL.observe([](const std::optional<std::string>& url) {
    if (url) say("received " + *url);
  });
  auto notices = manager.notice.observe([](const std::optional<std::string>& text) {
    if (text) say("notice " + *text);
  });

  if (sending) {
    GCharPtr absolute(g_canonicalize_filename(args[1].c_str(), nullptr));
    GCharPtr uri(g_filename_to_uri(absolute.get(), nullptr, nullptr));
    if (!uri) return usage();
    if (!codeGiven) say("code " + code);
    manager.send(uri.get(), code);
  } else {
    manager.receive(code);
  }
  loop.run();
  return status;
}
