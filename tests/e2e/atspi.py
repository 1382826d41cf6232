#!/usr/bin/python3
"""Reads the running program's window as a screen reader does, over AT-SPI.

  atspi.py wait-list APP NAME...        wait until the results list holds NAME... in order
  atspi.py center APP ACCESSIBLE_NAME   print the screen centre "x y" of a named control, once
                                        there is one
  atspi.py text APP ACCESSIBLE_NAME     print the text of a named field
  atspi.py wait-tree APP NAME...        wait until the folder tree shows rows named NAME...
  atspi.py focus-after-keys APP NAME KEY...
                                        press KEY... with xdotool and wait until assistive
                                        technology is told that the list entry NAME has the
                                        focus; the keys are pressed again until the first focus
                                        event arrives, so pressing them twice must end on NAME too
  atspi.py dump APP                     print the role, name and description of everything the
                                        application shows (a message box's text among them), once

Waits have no limit of their own: the test's timeout is the limit, and what was
seen while waiting goes to standard error.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib


def walk(acc, depth=0):
    if acc is None or depth > 40:
        return
    yield acc
    for i in range(acc.childCount):
        yield from walk(acc.getChildAtIndex(i), depth + 1)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def first(app, predicate):
    return next((a for a in walk(app) if predicate(a)), None)


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)] if acc is not None else []


def wait_for(what, look):
    """Calls look() until it says done; tells what it saw whenever that changes.
    Returns what it saw last."""
    seen = object()
    while True:
        done, saw = look()
        if done:
            return saw
        if saw != seen:
            print(f"waiting for {what}; seen: {saw!r}", file=sys.stderr)
            seen = saw
        time.sleep(0.2)


def list_items(app):
    """The entries of the results list, which shows itself as a list box: a list of
    list items and nothing else (no header cells)."""
    lst = first(app, lambda a: a.getRole() == pyatspi.ROLE_LIST)
    if lst is None:
        return None
    items = children(lst)
    if any(c is None or c.getRole() != pyatspi.ROLE_LIST_ITEM for c in items):
        return None
    return [c.name for c in items]


def wait_list(app_name, expected):
    def look():
        app = application(app_name)
        items = list_items(app) if app else None
        return items == expected, items

    wait_for(f"the list to hold {expected!r}", look)
    return 0


def wait_description(app_name, expected):
    """The results list's description: what it tells once a search has ended."""
    def look():
        app = application(app_name)
        lst = first(app, lambda a: a.getRole() == pyatspi.ROLE_LIST) if app else None
        description = lst.description if lst else None
        return description == expected, description

    wait_for(f"the list to be described as {expected!r}", look)
    return 0


def wait_tree(app_name, expected):
    """The rows a tree shows, among them NAME..., in any order."""
    def look():
        app = application(app_name)
        tree = first(app, lambda a: a.getRole() == pyatspi.ROLE_TREE) if app else None
        rows = [c.name for c in children(tree) if c is not None] if tree else None
        return rows is not None and all(name in rows for name in expected), rows

    wait_for(f"the tree to show {expected!r}", look)
    return 0


def center(app_name, accessible_name):
    def look():
        app = application(app_name)
        acc = first(app, lambda a: a.name == accessible_name) if app else None
        return acc is not None, acc

    acc = wait_for(f"a control named {accessible_name!r} in {app_name!r}", look)
    ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print(ext.x + ext.width // 2, ext.y + ext.height // 2)
    return 0


def text(app_name, accessible_name):
    app = application(app_name)
    fields = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)
    acc = first(app, lambda a: a.name == accessible_name and a.getRole() in fields) if app else None
    if acc is None:
        print(f"no field named {accessible_name!r} in {app_name!r}", file=sys.stderr)
        return 1
    field = acc.queryText()
    print(field.getText(0, field.characterCount))
    return 0


def focus_after_keys(app_name, expected, keys):
    """Presses the keys, then listens to what the program tells assistive technology
    until a list item named `expected` gains the focus. The program learns of a new
    listener in its own time, and tells it nothing before: until the first focus
    event of any kind arrives, the keys are pressed again every half second."""
    heard = []

    def on_focus(event):
        source = event.source
        if source is None or event.host_application is None \
                or event.host_application.name != app_name:
            return
        heard.append(source.name)
        print(f"focus event: {source.name!r} ({event.detail1})", file=sys.stderr)
        if event.detail1 == 1 and source.getRole() == pyatspi.ROLE_LIST_ITEM \
                and source.name == expected:
            pyatspi.Registry.stop()

    def press_until_heard():
        if not heard:
            subprocess.run(["xdotool", "key", "--delay", "100", *keys], check=True)
            GLib.timeout_add(500, press_until_heard)
        return False

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.idle_add(press_until_heard)
    pyatspi.Registry.start()
    return 0


def dump(app_name):
    app = application(app_name)
    if app is None:
        print(f"no application {app_name} on the bus", file=sys.stderr)
        return 1
    for acc in walk(app):
        print(f"{acc.getRoleName()}: {acc.name!r} {acc.description!r}")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "dump":
        return dump(argv[2])
    if len(argv) >= 3 and argv[1] == "wait-list":
        return wait_list(argv[2], argv[3:])
    if len(argv) == 4 and argv[1] == "center":
        return center(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "wait-description":
        return wait_description(argv[2], argv[3])
    if len(argv) >= 3 and argv[1] == "wait-tree":
        return wait_tree(argv[2], argv[3:])
    if len(argv) == 4 and argv[1] == "text":
        return text(argv[2], argv[3])
    if len(argv) >= 5 and argv[1] == "focus-after-keys":
        return focus_after_keys(argv[2], argv[3], argv[4:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
