#!/usr/bin/python3
"""The tray program against a stand-in StatusNotifier watcher on a private session bus.

The watcher takes the name org.kde.StatusNotifierWatcher and says a host is there, so Qt shows the
icon as a StatusNotifierItem. The check records the item that registers, reads its icon and tip,
calls Activate and waits for the main window, reads the menu through com.canonical.dbusmenu, and
triggers Exit through it; it then answers Exit's question and expects the program to end with its
settings written. Run under dbus-run-session with DISPLAY set (status_notifier_e2e.sh).

Usage: status_notifier_check.py PROGRAM WORK-FOLDER
"""
import os
import subprocess
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"

program, work = sys.argv[1], sys.argv[2]
log_path = os.path.join(work, "kelvane.log")
proc = None


def fail(message):
    print("FAIL: " + message)
    if os.path.exists(log_path):
        with open(log_path, encoding="utf-8", errors="replace") as log:
            for line in log:
                print("kelvane: " + line, end="")
    if proc is not None and proc.poll() is None:
        proc.kill()  # only the program this check started
        proc.wait()
    sys.exit(1)


def wait_for(condition, seconds, what):
    """Runs the bus until condition() holds; fails naming what did not happen."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            fail(what)
        context.iteration(False) or time.sleep(0.05)


def call(method, *args, dbus_interface):
    """An asynchronous call, so the bus keeps serving the program while it answers."""
    outcome = {}
    method(*args, dbus_interface=dbus_interface,
           reply_handler=lambda *reply: outcome.setdefault("reply", reply),
           error_handler=lambda error: outcome.setdefault("error", error))
    wait_for(lambda: outcome, 10, "no answer to " + method._method_name)
    if "error" in outcome:
        fail("%s failed: %s" % (method._method_name, outcome["error"]))
    reply = outcome["reply"]
    return reply[0] if len(reply) == 1 else reply


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.items = []
        self.name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
        super().__init__(bus_name=self.name, object_path="/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Qt names its own service; other toolkits pass an object path on their connection.
        self.items.append((service, "/StatusNotifierItem") if not service.startswith("/") else (sender, service))
        self.StatusNotifierItemRegistered(service)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([s for s, _ in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == WATCHER else {}

    # Qt reads the properties through an interface built from this description.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        xml = dbus.service.Object.Introspect(self, object_path, connection)
        declared = "".join('<property name="%s" type="%s" access="read"/>' % p for p in (
            ("RegisteredStatusNotifierItems", "as"), ("IsStatusNotifierHostRegistered", "b"),
            ("ProtocolVersion", "i")))
        opening = '<interface name="%s">' % WATCHER
        return xml.replace(opening, opening + declared)


def visible_window(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return found.stdout.split()


def menu_items(layout):
    """The menu's visible items in order: (id, label without mnemonic marks, type)."""
    _, _, children = layout
    items = []
    for child in children:
        item_id, properties, _ = child
        if not properties.get("visible", True):
            continue
        label = str(properties.get("label", "")).replace("__", "\0").replace("_", "").replace("\0", "_")
        items.append((int(item_id), label, str(properties.get("type", "standard"))))
    return items


def main():
    global proc
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)

    with open(log_path, "w") as log:
        proc = subprocess.Popen([program], stdout=log, stderr=subprocess.STDOUT, cwd=work)
    service, path = wait_for(lambda: watcher.items and watcher.items[0] or proc.poll() is not None and fail(
        "the program ended at start"), 30, "no StatusNotifierItem registered")
    print("item registered: %s %s" % (service, path))

    item = bus.get_object(service, path, introspect=False)
    properties = call(item.GetAll, ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
    pixmaps = properties.get("IconPixmap", [])
    if not pixmaps or not any(len(data) for _, _, data in pixmaps):
        fail("the item shows no icon image: %r" % properties.get("IconName"))
    print("icon: %s" % ", ".join("%dx%d" % (w, h) for w, h, _ in pixmaps))
    tip = properties.get("ToolTip")
    print("tooltip: %r" % (str(tip[2]) if tip else None))

    call(item.Activate, dbus.Int32(0), dbus.Int32(0), dbus_interface=ITEM)
    wait_for(lambda: visible_window("^Kelvane - Untitled$"), 15, "the main window did not show on Activate")
    print("main window shown on Activate: Kelvane - Untitled")

    menu_path = str(properties.get("Menu", ""))
    if not menu_path or menu_path == "/NO_DBUSMENU":
        fail("the item exports no menu (Menu = %r)" % menu_path)
    menu = bus.get_object(service, menu_path, introspect=False)
    call(menu.AboutToShow, dbus.Int32(0), dbus_interface=MENU)
    _, layout = call(menu.GetLayout, dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature="s"),
                     dbus_interface=MENU)
    items = menu_items(layout)
    labels = [label for _, label, kind in items if kind != "separator"]
    print("menu: %s" % " | ".join(labels))
    if labels[:2] != ["Open", "New Password File..."] or "Exit" not in labels:
        fail("the menu lacks Open, New Password File... and Exit in that order: %s" % labels)

    exit_id = next(item_id for item_id, label, _ in items if label == "Exit")
    call(menu.Event, dbus.Int32(exit_id), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
         dbus_interface=MENU)
    wait_for(lambda: visible_window("^Confirm$"), 15, "Exit from the menu asked no question")
    subprocess.run(["xdotool", "key", "y"], check=True)
    wait_for(lambda: proc.poll() is not None, 15, "the program did not end after Exit")
    print("ended after Exit, status %d" % proc.returncode)

    settings = os.path.join(work, "config", "settings.conf")
    if not os.path.exists(settings):
        fail("no settings file written")
    with open(settings, encoding="utf-8") as file:
        written = file.read()
    for value in ("LastUsed=text:Untitled", "WindowWidth=int:", "WindowState=int:0"):
        if not any(line.startswith(value) for line in written.splitlines()):
            fail("settings lack %s: %s" % (value, written))
    print("settings written")


main()
