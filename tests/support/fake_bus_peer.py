#!/usr/bin/python3
"""A small peer on the session bus for tests.

  fake_bus_peer.py mpris NAME READYFILE LOGFILE STATUS TITLE ARTIST POSITION_US LENGTH_US ART_URL URL [DESKTOP_ENTRY [OPTION...]]
      An MPRIS player "org.mpris.MediaPlayer2.NAME" whose DesktopEntry is
      DESKTOP_ENTRY (empty when not given). Each transport call is appended
      to LOGFILE (one method name a line) and moves the status; SetPosition
      moves the position. OPTIONs, each KEY=VALUE:
        schemes=A,B   its SupportedUriSchemes (absent when not given; empty: [])
        mimes=A,B     its SupportedMimeTypes, the same way
        control=no    CanControl false (true otherwise)
        opens=yes     OpenUri opens the URL: it becomes the track's URL and
                      the player plays; otherwise OpenUri is logged and
                      nothing happens, as a web page's player does
  fake_bus_peer.py bluez READYFILE DEVICES_JSON
      BlueZ's object manager as "org.bluez" with the given devices
      ([{"path": ..., "name": ..., "connected": bool, "percent": int or null}]).
  fake_bus_peer.py notifyd READYFILE
      A notification daemon as "org.freedesktop.Notifications" that answers
      every call and shows nothing, so that notify-send gets its replies.
  fake_bus_peer.py a11y READYFILE ENABLED DELAY_MS
      The desktop's accessibility bus as "org.a11y.Bus", whose
      org.a11y.Status.IsEnabled is ENABLED ("true" or "false"), read after
      DELAY_MS milliseconds, as a slow service on a loaded machine answers.

  fake_bus_peer.py portal READYFILE LOGFILE FORWARD_APP_ID
      The desktop portal as "org.freedesktop.portal.Desktop": Email's
      ComposeEmail logs "ComposeEmail N" (N attached files); Notification's
      AddNotification logs "AddNotification ID" and, when FORWARD_APP_ID is
      not empty, hands the notification on to org.gtk.Notifications under
      that application id, as the desktop's portal does for a sandboxed
      application. Started by the bus when it is only activatable.
  fake_bus_peer.py kdeconnect READYFILE LOGFILE DEVICES_JSON
      The KDE Connect daemon as "org.kde.kdeconnect.daemon", with the paired
      devices [{"id": ..., "name": ..., "reachable": bool}] in that order:
      devices(onlyReachable, onlyPaired) and deviceNames(...) answer from
      them; a device's shareUrl logs "shareUrl ID URL". The test moves them
      with the peer's own setReachable(ID, bool) and setName(ID, name),
      which emit the daemon's deviceVisibilityChanged and the device's
      nameChanged as the real daemon does.
  fake_bus_peer.py gtknotifyd READYFILE LOGFILE
      GNOME's notification server as "org.gtk.Notifications"; each
      AddNotification logs "AddNotification APP_ID ID".
  fake_bus_peer.py gnotify READYFILE APP_ID ID TITLE BODY
      An application "APP_ID" (a Gio.Application, which owns its id on the
      bus) that sends one GNotification, through whichever way GLib picks
      (GTK_USE_PORTAL=1: the portal), and stays until SIGTERM.

READYFILE is written once the bus name is owned (gnotify: once the
notification has left). Ends on SIGTERM.
"""
import json
import signal
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

MPRIS_XML = """
<node>
  <interface name="org.mpris.MediaPlayer2">
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    %(lists)s
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/><method name="Previous"/><method name="Pause"/>
    <method name="PlayPause"/><method name="Play"/><method name="Stop"/>
    <method name="OpenUri"><arg name="uri" type="s" direction="in"/></method>
    <method name="SetPosition">
      <arg name="track" type="o" direction="in"/><arg name="position" type="x" direction="in"/>
    </method>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>
"""

