#!/usr/bin/env python3
"""Prints "mapped" when a top-level window with the given title is mapped on the screen, else
"unmapped": a minimised window stays mapped for the task bar, a hidden one is withdrawn."""
import sys

from Xlib import X, display


def walk(win):
    yield win
    for child in win.query_tree().children:
        yield from walk(child)


def main():
    title = sys.argv[1]
    d = display.Display()
    mapped = False
    for w in walk(d.screen().root):
        try:
            if w.get_wm_name() == title and w.get_attributes().map_state != X.IsUnmapped:
                mapped = True
        except Exception:
            continue
    print("mapped" if mapped else "unmapped")


main()
