#pragma once
// A helper process the test talks to over its standard input and output.
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace brim::test {

struct PipedChild {
  pid_t pid = -1;  // -1 when it could not be started
  int to = -1;     // its standard input
  int from = -1;   // its standard output
};

// Starts argv[0] (looked up in PATH) with its standard input and output on pipes.
inline PipedChild spawnPiped(const std::vector<std::string>& argv) {
  PipedChild c;
  int in[2], out[2];
  if (argv.empty() || ::pipe(in) != 0) return c;
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return c;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  c.pid = ::fork();
  if (c.pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  c.to = in[1];
  c.from = out[0];
  return c;
}

}  // namespace brim::test