BLUEZ_XML = """
<node>
  <interface name="org.freedesktop.DBus.ObjectManager">
    <method name="GetManagedObjects">
      <arg name="objects" type="a{oa{sa{sv}}}" direction="out"/>
    </method>
  </interface>
</node>
"""


def own(bus, name, ready_file):
    def acquired(*_):
        with open(ready_file, "w") as f:
            f.write("ready\n")

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, None)


def run_mpris(args):
    name, ready, log, status, title, artist, pos, length, art, url = args[:10]
    entry = args[10] if len(args) > 10 else ""
    options = dict(a.split("=", 1) for a in args[11:])
    lists = {}
    for key, prop in (("schemes", "SupportedUriSchemes"), ("mimes", "SupportedMimeTypes")):
        if key in options:
            lists[prop] = [v for v in options[key].split(",") if v]
    state = {"status": status, "url": url, "pos": int(pos)}
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(MPRIS_XML % {
        "lists": "".join('<property name="%s" type="as" access="read"/>' % p for p in lists)})

    def metadata():
        md = {
            "mpris:trackid": GLib.Variant("o", "/org/mpris/MediaPlayer2/Track/1"),
            "xesam:title": GLib.Variant("s", title),
            "xesam:artist": GLib.Variant("as", [artist]),
            "mpris:length": GLib.Variant("x", int(length)),
        }
        if art:
            md["mpris:artUrl"] = GLib.Variant("s", art)
        if state["url"]:
            md["xesam:url"] = GLib.Variant("s", state["url"])
        return md

    def on_call(conn, sender, path, iface, method, params, invocation):
        with open(log, "a") as f:
            f.write(method + "\n")
        moves = {"Play": "Playing", "Pause": "Paused", "Stop": "Stopped"}
        if method == "OpenUri":
            if options.get("opens") == "yes":
                state["url"], state["status"], state["pos"] = params.unpack()[0], "Playing", 0
        elif method == "SetPosition":
            state["pos"] = max(0, params.unpack()[1])
        elif method in moves:
            state["status"] = moves[method]
        elif method == "PlayPause":
            state["status"] = "Paused" if state["status"] == "Playing" else "Playing"
        invocation.return_value(None)

    def on_get(conn, sender, path, iface, prop):
        if prop == "Identity":
            return GLib.Variant("s", name)
        if prop == "DesktopEntry":
            return GLib.Variant("s", entry)
        if prop == "PlaybackStatus":
            return GLib.Variant("s", state["status"])
        if prop == "Metadata":
            return GLib.Variant("a{sv}", metadata())
        if prop == "Position":
            return GLib.Variant("x", state["pos"])
        if prop == "CanControl":
            return GLib.Variant("b", options.get("control") != "no")
        if prop in lists:
            return GLib.Variant("as", lists[prop])
        return None

    for iface in node.interfaces:
        bus.register_object("/org/mpris/MediaPlayer2", iface, on_call, on_get, None)
    own(bus, "org.mpris.MediaPlayer2." + name, ready)


def run_bluez(args):
    ready, devices_json = args
    devices = json.loads(devices_json)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(BLUEZ_XML)

    def on_call(conn, sender, path, iface, method, params, invocation):
        objects = {"/org/bluez": {"org.bluez.AgentManager1": {}}}
        for d in devices:
            ifaces = {
                "org.bluez.Device1": {
                    "Alias": GLib.Variant("s", d["name"]),
                    "Connected": GLib.Variant("b", d["connected"]),
                }
            }
            if d.get("percent") is not None:
                ifaces["org.bluez.Battery1"] = {"Percentage": GLib.Variant("y", d["percent"])}
            objects[d["path"]] = ifaces
        invocation.return_value(GLib.Variant("(a{oa{sa{sv}}})", (objects,)))

    bus.register_object("/", node.interfaces[0], on_call, None, None)
    own(bus, "org.bluez", ready)


