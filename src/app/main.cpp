#include "base/GlibMainQueue.h"

#include <cstdio>

int main(int, char**) {
  std::printf("Brimlet 1.0.17\n");
  std::fflush(stdout);
  brim::GlibMainQueue::shared().run();
  return 0;
}
