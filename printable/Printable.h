#pragma once
// The one way every program and library of the project shows text that came from outside
// (paths, environment values, command-line arguments, loader messages, device names) in a line
// it prints: whatever the text holds, the line stays one line and cannot drive the terminal.

#include <string>
#include <string_view>

namespace text_escape {

/// `text` with every byte that could act on a terminal or a reader written as \xNN: C0 controls,
/// DEL, C1 controls (raw, or encoded in UTF-8 as 0xc2 0x80 to 0xc2 0x9f), bytes that are not
/// part of well-formed UTF-8, and the invisible controls that reorder or hide text (U+200B to
/// U+200F, U+202A to U+202E, U+2060 to U+2069, U+FEFF, U+061C), each of whose bytes is escaped.
/// Well-formed UTF-8 text otherwise stays as it is.
std::string printable(std::string_view text);

/// Like `printable`, but a text longer than `limit` bytes is cut there and ends in
/// "... (N bytes)", so that one huge value cannot flood the line.
std::string printable(std::string_view text, std::size_t limit);

}  // namespace text_escape
