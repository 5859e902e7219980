#pragma once
// Runs a program to its end: its exit status and what it wrote, standard
// output and error together.
#include <gio/gio.h>

#include <map>
#include <string>
#include <vector>

namespace brim::test {

struct Outcome {
  int status = -1;  // -1: not started, or ended by a signal
  std::string output;
};

inline Outcome runWith(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {}) {
  GSubprocessLauncher* l =
      g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE));
  for (auto& [k, v] : env) g_subprocess_launcher_setenv(l, k.c_str(), v.c_str(), TRUE);
  std::vector<const char*> a;
  for (auto& s : argv) a.push_back(s.c_str());
  a.push_back(nullptr);
  Outcome out;
  GSubprocess* p = g_subprocess_launcher_spawnv(l, a.data(), nullptr);
  g_object_unref(l);
  if (!p) return out;
  char* text = nullptr;
  g_subprocess_communicate_utf8(p, nullptr, nullptr, &text, nullptr, nullptr);
  out.output = text ? text : "";
  g_free(text);
  if (g_subprocess_get_if_exited(p)) out.status = g_subprocess_get_exit_status(p);
  g_object_unref(p);
  return out;
}

}  // namespace brim::test
