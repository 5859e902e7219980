#pragma once
// A client's lines on its standard output, read as they come while the
// test turns the main loop.
#include <gio/gio.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace brim::test {

struct Lines {
  GSubprocess* proc = nullptr;
  GDataInputStream* in = nullptr;
  // A read still out when this goes completes later all the same, cancelled.
  GCancellable* cancel = g_cancellable_new();
  std::vector<std::string> seen;
  Lines(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const std::string& errors) {
    GSubprocessLauncher* l = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    g_subprocess_launcher_set_stderr_file_path(l, errors.c_str());
    for (auto& [k, v] : env) g_subprocess_launcher_setenv(l, k.c_str(), v.c_str(), TRUE);
    std::vector<const char*> a;
    for (auto& s : argv) a.push_back(s.c_str());
    a.push_back(nullptr);
    proc = g_subprocess_launcher_spawnv(l, a.data(), nullptr);
    g_object_unref(l);
    if (proc) in = g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc));
    readAsync();
  }
  ~Lines() {
    g_cancellable_cancel(cancel);
    g_object_unref(cancel);
    if (in) g_object_unref(in);
    if (proc) {
      g_subprocess_force_exit(proc);
      g_subprocess_wait(proc, nullptr, nullptr);
      g_object_unref(proc);
    }
  }
  void readAsync() {
    if (!in) return;
    g_data_input_stream_read_line_async(in, G_PRIORITY_DEFAULT, cancel, +[](GObject* src, GAsyncResult* res, gpointer data) {
      gsize n = 0;
      char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(src), res, &n, nullptr);
      // None once cancelled: `data` may be gone then.
      if (!line) return;
      auto* self = static_cast<Lines*>(data);  // alive: its end cancelled the read
      self->seen.push_back(line);
      g_free(line);
      self->readAsync();
    }, this);
  }
  bool has(const std::string& line) const { return std::find(seen.begin(), seen.end(), line) != seen.end(); }
  long count(const std::string& prefix) const {
    return std::count_if(seen.begin(), seen.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  }
};

}  // namespace brim::test
