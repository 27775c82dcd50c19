#!/usr/bin/python3
"""Prints what a program shows to screen readers: one line "ROLE<TAB>NAME" for every object of its
accessible tree, read over the AT-SPI bus of the current D-Bus session (the program must have been
started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1). The end-to-end tests read the program's state
from it, as a screen reader would. Usage: accessible_texts.py PID"""
import sys

from gi.repository import Gio, GLib

ROOT = "/org/a11y/atspi/accessible/root"
ACCESSIBLE = "org.a11y.atspi.Accessible"


def call(bus, name, path, interface, method, args=None, reply="()"):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 2000, None).unpack()


def walk(bus, name, path, depth, out):
    role = call(bus, name, path, ACCESSIBLE, "GetRoleName", reply="(s)")[0]
    label = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", (ACCESSIBLE, "Name")), "(v)")[0]
    out.append(f"{role}\t{label}")
    if depth > 40:
        return
    for child_name, child_path in call(bus, name, path, ACCESSIBLE, "GetChildren", reply="(a(so))")[0]:
        if child_name == name:
            walk(bus, name, child_path, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", reply="(s)")[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                 reply="(as)")[0]
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            owner = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]
        except GLib.Error:
            continue
        if owner == pid:
            out = []
            walk(bus, name, ROOT, 0, out)
            print("\n".join(out))
            return 0
    print(f"no accessible application of process {pid}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
