#include "platform/SoftwareDrawing.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace brim {
namespace {

// The render node WebKit would have found through EGL on a one-GPU machine:
// the first one. Without any, a node that does not exist gives the web
// process what WebKit's own search finds then: no device to open.
std::string firstRenderNode() {
  std::vector<std::string> nodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("renderD")) nodes.push_back(entry.path().string());
  }
  if (nodes.empty()) return "/dev/dri/renderD128";
  return *std::ranges::min_element(nodes);
}

}  // namespace

void useSoftwareDrawing() {
  g_setenv("GDK_GL", "disable", FALSE);
  // The page's pictures reach us in shared memory, as they already do for
  // pages drawn without compositing, instead of through a GPU buffer.
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // Given the node, WebKit no longer asks EGL which one the display uses.
  if (!g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE")) g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", firstRenderNode().c_str(), TRUE);
}

}  // namespace brim
