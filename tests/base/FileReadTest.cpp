/*
 * Checks that a capped file read returns the whole content of a regular file, also through a link,
 * and nothing for other kinds of path or for a file larger than the cap. The cases are real files,
 * a FIFO, a socket and a device, mostly made in a scratch folder, and each read is timed as well
 * as compared.
 */
#include "base/FileRead.h"

#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace brim {
namespace {

using test::Scratch;

// A file of `size` bytes without writing them (a hole).
std::string sparseFile(const Scratch& dir, const std::string& name, off_t size) {
  std::string path = dir / name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  // Growing an empty file this way sets its size without storing data, so the 1 GB case costs next
  // to no disk space.
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  return path;
}

TEST(ReadRegularFile, OnlyRegularFilesUnderTheCap) {
  Scratch dir;
  std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string socketPath = dir / "sock";
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds; the zeroed struct supplies the final NUL.
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  // Binding is what creates the socket's entry in the folder.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::symlink(dir.write("target", "abc").c_str(), (dir / "link").c_str());

  struct Case {
    const char* name;
    std::string path;
    std::size_t cap;
    // No value means the read was refused, which differs from the empty string an empty file
    // gives.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"a small file", dir.write("small", "bytes"), 100, "bytes"},
      {"exactly the cap", dir.write("ten", "0123456789"), 10, "0123456789"},
      {"one byte past the cap", dir.write("eleven", "0123456789A"), 10, std::nullopt},
      {"an empty file", dir.write("empty", ""), 10, ""},
      {"a link to a regular file", dir / "link", 10, "abc"},
      {"a FIFO without a writer", fifo, 10, std::nullopt},
      {"an endless device", "/dev/zero", 10, std::nullopt},
      {"a folder", dir.path().string(), 10, std::nullopt},
      {"a socket", socketPath, 10, std::nullopt},
      {"a missing file", dir / "missing", 10, std::nullopt},
      {"a 1 GB file", sparseFile(dir, "huge", off_t(1) << 30), 20u << 20, std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readRegularFile(c.path, c.cap), c.expected);
    // None of them waits: a FIFO would wait for ever for its writer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  ::close(sock);
}

TEST(ReadRegularFile, KeepsNulBytes) {
  Scratch dir;
  // The explicit length keeps both NULs; the literal alone would give just "a". The cap of 4
  // equals the size.
  std::string bytes("a\0b\0", 4);
  EXPECT_EQ(readRegularFile(dir.write("nul", bytes), 4), bytes);
}

}  // namespace
}  // namespace brim
