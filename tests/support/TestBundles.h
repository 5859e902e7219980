#pragma once
// Application bundles, signing keys and processes for the updater's tests.
// Header-only: the tests that include it link OpenSSL.
#include "support/Scratch.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace brim::test {

namespace fs = std::filesystem;

// A fresh folder for one test, empty.
inline std::string freshFolder(const std::string& name) {
  std::string dir = fs::path(::testing::TempDir()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return fs::canonical(dir).string();
}

inline void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// An XML Info.plist with the two keys the program reads.
inline void writeInfoPlist(const std::string& bundle, const std::string& identifier, const std::string& version) {
  writeText(bundle + "/Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "\t<key>CFBundleIdentifier</key>\n\t<string>" + identifier + "</string>\n"
            "\t<key>CFBundleShortVersionString</key>\n\t<string>" + version + "</string>\n"
            "</dict>\n</plist>\n");
}

// Brimlet.app-shaped bundle: Info.plist, an executable at Contents/bin/brimlet
// (a copy of program, or a small text), and Contents/Resources/stamp.
inline std::string makeBundle(const std::string& bundle, const std::string& identifier, const std::string& version,
                              const std::string& stamp, const std::string& program = {}) {
  writeInfoPlist(bundle, identifier, version);
  fs::create_directories(bundle + "/Contents/bin");
  if (program.empty())
    writeText(bundle + "/Contents/bin/brimlet", "#!/bin/sh\nexit 0\n");
  else
    fs::copy_file(program, bundle + "/Contents/bin/brimlet", fs::copy_options::overwrite_existing);
  fs::permissions(bundle + "/Contents/bin/brimlet", fs::perms(0755));
  writeText(bundle + "/Contents/Resources/stamp", stamp);
  return bundle;
}

// A new Ed25519 private key, written as PEM.
inline std::string writeKey(const std::string& path) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  FILE* f = std::fopen(path.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  EVP_PKEY_free(key);
  return path;
}

// Runs a program to its end; its exit status, or -1.
inline int runProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A process standing for the running program: alive until stop().
struct StandInProcess {
  pid_t pid = 0;
  StandInProcess() {
    const char* argv[] = {"/bin/sleep", "600", nullptr};
    posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
  }
  void stop() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = 0;
    }
  }
  ~StandInProcess() { stop(); }
};

// A folder this process cannot write while the object lives, as a package's
// folder is for its user: by its permissions, or for root, whom permissions
// do not stop, by a read-only bind mount in a mount namespace of the calling
// thread's own (the thread that asks is the one that sees it).
struct ReadOnlyFolder {
  std::string path;
  bool asRoot = geteuid() == 0;
  explicit ReadOnlyFolder(std::string folder) : path(std::move(folder)) {
    if (!asRoot) {
      fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      return;
    }
    EXPECT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    EXPECT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  }
  ~ReadOnlyFolder() {
    if (asRoot)
      ::umount2(path.c_str(), MNT_DETACH);
    else
      fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
};

// Every path under root with what it holds (file bytes, link target), to
// show that nothing changed.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    auto rel = it->path().lexically_relative(root).string();
    auto st = it->symlink_status();
    if (fs::is_symlink(st))
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (fs::is_regular_file(st))
      out[rel] = "file " + std::to_string(std::hash<std::string>{}(readFile(it->path())));
    else
      out[rel] = "dir";
  }
  return out;
}

}  // namespace brim::test
