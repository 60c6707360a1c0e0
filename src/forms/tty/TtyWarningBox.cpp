// The warning box on the terminal: RunWarning of TtyDialog.h.
#include "TtyDialog.h"

#include "TtyDraw.h"
#include "TtyKeys.h"
#include "TtyTerminal.h"
#include "forms/WarningBox.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace forms::tty {

namespace {

// Where the box's button was drawn, for the mouse.
struct TButtonCells {
    int Row = 0;
    int Column = 0;
    int Width = 0;
};

// The box's frame, blank rows and button row around its text, and the columns beside it.
constexpr int FrameRows = 5;
constexpr int MinimumWidth = 26;

// Marks line, of at most wrapAt cells, as cut short after it.
void MarkCut(std::wstring& line, int wrapAt, const TCharset& charset) {
    line.resize(std::min<std::size_t>(line.size(), static_cast<std::size_t>(std::max(0, wrapAt - 1))));
    line += charset.Unicode() ? L"\u2026" : L"~";
}

// The lines of text, wrapped at wrapAt, that rows can hold, when they cannot hold them all: a reason
// in parentheses at its end (a failed write's "(permission denied)") kept whole on lines of its own,
// and the longest words before it, where a long path stands, cut in their middle, each cut marked,
// until the rest fits. Empty when the reason alone leaves no room for that.
std::vector<std::wstring> CutBeforeReason(const std::wstring& text, int wrapAt, int rows,
                                          const TCharset& charset) {
    const std::size_t open = text.rfind(L" (");
    if (text.empty() || text.back() != L')' || open == std::wstring::npos)
        return {};
    const std::vector<std::wstring> reason = Wrap(text.substr(open + 1), wrapAt);
    const int room = rows - static_cast<int>(reason.size());
    if (room < 1)
        return {};
    struct TWord {
        std::wstring Whole;
        std::size_t Kept; // characters of it kept, beside the mark
    };
    std::vector<TWord> words;
    const std::wstring before = text.substr(0, open);
    for (std::size_t at = 0; at <= before.size();) {
        const std::size_t end = std::min(before.find(L' ', at), before.size());
        words.push_back({before.substr(at, end - at), end - at});
        at = end + 1;
    }
    const std::wstring mark = charset.Unicode() ? L"\u2026" : L"~";
    const auto shown = [&](const TWord& word) {
        if (word.Kept == word.Whole.size())
            return word.Whole;
        const std::size_t head = word.Kept / 2;
        return word.Whole.substr(0, head) + mark + word.Whole.substr(word.Whole.size() - (word.Kept - head));
    };
    for (;;) {
        std::wstring joined;
        for (const TWord& word : words)
            joined += (joined.empty() ? L"" : L" ") + shown(word);
        std::vector<std::wstring> lines = Wrap(joined, wrapAt);
        if (static_cast<int>(lines.size()) <= room) {
            lines.insert(lines.end(), reason.begin(), reason.end());
            return lines;
        }
        // One character less of the longest word that has three or more left.
        TWord* longest = nullptr;
        for (TWord& word : words)
            if (word.Kept > 3 && (!longest || shown(word).size() > shown(*longest).size()))
                longest = &word;
        if (!longest)
            return {};
        longest->Kept -= longest->Kept == longest->Whole.size() ? 2 : 1;
    }
}

TButtonCells DrawWarning(const TFormDoor& form, const TCharset& charset) {
    erase();
    const std::wstring sign = charset.Unicode() ? L"\u26A0" : L"/!\\";
    const int besideText = static_cast<int>(sign.size()) + 7;
    const std::wstring shown = charset.Shown(form.WarningText().Caption);
    // Wrapped at half the screen's width, and wider, up to the screen's, while the box would be
    // taller than the screen; only then are lines left out.
    int wrapAt = std::max(10, COLS / 2);
    std::vector<std::wstring> lines = Wrap(shown, wrapAt);
    while (static_cast<int>(lines.size()) + FrameRows > LINES && wrapAt + besideText < COLS)
        lines = Wrap(shown, ++wrapAt);
    const int rows = LINES - FrameRows;
    if (static_cast<int>(lines.size()) > rows)
        if (std::vector<std::wstring> cut = CutBeforeReason(shown, wrapAt, rows, charset); !cut.empty())
            lines = std::move(cut);
    int textWidth = 0;
    for (const std::wstring& line : lines)
        textWidth = std::max(textWidth, static_cast<int>(line.size()));
    const int width = std::max(textWidth + besideText, MinimumWidth);
    const int shownLines = std::min(static_cast<int>(lines.size()), rows);
    if (width > COLS || shownLines < 1) {
        DrawTooSmallScreen(charset);
        return {};
    }
    // Else the last line that fits says that more follows.
    if (shownLines < static_cast<int>(lines.size()))
        MarkCut(lines[shownLines - 1], wrapAt, charset);
    const int height = shownLines + FrameRows;
    const TCells box{std::max(0, (COLS - width) / 2), std::max(0, (LINES - height) / 2), width, height};
    Frame(box, charset.Shown(form.Caption()));
    // In its colours, or bold on a terminal without colours.
    Put(box.Row + 2, box.Column + 2, sign, has_colors() ? Colour(WarningColour) : A_BOLD);
    // The text and the button in the form's font, as far as a terminal has one: bold or not.
    const attr_t font = form.Font().Bold ? A_BOLD : A_NORMAL;
    for (int i = 0; i < shownLines; ++i)
        Put(box.Row + 2 + i, box.Column + 4 + static_cast<int>(sign.size()), lines[i], font);
    const TCaption ok = ParseCaption(form.WarningButton().Caption);
    const std::wstring button = L"[    " + charset.Shown(ok.Text) + L"    ]";
    const TButtonCells cells{box.Row + height - 2, box.Column + (width - static_cast<int>(button.size())) / 2,
                             static_cast<int>(button.size())};
    Put(cells.Row, cells.Column, button, A_REVERSE | font, 5 + ok.Accelerator);
    curs_set(0);
    refresh();
    return cells;
}

bool ClickedOn(const TButtonCells& button) {
    MEVENT event{};
    return getmouse(&event) == OK && (event.bstate & (BUTTON1_RELEASED | BUTTON1_CLICKED)) &&
           event.y == button.Row && event.x >= button.Column && event.x < button.Column + button.Width;
}

// What key does to the box's form: Enter, Escape, Ctrl+C (the close box), Space on the button
// and Alt with its accelerator are the form's to decide; every other key does nothing.
void Handle(TFormDoor& form, const TKey& key, const TButtonCells& button) {
    switch (key.Kind) {
    case TKeyKind::Enter:
        form.EnterPressed();
        break;
    case TKeyKind::Escape:
        form.EscapePressed();
        break;
    case TKeyKind::Close:
        form.CloseRequested();
        break;
    case TKeyKind::Alt:
        form.AcceleratorPressed(key.Character);
        break;
    case TKeyKind::Mouse:
        if (ClickedOn(button))
            form.ButtonClicked(form.WarningButton());
        break;
    case TKeyKind::Character:
        if (key.Character == U' ')
            form.ButtonClicked(form.WarningButton());
        break;
    default:
        break;
    }
}

} // namespace

void RunWarning(TTerminal& terminal, TFormDoor& form) {
    SetUpColours();
    timeout(KeyPollMilliseconds);
    while (!form.Ended()) {
        terminal.FollowResize();
        const TButtonCells button = DrawWarning(form, terminal.Charset());
        Handle(form, ReadKey(terminal.Charset()), button);
    }
}

} // namespace forms::tty