NOTIFY_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""


def run_notifyd(args):
    (ready,) = args
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(NOTIFY_XML)
    counter = {"id": 0}

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "tests", "1", "1.2")))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "Notify":
            counter["id"] += 1
            invocation.return_value(GLib.Variant("(u)", (counter["id"],)))
        else:
            invocation.return_value(None)

    bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)
    own(bus, "org.freedesktop.Notifications", ready)


A11Y_XML = """
<node>
  <interface name="org.a11y.Status">
    <property name="IsEnabled" type="b" access="readwrite"/>
  </interface>
</node>
"""


def run_a11y(args):
    ready, enabled, delay_ms = args
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(A11Y_XML)

    def on_get(conn, sender, path, iface, prop):
        time.sleep(int(delay_ms) / 1000)
        return GLib.Variant("b", enabled == "true")

    bus.register_object("/org/a11y/bus", node.interfaces[0], None, on_get, None)
    own(bus, "org.a11y.Bus", ready)


PORTAL_XML = """
<node>
  <interface name="org.freedesktop.portal.Email">
    <method name="ComposeEmail">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Notification">
    <method name="AddNotification">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    </method>
    <method name="RemoveNotification"><arg type="s" direction="in"/></method>
  </interface>
</node>
"""

GTK_NOTIFY_XML = """
<node>
  <interface name="org.gtk.Notifications">
    <method name="AddNotification">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    </method>
    <method name="RemoveNotification">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
</node>
"""


def log_line(log, line):
    with open(log, "a") as f:
        f.write(line + "\n")


def starter_or_session():
    # Started by the bus (activation): the bus that started us.
    import os

    kind = Gio.BusType.STARTER if os.environ.get("DBUS_STARTER_ADDRESS") else Gio.BusType.SESSION
    return Gio.bus_get_sync(kind, None)


def run_portal(args):
    ready, log, forward = args
    bus = starter_or_session()
    node = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML)

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "ComposeEmail":
            options = params.unpack()[1]
            log_line(log, "ComposeEmail %d" % len(options.get("attachment_fds", [])))
            invocation.return_value(GLib.Variant("(o)", ("/org/freedesktop/portal/desktop/request/1",)))
        elif method == "AddNotification":
            nid = params.get_child_value(0).get_string()
            log_line(log, "AddNotification " + nid)
            if forward:
                conn.call_sync("org.gtk.Notifications", "/org/gtk/Notifications", "org.gtk.Notifications",
                               "AddNotification",
                               GLib.Variant.new_tuple(GLib.Variant("s", forward), GLib.Variant("s", nid),
                                                      params.get_child_value(1)),
                               None, Gio.DBusCallFlags.NONE, -1, None)
            invocation.return_value(None)
        else:
            invocation.return_value(None)

    for iface in node.interfaces:
        bus.register_object("/org/freedesktop/portal/desktop", iface, on_call, None, None)
    own(bus, "org.freedesktop.portal.Desktop", ready)


KDECONNECT_XML = """
<node>
  <interface name="org.kde.kdeconnect.daemon">
    <method name="devices">
      <arg type="b" direction="in"/><arg type="b" direction="in"/><arg type="as" direction="out"/>
    </method>
    <method name="deviceNames">
      <arg type="b" direction="in"/><arg type="b" direction="in"/><arg type="a{ss}" direction="out"/>
    </method>
    <method name="setReachable">
      <arg type="s" direction="in"/><arg type="b" direction="in"/>
    </method>
    <method name="setName">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
    </method>
    <signal name="deviceVisibilityChanged"><arg type="s"/><arg type="b"/></signal>
  </interface>
</node>
"""

KDECONNECT_DEVICE_XML = """
<node>
  <interface name="org.kde.kdeconnect.device">
    <signal name="nameChanged"><arg type="s"/></signal>
  </interface>
  <interface name="org.kde.kdeconnect.device.share">
    <method name="shareUrl"><arg type="s" direction="in"/></method>
  </interface>
</node>
"""


