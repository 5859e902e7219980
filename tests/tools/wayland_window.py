#!/usr/bin/python3
"""A full-screen window of a Wayland client (never XWayland) for the island's
tests: a plain colour, and a line on standard output for each thing it gets:
"ready" once drawn, "press X Y" for a button, "key NAME" for a key,
"focus in" / "focus out" for the keyboard; with --motion, "motion X Y" for
each place the pointer takes over it and "leave" when it goes to another
surface (where the compositor moves the pointer by steps, the test sees
where it landed)."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def main():
    # GDK_BACKEND=wayland: a Wayland display or none.
    if not Gdk.Display.get_default():
        say("no display")
        return 1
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
    win.connect("button-press-event", lambda w, e: say("press %d %d" % (e.x, e.y)) or True)
    win.connect("key-press-event", lambda w, e: say("key " + (Gdk.keyval_name(e.keyval) or "?")) or True)
    win.connect("focus-in-event", lambda *_: say("focus in") or False)
    win.connect("focus-out-event", lambda *_: say("focus out") or False)
    win.connect("destroy", Gtk.main_quit)
    win.fullscreen()
    win.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
