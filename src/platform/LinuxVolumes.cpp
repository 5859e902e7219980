/*
 * Lists mounted volumes, reports mount changes and describes the disk behind a mount point. The
 * list and the events come from GIO and name volumes by URI, whereas describe takes a plain path,
 * finds its source in the mount table, matches that to a UDisks2 block object and hands block and
 * drive to descriptionOf. Table parsing and the mapping to a description are static functions that
 * depend only on their arguments. State keeps the system bus connection from construction on, and
 * the volume monitor from the first observe.
 */
#include "platform/LinuxVolumes.h"

#include "base/GlibHandles.h"

#include <gio/gio.h>
#include <sys/statvfs.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace brim {
namespace {

// The call blocks its thread, so this bounds how long a silent UDisks2 can hold up describe or
// devicePresent.
constexpr int kUDisksTimeoutMs = 2000;

// Mount table fields are separated by blanks, so the kernel writes a blank inside one as a
// backslash and three octal digits. In "/media/My\040Disk" the digits give 0*64 + 4*8 + 0 = 32, a
// space.
std::string unescapeMountField(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A first digit of at most 3 keeps the value within one byte (\377 is 255). Anything short of
    // a full escape is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
        s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string uriOf(GMount* mount) {
  GObjectPtr<GFile> root(g_mount_get_root(mount));
  GCharPtr uri(g_file_get_uri(root.get()));
  return uri ? uri.get() : "";
}

// Reads to the end of the stream without asking for a size, because files under /proc report zero.
// A file that can't be opened gives an empty string, in which mountEntry finds nothing.
std::string readFile(const char* path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing key and a value of another type both give an empty string. The & format borrows from
// props, so the text is copied on return.
std::string stringProp(GVariant* props, const char* key) {
  const gchar* s = nullptr;
  if (g_variant_lookup(props, key, "&s", &s) && s) return s;
  return {};
}
bool boolProp(GVariant* props, const char* key) {
  gboolean b = FALSE;
  return g_variant_lookup(props, key, "b", &b) && b;
}
// UDisks2 sends device paths as byte arrays ending in a NUL, not as D-Bus strings, so stringProp
// would find nothing here.
std::string byteStringProp(GVariant* props, const char* key) {
  GVariantPtr v(g_variant_lookup_value(props, key, G_VARIANT_TYPE_BYTESTRING));
  if (!v) return {};
  return g_variant_get_bytestring(v.get());
}

}  // namespace

struct LinuxVolumes::State {
  GObjectPtr<GVolumeMonitor> monitor;
  GObjectPtr<GDBusConnection> system;
  std::vector<SignalConnection> connections;  // on the monitor, so they end before it
  Signal<int, std::string> events;  // 0 mounted, 1 will unmount, 2 unmounted

  // Every managed object of UDisks2, or null.
  GVariantPtr managedObjects() const {
    // Nothing is cached: each call asks UDisks2 again, so drives added or removed since the last
    // call are taken into account.
    if (!system) return nullptr;
    GVariantPtr r(g_dbus_connection_call_sync(system.get(), "org.freedesktop.UDisks2", "/org/freedesktop/UDisks2",
                                              "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
                                              G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_DBUS_CALL_FLAGS_NONE,
                                              kUDisksTimeoutMs, nullptr, nullptr));
    if (!r) return nullptr;
    // The reply is a tuple of one, whose child is the dictionary from object path to interfaces.
    // The child holds its own reference and outlives r.
    return GVariantPtr(g_variant_get_child_value(r.get(), 0));
  }

  // A shadowed mount is covered by another one, and it is skipped here as in mountedVolumes, so
  // that events and list agree.
  static void onMount(GVolumeMonitor*, GMount* mount, gpointer data, int kind) {
    auto* self = static_cast<State*>(data);
    if (g_mount_is_shadowed(mount)) return;
    self->events.emit(kind, uriOf(mount));
  }
  static void added(GVolumeMonitor* m, GMount* mount, gpointer d) { onMount(m, mount, d, 0); }
  static void preUnmount(GVolumeMonitor* m, GMount* mount, gpointer d) { onMount(m, mount, d, 1); }
  static void removed(GVolumeMonitor* m, GMount* mount, gpointer d) { onMount(m, mount, d, 2); }
};

LinuxVolumes::LinuxVolumes() : state_(std::make_shared<State>()) {
  // On failure the connection stays null and managedObjects returns null; describe can then still
  // recognise network volumes, but no disks.
  state_->system.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
}

LinuxVolumes::~LinuxVolumes() = default;

std::vector<std::string> LinuxVolumes::mountedVolumes() const {
  std::vector<std::string> out;
  GObjectPtr<GVolumeMonitor> monitor(g_volume_monitor_get());
  GObjectListPtr mounts(g_volume_monitor_get_mounts(monitor.get()));
  for (GList* l = mounts.get(); l; l = l->next) {
    auto* mount = static_cast<GMount*>(l->data);
    if (!g_mount_is_shadowed(mount)) out.push_back(uriOf(mount));
  }
  return out;
}

Subscription LinuxVolumes::observe(Handlers handlers) {
  auto& s = *state_;
  // Only the first observer hooks the monitor. Later ones share its three connections, so one
  // mount emits one event however many observers there are.
  if (!s.monitor) {
    s.monitor.reset(g_volume_monitor_get());
    s.connections.emplace_back(s.monitor.get(), "mount-added", G_CALLBACK(&State::added), &s);
    s.connections.emplace_back(s.monitor.get(), "mount-pre-unmount", G_CALLBACK(&State::preUnmount), &s);
    s.connections.emplace_back(s.monitor.get(), "mount-removed", G_CALLBACK(&State::removed), &s);
  }
  // The handlers run while the returned token lives.
  return s.events.connect([h = std::move(handlers)](int kind, const std::string& url) {
    auto& fn = kind == 0 ? h.mounted : kind == 1 ? h.willUnmount : h.unmounted;
    if (fn) fn(url);
  });
}

// The whole type name is compared, so a FUSE file system must be listed with its subtype, as
// "fuse.sshfs" is.
bool LinuxVolumes::networkFileSystem(const std::string& fsType) {
  static const std::set<std::string> network = {"nfs",   "nfs4",   "cifs",      "smb3",       "smbfs",
                                                "ncpfs", "9p",     "afs",       "ceph",       "glusterfs",
                                                "sshfs", "davfs",  "fuse.sshfs", "fuse.rclone", "fuse.davfs2",
                                                "fuse.glusterfs"};
  return network.contains(fsType);
}

// In "36 25 8:17 / /media/Disk rw shared:1 - vfat /dev/sdb1 rw" the mount point is field 4 and the
// dash field 7, which makes field 8 the type and field 9 the source.
std::optional<LinuxVolumes::MountEntry> LinuxVolumes::mountEntry(const std::string& mountinfo,
                                                                 const std::string& mountPoint) {
  std::optional<MountEntry> found;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::vector<std::string> fields;
    std::string field;
    while (f >> field) fields.push_back(field);
    // The optional fields from index 6 on vary in number and may be absent, so the dash that ends
    // them is searched for. Zero can stand for "not found" because the search starts at 6.
    std::size_t dash = 0;
    for (std::size_t i = 6; i < fields.size(); ++i)
      if (fields[i] == "-") {
        dash = i;
        break;
      }
    if (fields.size() < 5 || dash == 0 || dash + 2 >= fields.size()) continue;
    if (unescapeMountField(fields[4]) != mountPoint) continue;
    found = MountEntry{mountPoint, fields[dash + 1], unescapeMountField(fields[dash + 2])};
  }
  return found;
}

DiskDescription LinuxVolumes::descriptionOf(const UDisksBlock& block, const std::optional<UDisksDrive>& drive) {
  DiskDescription d;
  d.volumeName = block.idLabel;
  d.mediaPath = block.device;
  d.internal = block.hintSystem;
  // This is the drive's UDisks2 object path, the same kind of key that devicePresent looks up.
  if (block.drive != "/" && block.drive.starts_with(kDevicePrefix)) d.devicePath = block.drive;
  if (drive) {
    // The space is added only when both parts are there, so a missing vendor or model leaves no
    // stray blank.
    d.model = drive->vendor.empty() ? drive->model : drive->model.empty() ? drive->vendor : drive->vendor + " " + drive->model;
    d.removable = drive->mediaRemovable;
    // A rate of 7200 gives "Rotational" and 0 "Solid State"; a negative one, the default when the
    // property is missing, leaves the medium unset.
    if (drive->rotationRate > 0) d.medium = "Rotational";
    if (drive->rotationRate == 0) d.medium = "Solid State";
    // The card test precedes the bus test because a card in a USB reader has the bus "usb" too and
    // would otherwise be reported as USB.
    if (drive->connectionBus == "sdio" || drive->media.starts_with("flash_sd") || drive->media == "flash_mmc")
      d.protocol = "Secure Digital";
    else if (drive->connectionBus == "usb")
      d.protocol = "USB";
    else if (drive->connectionBus == "ieee1394")
      d.protocol = "FireWire";
  }
  // Comes last so that a loop device overrides any protocol taken from the drive.
  if (block.loop) d.protocol = "Virtual Interface";
  return d;
}

std::optional<DiskDescription> LinuxVolumes::describe(const std::string& path) const {
  auto entry = mountEntry(readFile("/proc/self/mountinfo"), path);
  if (!entry) return std::nullopt;
  // Network mounts are answered before the lookup, since a source like "server:/share" names no
  // block device.
  if (networkFileSystem(entry->fsType)) {
    DiskDescription d;
    d.network = true;
    return d;
  }
  if (!entry->source.starts_with("/dev/")) return std::nullopt;
  GVariantPtr objects = state_->managedObjects();
  if (!objects) return std::nullopt;

  std::optional<UDisksBlock> block;
  GVariantIter it;
  const gchar* objectPath = nullptr;
  GVariant* next = nullptr;
  g_variant_iter_init(&it, objects.get());
  while (!block && g_variant_iter_next(&it, "{&o@a{sa{sv}}}", &objectPath, &next)) {
    // The @ format hands over a new reference, which is owned at once so that each continue below
    // releases it.
    GVariantPtr interfaces(next);
    GVariantPtr b(g_variant_lookup_value(interfaces.get(), "org.freedesktop.UDisks2.Block", G_VARIANT_TYPE_VARDICT));
    if (!b) continue;
    // The mount table may name either the kernel device or a link such as one under /dev/mapper,
    // so both properties are compared.
    if (byteStringProp(b.get(), "Device") != entry->source && byteStringProp(b.get(), "PreferredDevice") != entry->source)
      continue;
    UDisksBlock ub;
    ub.device = entry->source;
    ub.idLabel = stringProp(b.get(), "IdLabel");
    ub.hintSystem = boolProp(b.get(), "HintSystem");
    const gchar* drivePath = nullptr;
    if (g_variant_lookup(b.get(), "Drive", "&o", &drivePath) && drivePath) ub.drive = drivePath;
    ub.loop = GVariantPtr(g_variant_lookup_value(interfaces.get(), "org.freedesktop.UDisks2.Loop", nullptr)) != nullptr;
    block = ub;
  }
  std::optional<UDisksDrive> drive;
  if (block && block->drive != "/") {
    // An empty or unknown path finds nothing and leaves drive unset; descriptionOf then fills in
    // only what the block tells.
    GVariantPtr ifaces(g_variant_lookup_value(objects.get(), block->drive.c_str(), G_VARIANT_TYPE("a{sa{sv}}")));
    GVariantPtr dv(ifaces ? g_variant_lookup_value(ifaces.get(), "org.freedesktop.UDisks2.Drive", G_VARIANT_TYPE_VARDICT)
                          : nullptr);
    if (dv) {
      UDisksDrive d;
      d.vendor = stringProp(dv.get(), "Vendor");
      d.model = stringProp(dv.get(), "Model");
      d.connectionBus = stringProp(dv.get(), "ConnectionBus");
      d.media = stringProp(dv.get(), "Media");
      d.mediaRemovable = boolProp(dv.get(), "MediaRemovable");
      gint32 rate = -1;
      if (g_variant_lookup(dv.get(), "RotationRate", "i", &rate)) d.rotationRate = rate;
      drive = d;
    }
  }
  if (!block) return std::nullopt;
  return descriptionOf(*block, drive);
}

std::optional<VolumeCapacity> LinuxVolumes::capacity(const std::string& path) const {
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return std::nullopt;
  VolumeCapacity c;
  // Block counts are in units of f_frsize, so 1000000 blocks of 4096 give 4096000000 bytes.
  // Widening first keeps the product from overflowing 32 bits.
  c.total = std::int64_t(s.f_blocks) * std::int64_t(s.f_frsize);
  // f_bavail leaves out the blocks reserved for root, so total minus available can exceed the
  // space in use.
  c.available = std::int64_t(s.f_bavail) * std::int64_t(s.f_frsize);
  return c;
}

// False also covers a UDisks2 that could not be reached or did not answer in time.
bool LinuxVolumes::devicePresent(const std::string& devicePath) const {
  GVariantPtr objects = state_->managedObjects();
  if (!objects) return false;
  return GVariantPtr(g_variant_lookup_value(objects.get(), devicePath.c_str(), nullptr)) != nullptr;
}

}  // namespace brim
