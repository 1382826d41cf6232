#!/usr/bin/python3
"""Checks what a screen reader reads from the running program, over AT-SPI.

  a11y-check.py frame APP TITLE          the application's top window is a frame named TITLE
  a11y-check.py label APP DESCRIPTION    a label with this description is there
  a11y-check.py count APP TEXT           wait until the results list's description is TEXT:
                                         the count, or why it is empty, and whether it is out
                                         of date
  a11y-check.py selected APP NAME KEY... press KEY... with xdotool, then wait until the list
                                         entry NAME is the list's one selected row and carries
                                         the selected state
  a11y-check.py tree APP NAME FIRST      wait for a tree named NAME whose rows are its items
                                         only (no header cell), the first named FIRST

Waits have no limit of their own: the test's timeout is the limit, and what was
seen while waiting goes to standard error.
"""
import subprocess
import sys

import pyatspi

from atspi import application, children, first, wait_for

# Qt gives a tree's items the role of table cells.
ITEM_ROLES = ("tree item", "table cell")


def results_list(app_name):
    app = application(app_name)
    return first(app, lambda a: a.getRole() == pyatspi.ROLE_LIST
                 and a.name in ("найденное", "found")) if app else None


def frame(app_name, title):
    app = application(app_name)
    tops = [(c.getRoleName(), c.name) for c in children(app)]
    if ("frame", title) in tops:
        return 0
    print(f"top windows: {tops!r}", file=sys.stderr)
    return 1


def label(app_name, description):
    app = application(app_name)
    if app and first(app, lambda a: a.getRole() == pyatspi.ROLE_LABEL
                     and a.description == description):
        return 0
    print(f"no label described as {description!r}", file=sys.stderr)
    return 1


def count(app_name, text):
    def look():
        lst = results_list(app_name)
        described = lst.description if lst is not None else None
        return described == text, described

    wait_for(f"the list described as {text!r}", look)
    return 0


def selected(app_name, name, keys):
    subprocess.run(["xdotool", "key", "--delay", "100", *keys], check=True)

    def look():
        lst = results_list(app_name)
        names = [c.name for c in children(lst)]
        if name not in names:
            return False, names
        row = names.index(name)
        rows = list(lst.queryTable().getSelectedRows())
        marked = lst.getChildAtIndex(row).getState().contains(pyatspi.STATE_SELECTED)
        return rows == [row] and marked, (rows, marked)

    wait_for(f"{name!r} selected alone", look)
    return 0


def tree(app_name, name, first_row):
    def look():
        app = application(app_name)
        found = first(app, lambda a: a.getRole() == pyatspi.ROLE_TREE and a.name == name) \
            if app else None
        rows = [(c.getRoleName(), c.name) for c in children(found)]
        done = bool(rows) and rows[0][1] == first_row and all(r in ITEM_ROLES for r, _ in rows)
        return done, rows

    wait_for(f"a tree {name!r} of items only, first {first_row!r}", look)
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "frame":
        return frame(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "label":
        return label(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "count":
        return count(argv[2], argv[3])
    if len(argv) >= 5 and argv[1] == "selected":
        return selected(argv[2], argv[3], argv[4:])
    if len(argv) == 5 and argv[1] == "tree":
        return tree(argv[2], argv[3], argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
