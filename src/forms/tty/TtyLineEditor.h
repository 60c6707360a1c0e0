#pragma once

#include "profile/Cp1252.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

// The edit box's line editing in the terminal, apart from curses so that it can be tested alone:
// a line of Unicode characters, the cursor before one of them, and whether the whole text is
// selected, as it is when the focus arrives (typing then replaces it).
namespace forms::tty {

struct TLine {
    std::u32string Text;
    std::size_t Cursor = 0; // 0 to Text.size(); a larger one counts as the end
    bool Selected = false;
};

enum class TLineKey { Left, Right, Home, End, Backspace, Delete };

// line after key: the movements drop the selection; Backspace and Delete take the selected text,
// or else the character before or after the cursor.
inline TLine EditLine(TLine line, TLineKey key) {
    line.Cursor = std::min(line.Cursor, line.Text.size());
    const bool wasSelected = std::exchange(line.Selected, false);
    switch (key) {
    case TLineKey::Left:
        line.Cursor = line.Cursor > 0 ? line.Cursor - 1 : 0;
        break;
    case TLineKey::Right:
        line.Cursor = std::min(line.Cursor + 1, line.Text.size());
        break;
    case TLineKey::Home:
        line.Cursor = 0;
        break;
    case TLineKey::End:
        line.Cursor = line.Text.size();
        break;
    case TLineKey::Backspace:
    case TLineKey::Delete:
        if (wasSelected) {
            line.Text.clear();
            line.Cursor = 0;
        } else if (key == TLineKey::Backspace && line.Cursor > 0) {
            line.Text.erase(--line.Cursor, 1);
        } else if (key == TLineKey::Delete && line.Cursor < line.Text.size()) {
            line.Text.erase(line.Cursor, 1);
        }
        break;
    }
    return line;
}

// line after typing character at the cursor, in place of the selected text; at most maxLength
// characters (0: no limit). A control character, or one code page 1252 cannot hold, changes nothing.
inline TLine TypeIntoLine(TLine line, char32_t character, std::size_t maxLength) {
    line.Cursor = std::min(line.Cursor, line.Text.size());
    if (character < U' ' || !profile::cp1252::FromUnicode(character))
        return line;
    if (std::exchange(line.Selected, false)) {
        line.Text.clear();
        line.Cursor = 0;
    }
    if (maxLength > 0 && line.Text.size() >= maxLength)
        return line;
    line.Text.insert(line.Cursor++, 1, character);
    return line;
}

} // namespace forms::tty
