#!/usr/bin/python3
"""A full-screen window of a Wayland client (never XWayland) for the island's
tests: a plain colour, and a line on standard output for each thing it gets:
"ready" once drawn, "press X Y" for a button, "key NAME" for a key,
"focus in" / "focus out" for the keyboard; with --motion, "motion X Y" for
each place the pointer takes over it and "leave" when it goes to another
surface (where the compositor moves the pointer by steps, the test sees
where it landed).

With a drag mode the whole window is also a drag source, started by the
left button held and moved, as a file manager's is:
  --files PATH...   the files as a text/uri-list
  --plain TEXT      TEXT under text/plain alone
  --uri-list FILE   the bytes of FILE as a text/uri-list, as they are
It then prints "drag begin" when the drag starts and "drag end" once it is
over, preceded by "drag failed" when no destination took the drop."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def offer(args):
    """The drag's target and the bytes it hands over, from the arguments."""
    if not args:
        return None
    if args[0] == "--plain" and len(args) == 2:
        return "text/plain", args[1].encode()
    if args[0] == "--uri-list" and len(args) == 2:
        with open(args[1], "rb") as f:
            return "text/uri-list", f.read()
    if args[0] == "--files" and len(args) > 1:
        uris = [GLib.filename_to_uri(p, None) for p in args[1:]]
        return "text/uri-list", "".join(u + "\r\n" for u in uris).encode()
    raise SystemExit("wayland_window: unknown arguments " + " ".join(args))


def main():
    # GDK_BACKEND=wayland: a Wayland display or none.
    if not Gdk.Display.get_default():
        say("no display")
        return 1
    drag = offer([a for a in sys.argv[1:] if a != "--motion"])
    win = Gtk.Window(title="below")
    css = Gtk.CssProvider()
    css.load_from_data(b"window { background: rgb(48,96,160); }")
    win.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    win.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.KEY_PRESS_MASK)
    if "--motion" in sys.argv[1:]:
        win.add_events(Gdk.EventMask.POINTER_MOTION_MASK | Gdk.EventMask.ENTER_NOTIFY_MASK | Gdk.EventMask.LEAVE_NOTIFY_MASK)
        # Coming onto the window is a place too.
        win.connect("enter-notify-event", lambda w, e: say("motion %d %d" % (e.x, e.y)) or False)
        win.connect("motion-notify-event", lambda w, e: say("motion %d %d" % (e.x, e.y)) or False)
        win.connect("leave-notify-event", lambda *_: say("leave") or False)
    painted = [False]
    full = [False]

    def after_paint(clock):
        # Some compositors show the window first as it asked to be, then
        # full screen: ready once a full-screen frame is painted.
        if full[0] and not painted[0]:
            painted[0] = True
            # The frame is on its way to the compositor: say so once it went.
            GLib.timeout_add(100, lambda: say("ready") and False)

    def on_state(w, e):
        full[0] = bool(e.new_window_state & Gdk.WindowState.FULLSCREEN)
        return False

    win.connect("window-state-event", on_state)
    win.connect("realize", lambda w: w.get_frame_clock().connect("after-paint", after_paint))
    # A press on a drag source goes on to GTK's drag machinery.
    win.connect("button-press-event", lambda w, e: say("press %d %d" % (e.x, e.y)) or not drag)
    win.connect("key-press-event", lambda w, e: say("key " + (Gdk.keyval_name(e.keyval) or "?")) or True)
    win.connect("focus-in-event", lambda *_: say("focus in") or False)
    win.connect("focus-out-event", lambda *_: say("focus out") or False)
    win.connect("destroy", Gtk.main_quit)
    if drag:
        target, data = drag
        win.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new(target, 0, 0)], Gdk.DragAction.COPY)
        win.connect("drag-begin", lambda *_: say("drag begin"))

        def data_get(w, ctx, sel, info, time):
            sel.set(Gdk.Atom.intern(target, False), 8, data)

        win.connect("drag-data-get", data_get)
        win.connect("drag-failed", lambda *_: say("drag failed") or False)
        win.connect("drag-end", lambda *_: say("drag end"))
    win.fullscreen()
    win.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
