#!/usr/bin/python3
"""Reads the velmora window as assistive technology does, over AT-SPI.

Usage: read_tree.py APPLICATION WINDOW_ID ANSWER
       read_tree.py --reason APPLICATION PID REASON

Finds APPLICATION on the accessibility bus and checks that the screen, the keyboard box and
the status line are there under their names, types ID and Enter into the X window WINDOW_ID
with xdotool, then waits until the screen's text holds ANSWER as a line, until the status
line's text-changed notices have told of " Read OK", and until a text-changed notice has
brought the answer. With --reason, finds the APPLICATION of process PID instead and waits until
its status line reads "Open Failed" with a description that holds REASON. Exits 0 when all
holds, 1 (with what it saw) when not.
"""
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402

import pyatspi  # noqa: E402
from text_log import TextLog, find_application, find_named, text_of  # noqa: E402

DEADLINE_S = 20


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_until(condition, what):
    """Runs the main loop until condition() holds; fails with `what` after the deadline."""
    context = GLib.MainContext.default()
    end = time.monotonic() + DEADLINE_S
    while time.monotonic() < end:
        if condition():
            return
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)
    if not condition():
        fail("timed out waiting for " + what)


def read_reason(application, pid, reason):
    """The status line of a program that cannot open its device: fixed text, reason described."""
    found = {}

    def application_up():
        found["app"] = find_application(application, pid)
        return found["app"] is not None

    wait_until(application_up, "application %r of process %d on the bus" % (application, pid))
    status = find_named(found["app"], "Status", pyatspi.ROLE_STATUS_BAR)
    if status is None:
        fail("no status bar named 'Status' in the tree of process %d" % pid)
    wait_until(lambda: text_of(status) == "Open Failed", 'the status "Open Failed"')
    wait_until(lambda: reason in status.description, "a description holding %r" % reason)
    print("status: %r, described as %r" % (text_of(status), status.description))


def main():
    if sys.argv[1] == "--reason":
        read_reason(sys.argv[2], int(sys.argv[3]), sys.argv[4])
        return
    application, window_id, answer = sys.argv[1:4]

    found = {}

    def application_up():
        found["app"] = find_application(application)
        return found["app"] is not None

    wait_until(application_up, "application %r on the accessibility bus" % application)
    app = found["app"]

    controls = {}
    # The frame around the status line is titled "Status" too, so look by role as well.
    for name, role in (("Screen", pyatspi.ROLE_TEXT), ("Keyboard input", pyatspi.ROLE_TEXT),
                       ("Status", pyatspi.ROLE_STATUS_BAR)):
        node = find_named(app, name, role)
        if node is None:
            fail("no %s named %r in the tree of %r" % (role, name, application))
        controls[name] = node
        print("%-15s role %-12s states %s" % (
            name, node.getRoleName(),
            ",".join(pyatspi.stateToString(s) for s in node.getState().getStates())))
    screen, status, box = controls["Screen"], controls["Status"], controls["Keyboard input"]
    if not box.getState().contains(pyatspi.STATE_FOCUSABLE):
        fail("the keyboard box is not focusable")
    if not screen.getState().contains(pyatspi.STATE_MULTI_LINE):
        fail("the screen is not multi-line")

    inserted = []

    def on_text_changed(event):
        if event.source == screen and event.type.startswith("object:text-changed:insert"):
            inserted.append(event.any_data)

    pyatspi.Registry.registerEventListener(on_text_changed, "object:text-changed")
    # " Read OK" lasts until the next tick, which may come before a look at the status does.
    statuses = TextLog(status)

    subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", "ID"], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)

    wait_until(lambda: answer in text_of(screen).split("\n"), "the answer on the screen")
    wait_until(lambda: statuses.took(" Read OK"), 'the status " Read OK"')
    wait_until(lambda: any(answer in text for text in inserted),
               "a text-changed notice bringing the answer")

    lines = text_of(screen).split("\n")
    print("screen: %d lines, first two %r" % (len(lines), lines[:2]))
    print("status: taken since the command %r" % statuses.seen)
    wait_until(statuses.in_step, "the status rebuilt from its notices to be the one shown")
    print("text inserted into the screen: %r" % inserted)
    if len(lines) != 20 or lines[0] != "ID" or lines[1] != answer:
        fail("screen lines are %r" % lines)
    pyatspi.Registry.deregisterEventListener(on_text_changed, "object:text-changed")
    statuses.close()


if __name__ == "__main__":
    main()
