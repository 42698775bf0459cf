#!/usr/bin/env python3
"""Sends WM_DELETE_WINDOW to every top-level window with the given title, as a window manager
would when the user clicks the close button (no window manager runs under Xvfb)."""
import sys

from Xlib import X, display, protocol


def walk(win):
    yield win
    for child in win.query_tree().children:
        yield from walk(child)


def main():
    title = sys.argv[1]
    d = display.Display()
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    sent = 0
    for w in walk(d.screen().root):
        try:
            name = w.get_wm_name()
        except Exception:
            continue
        if name != title:
            continue
        ev = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(ev, event_mask=X.NoEventMask)
        sent += 1
    d.flush()
    d.sync()
    if not sent:
        print("no window titled " + title, file=sys.stderr)
        sys.exit(1)


main()
