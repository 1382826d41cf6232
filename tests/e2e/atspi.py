#!/usr/bin/python3
"""Reads the running program's window as a screen reader does, over AT-SPI.

  atspi.py wait-list APP SECONDS NAME...   wait until the results list holds NAME... in order
  atspi.py center APP ACCESSIBLE_NAME      print the screen centre "x y" of a named control
"""
import sys
import time

import pyatspi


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


def list_items(app):
    """The entries of the results list, which shows itself as a list or a one-column table."""
    lst = first(app, lambda a: a.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE))
    if lst is None:
        return None
    children = (lst.getChildAtIndex(i) for i in range(lst.childCount))
    return [c.name for c in children
            if c is not None and c.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL)]


def wait_list(app_name, seconds, expected):
    deadline = time.time() + seconds
    items = None
    while time.time() < deadline:
        app = application(app_name)
        items = list_items(app) if app else None
        if items == expected:
            return 0
        time.sleep(0.2)
    print(f"list holds {items!r}, expected {expected!r}", file=sys.stderr)
    return 1


def center(app_name, accessible_name):
    deadline = time.time() + 10
    while time.time() < deadline:
        app = application(app_name)
        acc = first(app, lambda a: a.name == accessible_name) if app else None
        if acc is not None:
            ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(ext.x + ext.width // 2, ext.y + ext.height // 2)
            return 0
        time.sleep(0.2)
    print(f"no control named {accessible_name!r} in {app_name!r}", file=sys.stderr)
    return 1


def main(argv):
    if len(argv) >= 4 and argv[1] == "wait-list":
        return wait_list(argv[2], float(argv[3]), argv[4:])
    if len(argv) == 4 and argv[1] == "center":
        return center(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
