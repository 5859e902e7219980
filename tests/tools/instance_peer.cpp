// A running copy as the bus sees it: registers under a name with a bundle
// path, prints "ready", and exits when another copy asks it to quit.
#include "platform/DBusInstanceRegistry.h"

#include <glib.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  brim::DBusInstanceRegistry registry;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  registry.onQuitRequested = [loop] { g_main_loop_quit(loop); };
  bool owner = registry.registerSelf(argv[1], argv[2]);
  std::printf("ready %s\n", owner ? "owner" : "queued");
  std::fflush(stdout);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
