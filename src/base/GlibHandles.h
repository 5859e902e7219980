#pragma once
// Owning handles for GLib resources, declared once for every file: object and
// variant references, lists of objects, variant iterators, g_free'd memory and string arrays,
// URIs, errors, bytes, main loops, hash tables, main-loop source ids, signal
// connections and D-Bus signal subscriptions. Each releases what it holds
// when destroyed, so an object that owns its sources and connections cancels
// them by going.
//
// Threads: as the resource (sources and signal connections belong to the
// thread whose context they run on, the main thread here).
#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <utility>

namespace brim {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
struct GVariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
struct GUriUnref {
  void operator()(GUri* u) const {
    if (u) g_uri_unref(u);
  }
};
struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
struct GMainLoopUnref {
  void operator()(GMainLoop* l) const {
    if (l) g_main_loop_unref(l);
  }
};
struct GHashTableUnref {
  void operator()(GHashTable* t) const {
    if (t) g_hash_table_unref(t);
  }
};
struct GStrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
struct GObjectListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct GVariantIterFree {
  void operator()(GVariantIter* i) const {
    if (i) g_variant_iter_free(i);
  }
};

// Holds one full reference (from a constructor, a *_new or *_sync call, or
// g_object_ref).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GVariantIterPtr = std::unique_ptr<GVariantIter, GVariantIterFree>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopUnref>;
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;
// A list that holds a full reference to each of its objects.
using GObjectListPtr = std::unique_ptr<GList, GObjectListFree>;

// A new reference to an object the caller does not own.
template <class T>
GObjectPtr<T> retained(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}
// Takes over a newly made object: sinks a floating reference (a GTK
// widget not yet in a container) or keeps the full one it came with.
template <class T>
GObjectPtr<T> sunk(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
}
// A variant from a constructor (floating, sunk here) or a call returning a
// full reference.
inline GVariantPtr adoptVariant(GVariant* v) { return GVariantPtr(v ? g_variant_take_ref(v) : nullptr); }

// Owns one source attached to the default main context (g_timeout_add,
// g_idle_add, g_unix_fd_add…). Destroying it removes the source; a source
// whose callback returned G_SOURCE_REMOVE must be forgotten with release().
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(SourceId&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  SourceId& operator=(SourceId&& o) noexcept {
    if (this != &o) {
      remove();
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  ~SourceId() { remove(); }

  void remove() {
    if (id_) g_source_remove(id_);
    id_ = 0;
  }
  // The source ended by itself: nothing is left to remove.
  void release() { id_ = 0; }
  bool active() const { return id_ != 0; }
  guint get() const { return id_; }

 private:
  guint id_ = 0;
};

// Owns one GObject signal connection: destroying it disconnects the handler,
// so a handler whose data is the owner never runs after the owner is gone.
// The owner keeps the instance alive for at least as long as the connection.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data,
                   GConnectFlags flags = GConnectFlags(0))
      : instance_(instance), id_(g_signal_connect_data(instance, signal, handler, data, nullptr, flags)) {}
  // The handler owns its data: destroyData frees it once the handler goes
  // (disconnected here or the instance finalised).
  SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data,
                   GClosureNotify destroyData, GConnectFlags flags = GConnectFlags(0))
      : instance_(instance), id_(g_signal_connect_data(instance, signal, handler, data, destroyData, flags)) {}
  SignalConnection(SignalConnection&& o) noexcept
      : instance_(std::exchange(o.instance_, nullptr)), id_(std::exchange(o.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& o) noexcept {
    if (this != &o) {
      disconnect();
      instance_ = std::exchange(o.instance_, nullptr);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (instance_ && id_ && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }
  bool connected() const { return id_ != 0; }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// Owns one signal subscription on a D-Bus connection (and a reference to the
// connection): destroying it unsubscribes, and GDBus then frees the
// handler's data.
class BusSignalSubscription {
 public:
  BusSignalSubscription() = default;
  BusSignalSubscription(GDBusConnection* bus, guint id) : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr), id_(id) {}
  BusSignalSubscription(BusSignalSubscription&& o) noexcept
      : bus_(std::exchange(o.bus_, nullptr)), id_(std::exchange(o.id_, 0)) {}
  BusSignalSubscription& operator=(BusSignalSubscription&& o) noexcept {
    if (this != &o) {
      unsubscribe();
      bus_ = std::exchange(o.bus_, nullptr);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  BusSignalSubscription(const BusSignalSubscription&) = delete;
  BusSignalSubscription& operator=(const BusSignalSubscription&) = delete;
  ~BusSignalSubscription() { unsubscribe(); }

  void unsubscribe() {
    if (bus_ && id_) g_dbus_connection_signal_unsubscribe(bus_, id_);
    if (bus_) g_object_unref(bus_);
    bus_ = nullptr;
    id_ = 0;
  }
  bool active() const { return id_ != 0; }

 private:
  GDBusConnection* bus_ = nullptr;
  guint id_ = 0;
};

}  // namespace brim
