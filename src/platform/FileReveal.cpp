/*
 * Asks the session bus's file manager to show the file, and opens the parent folder when there is
 * no bus or the call fails. The bus is reached synchronously, but the call's answer comes later in
 * a callback holding its own copy of the URL.
 */
#include "platform/FileReveal.h"

#include "base/GlibHandles.h"

#include <gio/gio.h>

#include <memory>

namespace brim {

namespace {

void openFolder(const std::string& fileURL) {
  GObjectPtr<GFile> file(g_file_new_for_uri(fileURL.c_str()));
  GObjectPtr<GFile> parent(g_file_get_parent(file.get()));
  // A URI at the root of its file system has no parent, and then nothing is opened.
  if (!parent) return;
  GCharPtr uri(g_file_get_uri(parent.get()));
  g_app_info_launch_default_for_uri_async(uri.get(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void revealFile(const std::string& fileURL) {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) {
    openFolder(fileURL);
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", fileURL.c_str());
  // No file manager on the bus: the call fails and the folder opens instead.
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // Takes back the copy allocated for the call, so it is freed on either outcome.
        std::unique_ptr<std::string> url(static_cast<std::string*>(data));
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr));
        if (!reply) openFolder(*url);
      },
      new std::string(fileURL));
}

}  // namespace brim
