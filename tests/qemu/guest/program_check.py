#!/usr/bin/python3
"""The program's part of the guest check: the built velmora on the tty that ftdi_sio made.

Usage: program_check.py BIN_DIR TRACE_DIR RULE_FILE

Runs in the guest, chrooted into the host's read-only root file system, after the library's
part. Starts a private Xvfb, a session bus and the accessibility bus, then velmora with no
D2XX_PORTS, through the tracing FTD2XX.DLL so that every D2XX call and its status is seen, and
reads its screen and status line over AT-SPI. Keys are real X key events from xdotool. Prints
the same VELMORA-QEMU STEP / WAIT / DONE lines as the library's part; the host acts on each
WAIT and the guest then sees the effect for itself.
"""
import os
import re
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402

import pyatspi  # noqa: E402

# The source tree's AT-SPI helpers, shared with the window's own accessibility check.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "accessibility"))
from text_log import TextLog, find_application, find_named, text_of  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")

MARKER = "VELMORA-QEMU "
# Far beyond what anything here takes, only so that a lost event ends the run instead of
# hanging it.
PATIENCE_S = 60
COMMAND_HEX = "49440D"
ANSWER = "FT232 ON QEMU,SN 0002"
OPEN_SEQUENCE = ["FT_Close", "FT_Open", "FT_Purge", "FT_SetBaudRate",
                 "FT_SetDataCharacteristics", "FT_SetFlowControl", "FT_SetTimeouts"]
# Ticks to let pass after a write before counting writes, so that a repeated one shows.
TICKS_AFTER_WRITE = 5
WORK = "/tmp/velmora-qemu"

passed = 0
failed = 0
children = []


def line(kind, text):
    sys.stdout.write(MARKER + kind + " " + text + "\n")
    sys.stdout.flush()


def step(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
    line("STEP", "program.%s %s%s" % (name, "OK" if ok else "FAIL",
                                      " " + detail if detail else ""))
    return ok


def note(text):
    line("NOTE", text)


def wait_until(condition, patience=PATIENCE_S):
    """Runs the accessibility main loop until condition() holds; its last value."""
    context = GLib.MainContext.default()
    end = time.monotonic() + patience
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def start(argv, log, **environment):
    env = dict(os.environ)
    env.update(environment)
    out = open(os.path.join(WORK, log), "wb")
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                             stderr=subprocess.STDOUT, env=env)
    children.append(child)
    return child


def log_tail(log, lines=10):
    try:
        with open(os.path.join(WORK, log), errors="replace") as f:
            return " | ".join(f.read().splitlines()[-lines:])
    except OSError as error:
        return str(error)


class Trace:
    """The tracing library's log: one (operation, status, details) per D2XX call."""

    def __init__(self, path):
        self.path = path

    def calls(self):
        try:
            with open(self.path) as f:
                text = f.read()
        except OSError:
            return []
        # The library may be writing a line right now: only the finished ones count.
        rows = [line.split(" ", 3) for line in text[:text.rfind("\n") + 1].splitlines()]
        return [(r[1], int(r[2]), r[3] if len(r) > 3 else "", int(r[0])) for r in rows
                if len(r) >= 3]

    def count(self, operation, details=None, since=0):
        return sum(1 for c in self.calls()[since:]
                   if c[0] == operation and (details is None or c[2].strip() == details))


def writes_of_command(calls):
    """The command's writes that reached the device; failed ones while it is away do not."""
    return [c for c in calls if c[0] == "FT_Write" and c[1] == 0 and c[2].strip() == COMMAND_HEX]


def failed_writes(calls):
    return sum(1 for c in calls if c[0] == "FT_Write" and c[1] != 0)


def open_sequences_at_start(trace):
    """The calls before the first tick, as open sequences; None until the first tick."""
    calls = trace.calls()
    first_tick = next((i for i, c in enumerate(calls) if c[0] == "FT_GetQueueStatus"), None)
    if first_tick is None:
        return None
    return calls[:first_tick]


