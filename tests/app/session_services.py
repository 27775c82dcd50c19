#!/usr/bin/env python3
"""Stand-ins for the session's screen savers and for logind, on the session bus they run on.

Owns org.freedesktop.ScreenSaver, org.gnome.ScreenSaver and org.freedesktop.login1, answers
logind's GetSessionByPID with one session, and emits the real signals on command, one command a
line on standard input:
  freedesktop-active | gnome-active | freedesktop-inactive   ActiveChanged(true/false)
  lock | lock-other-session                                  Lock on our session / another one
  sleep | wake                                               PrepareForSleep(true/false)
After each command it emits org.kelvane.Test.Done, so that a listener knows the command's signal
was delivered before it. Prints "ready" once it owns its names and "session" when it was asked
for the session.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SESSION = "/org/freedesktop/login1/session/_7"
OTHER_SESSION = "/org/freedesktop/login1/session/_8"


class FreedesktopScreenSaver(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.ScreenSaver", signature="b")
    def ActiveChanged(self, active):
        pass


class GnomeScreenSaver(dbus.service.Object):
    @dbus.service.signal("org.gnome.ScreenSaver", signature="b")
    def ActiveChanged(self, active):
        pass


class Manager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        print("session", flush=True)
        return dbus.ObjectPath(SESSION)

    @dbus.service.signal("org.freedesktop.login1.Manager", signature="b")
    def PrepareForSleep(self, sleeping):
        pass


class Session(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.login1.Session", signature="")
    def Lock(self):
        pass


class Probe(dbus.service.Object):
    @dbus.service.signal("org.kelvane.Test", signature="")
    def Done(self):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    names = [dbus.service.BusName(name, bus, do_not_queue=True)
             for name in ("org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver", "org.freedesktop.login1")]
    freedesktop = FreedesktopScreenSaver(bus, "/org/freedesktop/ScreenSaver")
    gnome = GnomeScreenSaver(bus, "/org/gnome/ScreenSaver")
    manager = Manager(bus, "/org/freedesktop/login1")
    session = Session(bus, SESSION)
    other = Session(bus, OTHER_SESSION)
    probe = Probe(bus, "/org/kelvane/Test")
    commands = {
        "freedesktop-active": lambda: freedesktop.ActiveChanged(True),
        "freedesktop-inactive": lambda: freedesktop.ActiveChanged(False),
        "gnome-active": lambda: gnome.ActiveChanged(True),
        "lock": session.Lock,
        "lock-other-session": other.Lock,
        "sleep": lambda: manager.PrepareForSleep(True),
        "wake": lambda: manager.PrepareForSleep(False),
    }
    loop = GLib.MainLoop()

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        command = line.strip()
        if command in commands:
            commands[command]()
        else:
            print("unknown command " + command, file=sys.stderr, flush=True)
        probe.Done()
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", flush=True)
    loop.run()
    del names


if __name__ == "__main__":
    main()
