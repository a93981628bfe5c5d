"""The AT-SPI helpers the accessibility checks share: finding an application and its named
objects, and TextLog, every text an AT-SPI text object takes, in order, rebuilt from its
text-changed notices.

Looking at a text now and then misses one that lasts a single tick, such as the status line's
" Read OK" before the next tick's " Rec Buffer Empty", whenever a look takes longer than a
tick. The notices wait on the bus until they are read, so none is missed. A replacement comes
as a removal and then an insertion, so the text between the two is in the log as well. The log
is made while the object's text is steady; `in_step()` tells whether the rebuilt text is still
the object's.
"""
import pyatspi


def text_of(node):
    return node.queryText().getText(0, -1)


def find_application(name, pid=None):
    """The desktop's application of that name, of process `pid` when one is given."""
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == name and (pid is None or app.get_process_id() == pid):
            return app
    return None


def find_named(root, name, role):
    return pyatspi.findDescendant(
        root, lambda node: node is not None and node.name == name and node.getRole() == role)


class TextLog:
    def __init__(self, node):
        self.node = node
        pyatspi.Registry.registerEventListener(self._on_change, "object:text-changed")
        self.text = text_of(node)
        self.seen = [self.text]

    def _on_change(self, event):
        if event.source != self.node:
            return
        at, data = event.detail1, event.any_data
        if not isinstance(data, str) or not 0 <= at <= len(self.text):
            self.seen.append("<notice %s at %r: %r>" % (event.type, at, data))
            return
        if ":delete" in event.type:
            self.text = self.text[:at] + self.text[at + len(data):]
        elif ":insert" in event.type:
            self.text = self.text[:at] + data + self.text[at:]
        else:
            return
        self.seen.append(self.text)

    def took(self, text):
        return text in self.seen

    def in_step(self):
        return self.text == text_of(self.node)

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._on_change, "object:text-changed")
