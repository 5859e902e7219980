// Stands for the program inside a test bundle (…/X.app/Contents/bin/brimlet).
// Started, it writes its bundle's Contents/Resources/stamp and its own path
// to "relaunched" in the folder that holds the bundle, then exits.
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int main() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return 1;
  std::filesystem::path exe(std::string(buf, static_cast<std::size_t>(n)));
  auto bundle = exe.parent_path().parent_path().parent_path();
  std::ifstream in(bundle / "Contents/Resources/stamp");
  std::string stamp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto marker = bundle.parent_path() / "relaunched";
  std::ofstream(marker.string() + ".tmp") << stamp << "\n" << exe.string() << "\n";
  std::filesystem::rename(marker.string() + ".tmp", marker);
  return 0;
}