def run_kdeconnect(args):
    ready, log, devices_json = args
    devices = json.loads(devices_json)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    daemon = Gio.DBusNodeInfo.new_for_xml(KDECONNECT_XML)
    device_node = Gio.DBusNodeInfo.new_for_xml(KDECONNECT_DEVICE_XML)

    def listed(reachable_only):
        return [d for d in devices if d["reachable"] or not reachable_only]

    def on_daemon(conn, sender, path, iface, method, params, invocation):
        if method == "devices":
            invocation.return_value(GLib.Variant("(as)", ([d["id"] for d in listed(params[0])],)))
        elif method == "deviceNames":
            invocation.return_value(GLib.Variant("(a{ss})", ({d["id"]: d["name"] for d in listed(params[0])},)))
        elif method in ("setReachable", "setName"):
            for d in devices:
                if d["id"] == params[0]:
                    d["reachable" if method == "setReachable" else "name"] = params[1]
            invocation.return_value(None)
            if method == "setReachable":
                conn.emit_signal(None, "/modules/kdeconnect", "org.kde.kdeconnect.daemon", "deviceVisibilityChanged",
                                 GLib.Variant("(sb)", (params[0], params[1])))
            else:
                conn.emit_signal(None, "/modules/kdeconnect/devices/" + params[0], "org.kde.kdeconnect.device",
                                 "nameChanged", GLib.Variant("(s)", (params[1],)))
        else:
            invocation.return_value(None)

    def on_device(conn, sender, path, iface, method, params, invocation):
        if method == "shareUrl":
            log_line(log, "shareUrl %s %s" % (path.split("/")[-2], params[0]))
        invocation.return_value(None)

    bus.register_object("/modules/kdeconnect", daemon.interfaces[0], on_daemon, None, None)
    for d in devices:
        bus.register_object("/modules/kdeconnect/devices/" + d["id"] + "/share", device_node.interfaces[1],
                            on_device, None, None)
    own(bus, "org.kde.kdeconnect.daemon", ready)


def run_gtknotifyd(args):
    ready, log = args
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(GTK_NOTIFY_XML)

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "AddNotification":
            app, nid = params.get_child_value(0).get_string(), params.get_child_value(1).get_string()
            log_line(log, "AddNotification %s %s" % (app, nid))
        invocation.return_value(None)

    bus.register_object("/org/gtk/Notifications", node.interfaces[0], on_call, None, None)
    own(bus, "org.gtk.Notifications", ready)


def run_gnotify(args):
    ready, app_id, nid, title, body = args
    app = Gio.Application(application_id=app_id)
    app.register(None)
    note = Gio.Notification.new(title)
    note.set_body(body)
    app.send_notification(nid, note)
    # The backend sends without waiting for a reply: out of our hands once flushed.
    app.get_dbus_connection().flush_sync(None)
    with open(ready, "w") as f:
        f.write("ready\n")
    app.hold()
    KEPT.append(app)  # the application lives, and owns its name, until we end


KEPT = []


def main():
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    if sys.argv[1] == "mpris":
        run_mpris(sys.argv[2:])
    elif sys.argv[1] == "notifyd":
        run_notifyd(sys.argv[2:])
    elif sys.argv[1] == "a11y":
        run_a11y(sys.argv[2:])
    elif sys.argv[1] == "portal":
        run_portal(sys.argv[2:])
    elif sys.argv[1] == "gnotify":
        run_gnotify(sys.argv[2:])
    elif sys.argv[1] == "kdeconnect":
        run_kdeconnect(sys.argv[2:])
    elif sys.argv[1] == "gtknotifyd":
        run_gtknotifyd(sys.argv[2:])
    else:
        run_bluez(sys.argv[2:])
    loop.run()


if __name__ == "__main__":
    main()
