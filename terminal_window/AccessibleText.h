#pragma once
// A drawing area's lines as text for assistive technology, and the changes a screen reader is
// told of when they change.

#include <QString>
#include <vector>

#include "PrintedPage.h"

namespace terminal_window {

/// What a drawing area shows, as assistive technology reads it: the printed lines top to bottom
/// joined with "\n", byte n as the character U+00nn, exactly as the area draws it.
QString pageText(const terminal_logic::PrintedPage& page);

/// The top line of a one-line area such as the status line: a second line printed before the
/// next clear falls below the area's edge and is not what a reader sees there.
QString topLineText(const terminal_logic::PrintedPage& page);

/// One run of text replaced at one position: what a text-changed notice reports.
struct TextChange {
    int position = 0;
    QString removed;
    QString inserted;
    friend bool operator==(const TextChange&, const TextChange&) = default;
};

/// The changes that turn `before` into `after`, to be applied in order, so that a screen reader
/// can speak what is new rather than the whole text:
///  - text added inside the text (a key echoed, an answer on an empty line): that insertion;
///  - lines scrolled off the top with text added at the end (the screen once it has wrapped):
///    the removal of those top lines, then the insertion at the end;
///  - anything else: the whole lines that differ, replaced in one change.
/// Empty when the two are equal.
std::vector<TextChange> textChanges(const QString& before, const QString& after);

}  // namespace terminal_window
