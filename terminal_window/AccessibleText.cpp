#include "AccessibleText.h"

#include <QStringList>
#include <algorithm>

namespace terminal_window {

namespace {
QString latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
}  // namespace

QString pageText(const terminal_logic::PrintedPage& page) {
    QString text;
    bool first = true;
    for (const auto& line : page) {
        if (!first) text += QLatin1Char('\n');
        first = false;
        text += latin1(line.text);
    }
    return text;
}

QString topLineText(const terminal_logic::PrintedPage& page) {
    return page.size() == 0 ? QString() : latin1(page[0].text);
}

namespace {

// The text the two share at the start and at the end stays; the rest between is replaced.
TextChange smallestReplacement(const QString& before, const QString& after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head]) ++head;
    qsizetype tail = 0;
    while (tail < shorter - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return {static_cast<int>(head), before.mid(head, before.size() - head - tail),
            after.mid(head, after.size() - head - tail)};
}

// The first `dropped` lines of `before` are gone and the rest of it starts `after`, its last
// line perhaps grown: the number of characters of `before` dropped, or -1 if no such split
// exists. Scrolling keeps the number of lines.
qsizetype scrolledOff(const QString& before, const QString& after) {
    const QStringList old = before.split(QLatin1Char('\n'));
    const QStringList now = after.split(QLatin1Char('\n'));
    const qsizetype count = old.size();
    if (now.size() != count) return -1;
    qsizetype droppedChars = 0;
    for (qsizetype dropped = 1; dropped < count; ++dropped) {
        droppedChars += old[dropped - 1].size() + 1;
        bool fits = now[count - dropped - 1].startsWith(old[count - 1]);
        for (qsizetype line = 0; fits && line < count - dropped - 1; ++line)
            fits = old[dropped + line] == now[line];
        if (fits) return droppedChars;
    }
    return -1;
}

// Widens `change` to whole lines: from the start of its first line to the end of its last.
TextChange wholeLines(const QString& before, const QString& after, const TextChange& change) {
    const qsizetype start =
        change.position == 0 ? 0 : before.lastIndexOf(QLatin1Char('\n'), change.position - 1) + 1;
    const qsizetype tail = before.size() - change.position - change.removed.size();
    const qsizetype lineEnd = before.right(tail).indexOf(QLatin1Char('\n'));
    const qsizetype keptTail = lineEnd < 0 ? 0 : tail - lineEnd;
    return {static_cast<int>(start), before.mid(start, before.size() - start - keptTail),
            after.mid(start, after.size() - start - keptTail)};
}

}  // namespace

std::vector<TextChange> textChanges(const QString& before, const QString& after) {
    if (before == after) return {};
    const TextChange replacement = smallestReplacement(before, after);
    if (replacement.removed.isEmpty()) return {replacement};
    const qsizetype dropped = scrolledOff(before, after);
    if (dropped >= 0) {
        const qsizetype kept = before.size() - dropped;
        return {{0, before.left(dropped), QString()},
                {static_cast<int>(kept), QString(), after.mid(kept)}};
    }
    return {wholeLines(before, after, replacement)};
}

}  // namespace terminal_window