def check_start(trace, name):
    before = wait_until(lambda: open_sequences_at_start(trace))
    if before is None:
        return step(name + ".first-tick", False, "no FT_GetQueueStatus in the trace")
    names = [c[0] for c in before]
    step(name + ".two-open-sequences", names == OPEN_SEQUENCE * 2, " ".join(names))
    for n in range(2):
        sequence = before[n * 7:(n + 1) * 7]
        # The open sequence's text is "Open OK" when every call after the close succeeds;
        # the close at its head has no handle the first time.
        ok = len(sequence) == 7 and all(c[1] == 0 for c in sequence[1:])
        step("%s.open-%d-open-ok" % (name, n + 1), ok,
             " ".join("%s=%d" % (c[0], c[1]) for c in sequence))
    return True


def xdotool(*args):
    return subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=PATIENCE_S)


def type_command(window):
    xdotool("windowfocus", "--sync", window)
    xdotool("type", "--delay", "20", "ID")
    xdotool("key", "Return")


def wait_for_write_then_ticks(trace, since):
    """Waits for the command's write after call `since`, then a few ticks more."""
    def written():
        calls = trace.calls()[since:]
        at = next((i for i, c in enumerate(calls) if c[0] == "FT_Write" and c[1] == 0
                   and c[2].strip() == COMMAND_HEX), None)
        if at is None:
            return None
        ticks = sum(1 for c in calls[at:] if c[0] == "FT_GetQueueStatus")
        return calls if ticks >= TICKS_AFTER_WRITE else None
    return wait_until(written)


def stop(child, name):
    child.send_signal(signal.SIGTERM)
    try:
        status = child.wait(timeout=PATIENCE_S)
    except subprocess.TimeoutExpired:
        child.kill()
        status = child.wait()
        return step(name, False, "still running %d s after SIGTERM" % PATIENCE_S)
    return step(name, status == 0, "exit status %d" % status)


def ftdi_ttys():
    found = []
    for name in sorted(os.listdir("/sys/class/tty")):
        driver = "/sys/class/tty/%s/device/driver" % name
        if os.path.islink(driver) and os.path.basename(os.readlink(driver)) == "ftdi_sio":
            found.append(name)
    return found


def postinst_selection():
    """The udev property by which the package's postinst picks the ttys it replays an event for
    (its --property-match), or None."""
    with open(os.path.join(SOURCE, "resources", "debian", "postinst")) as script:
        found = re.search(r"--property-match=(\S+)", script.read())
    return found.group(1) if found else None


def check_udev_rule(rule):
    """The project's rule on the real device: ftdi_sio's tty gets the tag and the property,
    the 8250 driver's ttyS0 neither; and the postinst's selection, which the system's own rules
    decide, picks the first and not the second."""
    selection = postinst_selection()
    for tty, own in (("ttyUSB0", True), ("ttyS0", False)):
        result = subprocess.run(["udevadm", "test", "/sys/class/tty/" + tty],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=PATIENCE_S)
        out = result.stdout.splitlines()
        read_rule = any(rule in text for text in out)
        tags = next((t for t in out if t.startswith("TAGS=")), "TAGS=")
        ignore = "ID_MM_DEVICE_IGNORE=1" in out
        uaccess = ":uaccess:" in tags
        selected = selection is not None and selection in out
        driver = os.path.basename(os.readlink("/sys/class/tty/%s/device/driver" % tty))
        step("udev.%s-%s" % (tty, "tagged" if own else "untouched"),
             read_rule and result.returncode == 0 and uaccess == own and ignore == own and
             selected == own,
             "driver %s, %s, ID_MM_DEVICE_IGNORE%s, rule file %s, postinst's %s %s" % (
                 driver, tags, "=1" if ignore else " unset", "read" if read_rule else "NOT read",
                 selection, "matches" if selected else "does not match"))


def main():
    bin_dir, trace_dir, rule = sys.argv[1:4]
    os.makedirs(WORK, exist_ok=True)
    step("no-d2xx-ports", "D2XX_PORTS" not in os.environ)
    # The library's part ends by asking for the converter back; it may still be on its way.
    step("ftdi-sio-tty", wait_until(lambda: ftdi_ttys() == ["ttyUSB0"]),
         ",".join(ftdi_ttys()) or "none")

    display_pipe = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(display_pipe[1]), "-screen", "0",
                             "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(display_pipe[1],), stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(WORK, "xvfb.log"), "wb"))
    children.append(xvfb)
    os.close(display_pipe[1])
    display = os.read(display_pipe[0], 64).decode().strip()
    if not step("xvfb", display != "", ":" + display + " " + log_tail("xvfb.log", 3)):
        return
    os.environ.update(DISPLAY=":" + display, QT_QPA_PLATFORM="xcb")

    bus_pipe = os.pipe()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--print-address=%d" % bus_pipe[1]], pass_fds=(bus_pipe[1],),
                           stdout=subprocess.DEVNULL,
                           stderr=open(os.path.join(WORK, "dbus.log"), "wb"))
    children.append(bus)
    os.close(bus_pipe[1])
    address = os.read(bus_pipe[0], 1024).decode().splitlines()
    if not step("session-bus", bool(address), log_tail("dbus.log", 3)):
        return
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address[0]
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "at-spi.log")
    bus_up = wait_until(lambda: subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.a11y.Bus.GetAddress"], stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL).returncode == 0)
    if not step("accessibility-bus", bus_up, log_tail("at-spi.log", 3)):
        return
    subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                    "string:IsEnabled", "variant:boolean:true"])

    traced = dict(LD_LIBRARY_PATH=trace_dir,
                  VELMORA_TRACE_D2XX_TARGET=os.path.join(bin_dir, "FTD2XX.DLL"),
                  QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    trace = Trace(os.path.join(WORK, "first.trace"))
    started = time.monotonic()
    app = start([os.path.join(bin_dir, "velmora")], "velmora.log",
                VELMORA_TRACE_D2XX_LOG=trace.path, **traced)
    if not check_start(trace, "start"):
        note("velmora: " + log_tail("velmora.log"))
        return
    note("velmora's first tick %.1f s after its start" % (time.monotonic() - started))

    found = {}
    wait_until(lambda: found.setdefault("app", find_application("velmora")))
    application = found.get("app")
    if not step("on-accessibility-bus", application is not None):
        return
    screen = find_named(application, "Screen", pyatspi.ROLE_TEXT)
    status = find_named(application, "Status", pyatspi.ROLE_STATUS_BAR)
    if not step("screen-and-status", screen is not None and status is not None):
        return
    window = xdotool("search", "--sync", "--name", "^Korvane Velmora$").stdout.split()
    if not step("window", bool(window), " ".join(window)):
        return

    # "ID" and Enter as X key events: one write of 49 44 0D, and the answer on the screen.
    # " Read OK" lasts until the next tick, which may come before a look at the status does.
    statuses = TextLog(status)
    since = len(trace.calls())
    type_command(window[0])
    calls = wait_for_write_then_ticks(trace, since)
    writes = len(writes_of_command(calls or []))
    step("typed.written-once", writes == 1, "%d writes of %s" % (writes, COMMAND_HEX))
    line("WAIT", "command typed")
    shown = wait_until(lambda: ANSWER in text_of(screen).split("\n")
                       and statuses.took(" Read OK"))
    lines = text_of(screen).split("\n")
    told = wait_until(statuses.in_step)
    statuses.close()
    step("typed.answer-on-screen", bool(shown) and lines[:2] == ["ID", ANSWER] and told,
         "screen %r, status %r, taken since the command %r%s" % (
             lines[:3], text_of(status), statuses.seen[-4:],
             "" if told else ", not the status rebuilt from its notices"))

    # Unplug: "Open Failed" at the next tick, ticks go on, keys are still echoed.
    # The calls are counted before the host is asked: it may take the converter away, and
    # velmora's next tick fail, before this check reads the trace again.
    unplugged_at = len(trace.calls())
    line("WAIT", "unplug")
    failed_shown = wait_until(lambda: text_of(status) == "Open Failed")
    step("unplug.open-failed", failed_shown, "status %r" % text_of(status))
    # The tick whose operation fails reopens at once, so that very tick shows "Open Failed".
    calls = trace.calls()[unplugged_at:]
    first = next((i for i, c in enumerate(calls) if c[1] != 0), None)
    reopen = next((i for i, c in enumerate(calls) if c[0] == "FT_Open" and c[1] != 0), None)
    between = [c[0] for c in calls[first:reopen]] if first is not None and reopen else []
    step("unplug.reopened-in-the-failing-tick", bool(between)
         and "FT_GetQueueStatus" not in between[1:],
         " ".join("%s=%d" % (c[0], c[1])
                  for c in calls[max(first - 2, 0):(reopen or first) + 1])
         if first is not None else "no failed call after the unplug")
    reopens = wait_until(lambda: [c for c in trace.calls()[unplugged_at:]
                                  if c[0] == "FT_Open" and c[1] != 0][:10]
                         if trace.count("FT_Open", since=unplugged_at) >= 10 else None)
    if reopens:
        gaps = sorted((b[3] - a[3]) / 1e6 for a, b in zip(reopens, reopens[1:]))
        median = gaps[len(gaps) // 2]
        # The tick keeps its 100 ms: a failed open is not held up by the read timeout.
        step("unplug.ticks-go-on", len(reopens) == 10 and median < 1000,
             "10 failed opens, median %.0f ms apart (min %.0f, max %.0f)" % (
                 median, gaps[0], gaps[-1]))
    else:
        step("unplug.ticks-go-on", False, "fewer than 10 open attempts")
    type_command(window[0])
    echoed = wait_until(lambda: text_of(screen).split("\n").count("ID") == 2)
    step("unplug.keys-echoed", echoed, "screen %r" % text_of(screen).split("\n")[:4])
    ports = subprocess.run([os.path.join(bin_dir, "velmora-ports")], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=PATIENCE_S)
    said = ports.stdout.strip()
    lowered = said.lower()
    step("unplug.ports-no-adapter", "no" in lowered and "ftdi_sio" in lowered
         and "adapter" in lowered and "ttyUSB" not in said,
         "exit status %d: %s" % (ports.returncode, said.replace("\n", " | ")))

    # Replug: no restart, " Rec Buffer Empty" again, the pending command written once.
    replugged_at = len(trace.calls())
    line("WAIT", "replug")
    back = wait_until(lambda: text_of(status) == " Rec Buffer Empty")
    step("replug.rec-buffer-empty", back and app.poll() is None, "status %r" % text_of(status))
    calls = wait_for_write_then_ticks(trace, replugged_at)
    writes = len(writes_of_command(calls or []))
    step("replug.pending-written-once", writes == 1,
         "%d writes of %s, %d refused before" % (writes, COMMAND_HEX,
                                                 failed_writes(trace.calls()[unplugged_at:])))
    line("WAIT", "command pending")
    shown = wait_until(lambda: text_of(screen).split("\n").count(ANSWER) == 2)
    step("replug.answer-on-screen", shown, "screen %r" % text_of(screen).split("\n")[:5])

    # SIGTERM: status 0, and the next program opens the port at once.
    stop(app, "sigterm.exit-0")
    second_trace = Trace(os.path.join(WORK, "second.trace"))
    second = start([os.path.join(bin_dir, "velmora")], "second.log",
                   VELMORA_TRACE_D2XX_LOG=second_trace.path, **traced)
    check_start(second_trace, "sigterm.next")
    stop(second, "sigterm.next-exit-0")

    # The variant on its own library file.
    m314_trace = Trace(os.path.join(WORK, "m314.trace"))
    m314 = start([os.path.join(bin_dir, "velmora-m314")], "m314.log",
                 VELMORA_TRACE_D2XX_LOG=m314_trace.path, LD_LIBRARY_PATH=trace_dir,
                 VELMORA_TRACE_D2XX_TARGET=os.path.join(bin_dir, "Pellanox.DLL"))
    check_start(m314_trace, "m314")
    caption = xdotool("search", "--sync", "--name", r"^Korvane Velmora \(m314\)$").stdout.split()
    step("m314.caption", bool(caption), " ".join(caption))
    maps = ""
    try:
        with open("/proc/%d/maps" % m314.pid) as f:
            maps = f.read()
    except OSError as error:
        note("m314's maps: %s" % error)
    libraries = sorted({text.split()[-1] for text in maps.splitlines()
                        if ".DLL" in text})
    step("m314.loads-pellanox", os.path.join(bin_dir, "Pellanox.DLL") in libraries
         and not any(path.endswith("/FTD2XX.DLL") for path in libraries),
         " ".join(libraries) or "no .DLL mapped")
    stop(m314, "m314.exit-0")

    check_udev_rule(rule)


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # a broken step must still end with DONE
        step("unexpected-error", False, "%s: %s" % (type(error).__name__, error))
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    child.kill()
        line("DONE", "%d %d" % (passed, failed))
    sys.exit(0 if failed == 0 and passed > 0 else 1)
