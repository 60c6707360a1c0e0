/*
 * Paints the form from scratch on each call: DrawForm erases, lays the form out for the current
 * COLS and LINES, draws the frame, the visible controls in order and the hint over them, then
 * places the cursor and refreshes. When the layout does not fit, a message takes the form's place.
 * Captions and values go through TCharset::Shown first, which gives one wide character per cell;
 * widths, wrapping and accelerator positions count on that. SetUpColours has to run before the
 * drawing, since Colour only refers to pairs by number.
 */
#include "TtyDraw.h"

#include "forms/Caption.h"
#include "profile/Cp1252.h"

#include <algorithm>

namespace forms::tty {

namespace {

// Where the cursor goes once everything is drawn: the focused, enabled edit box's.
struct TCursor {
    bool Shown = false;
    int Row = 0;
    int Column = 0;
};

// Sets colour as well as returning the glyph. Default is tested first, so a button that is both
// default and cancel gets the tick in OkColour.
std::wstring Glyph(const TControlView& button, bool unicode, attr_t& colour) {
    if (button.Default) {
        colour = Colour(OkColour);
        return unicode ? L"\u2713" : L"v";
    }
    if (button.Cancel) {
        colour = Colour(CancelColour);
        return unicode ? L"\u2717" : L"x";
    }
    colour = Colour(OkColour);
    return unicode ? L"\u21BB" : L"@";
}

// The cell, within caption's text as shown, of its accelerator; -1 for none.
int AcceleratorCell(const TCaption& caption, const TCharset& charset) {
    if (caption.Accelerator < 0)
        return -1;
    // The accelerator is an index into the caption's text, and a control character before it takes
    // more than one cell, so the index is turned into a width.
    return static_cast<int>(charset.ShownWidth(caption.Text, static_cast<std::size_t>(caption.Accelerator)));
}

// formBold: the form's font is bold, as labels without a font of their own are drawn.
void DrawLabel(const TControlView& label, const TCells& cells, const TCharset& charset, bool formBold) {
    const TCaption caption = ParseCaption(label.Caption);
    const std::wstring text = charset.Shown(caption.Text);
    const bool credit = label.HasFont && label.Font.Color == ColorRed;
    const bool bold = label.HasFont ? label.Font.Bold != 0 : formBold;
    const attr_t attributes = (credit ? Colour(CreditColour) : A_NORMAL) | (bold ? A_BOLD : A_NORMAL);
    const std::vector<std::wstring> lines =
        label.WordWrap ? Wrap(text, cells.Width) : std::vector<std::wstring>{text};
    const int accelerator = AcceleratorCell(caption, charset);
    int offset = 0;
    for (int line = 0; line < static_cast<int>(lines.size()) && line < cells.Height; ++line) {
        const int width = static_cast<int>(lines[line].size());
        const int column =
            label.Centred ? cells.Column + std::max(0, (cells.Width - width) / 2) : cells.Column;
        Put(cells.Row + line, column, lines[line], attributes, accelerator - offset, cells.Width);
        // Wrap drops the blank it breaks at, hence the 1. "Save the file" at width 8 gives "Save
        // the" and "file"; an accelerator at cell 9 becomes 9 - 9 = 0, the f.
        offset += width + 1;
    }
}

void DrawEdit(const TControlView& edit, const TCells& cells, const TFocusView& focus, const TCharset& charset,
              TCursor& cursor) {
    const bool hasFocus = &edit == focus.Focused;
    const std::wstring text = charset.Shown(edit.Text);
    // The cursor counts characters; a control character takes the cells of its visible form.
    const std::size_t cursorCell = charset.ShownWidth(edit.Text, hasFocus ? focus.Cursor : 0);
    // The text scrolls so that the cursor stays in the box, from the first cell of a character.
    std::size_t start = 0;
    // Moves start on by whole characters until the cursor's cell is inside the box. With width 10
    // and plain letters, a cursor at cell 12 ends with start at 3 and shows in the box's last
    // cell, 9. The width must be at least 1, or a cursor at the end of the text would keep the
    // loop going for ever.
    for (std::size_t first = 0; cursorCell >= start + static_cast<std::size_t>(cells.Width); ++first)
        start = charset.ShownWidth(edit.Text, first + 1);
    const attr_t field = edit.Enabled ? A_UNDERLINE : (A_UNDERLINE | A_DIM);
    Put(cells.Row, cells.Column, std::wstring(cells.Width, L' '), field);
    Put(cells.Row, cells.Column, std::wstring_view(text).substr(std::min(start, text.size())),
        hasFocus && focus.Selected ? (A_REVERSE | A_UNDERLINE) : field, -1, cells.Width);
    if (hasFocus && edit.Enabled)
        cursor = {true, cells.Row, cells.Column + static_cast<int>(cursorCell - start)};
}

void DrawButton(const TControlView& button, const TCells& cells, bool hasFocus, const TCharset& charset) {
    const TCaption caption = ParseCaption(button.Caption);
    const std::wstring text = charset.Shown(caption.Text);
    attr_t glyphColour = A_NORMAL;
    const std::wstring glyph = Glyph(button, charset.Unicode(), glyphColour);
    const attr_t face = hasFocus ? A_REVERSE : (button.Default ? A_BOLD : A_NORMAL);
    Put(cells.Row, cells.Column, L"[" + std::wstring(std::max(0, cells.Width - 2), L' ') + L"]", face);
    Put(cells.Row, cells.Column + 2, glyph, face | glyphColour);
    // The caption centred between the glyph and the far edge.
    const int from = cells.Column + 3 + static_cast<int>(glyph.size());
    // The cells left for the caption, short of the closing bracket. A button 12 wide at column 0
    // has from 4 and room 7, so "OK" starts at 4 + 2 = 6.
    const int room = cells.Column + cells.Width - 1 - from;
    const int width = static_cast<int>(text.size());
    // A negative limit would mean no limit to Put, so room is held at 0 or more.
    Put(cells.Row, from + std::max(0, (room - width) / 2), text, face, AcceleratorCell(caption, charset),
        std::max(0, room));
}

void DrawCheckBox(const TControlView& checkBox, const TCells& cells, bool hasFocus, const TCharset& charset) {
    const TCaption caption = ParseCaption(checkBox.Caption);
    Put(cells.Row, cells.Column, checkBox.Checked ? L"[x]" : L"[ ]");
    Put(cells.Row, cells.Column + 4, charset.Shown(caption.Text), hasFocus ? A_REVERSE : A_NORMAL,
        AcceleratorCell(caption, charset), cells.Width - 4);
}

// The hint of control at cells, wrapped to fit inside box, below the control where it fits
// above the credit line (at creditRow), else above the control.
void DrawHint(const TControlView& control, const TCells& cells, const TCharset& charset, const TCells& box,
              int creditRow) {
    // Inside the frame, with a blank either side.
    const int wrapAt = std::max(1, box.Width - 4);
    const std::vector<std::wstring> lines = Wrap(charset.Shown(control.Hint), wrapAt);
    int width = 0;
    for (const std::wstring& line : lines)
        width = std::max(width, static_cast<int>(line.size()) + 2);
    const int height = static_cast<int>(lines.size());
    int row = cells.Row + 1;
    // Above is taken only if it stays on the screen; otherwise the hint remains below, even past
    // the credit line. For a control at row 10, 3 lines and creditRow 12, 11 + 3 > 12, so the hint
    // takes rows 7 to 9.
    if (row + height > creditRow && cells.Row - height >= 0)
        row = cells.Row - height;
    // Moves the hint left until it ends before the right frame, but not onto the left one: in a
    // box 40 wide at column 0, a hint 38 wide starts at column 1.
    const int column = std::max(box.Column + 1, std::min(cells.Column, box.Column + box.Width - 1 - width));
    for (int i = 0; i < height; ++i) {
        std::wstring line = L" " + lines[i];
        line.resize(width, L' ');
        Put(row + i, column, line, A_REVERSE);
    }
}

// In place of a box that the screen cannot hold: text, centred, wrapped to the screen.
void DrawTooSmall(const TCharset& charset, std::string_view text = TooSmallText) {
    const std::vector<std::wstring> lines = Wrap(charset.Shown(text), std::max(1, COLS));
    const int top = std::max(0, (LINES - static_cast<int>(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size(); ++i)
        Put(top + static_cast<int>(i), std::max(0, (COLS - static_cast<int>(lines[i].size())) / 2), lines[i],
            A_BOLD);
}

} // namespace

void SetUpColours() {
    if (!has_colors())
        return;
    // The -1 is the terminal's own background, which ncurses takes only once default colours have
    // been enabled.
    init_pair(CreditColour, COLOR_RED, -1);
    init_pair(OkColour, COLOR_GREEN, -1);
    init_pair(CancelColour, COLOR_RED, -1);
    // Black on yellow, as the sign is drawn everywhere: yellow alone vanishes on a light terminal.
    init_pair(WarningColour, COLOR_BLACK, COLOR_YELLOW);
}

attr_t Colour(short pair) {
    return has_colors() ? COLOR_PAIR(pair) : A_NORMAL;
}

// Fills each line with as many words as fit, breaking at blanks. width must be at least 1: at 0
// the inner loop would cut nothing off a word and never end, which is why DrawHint and
// DrawTooSmall pass at least 1.
std::vector<std::wstring> Wrap(const std::wstring& text, int width) {
    std::vector<std::wstring> lines;
    std::wstring line;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(L' ', i);
        std::wstring word = text.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
        i = end == std::wstring::npos ? text.size() : end + 1;
        // A word longer than a line starts on a fresh line and is cut into full ones; the rest
        // goes on as an ordinary word: at width 4, abcdefghij gives abcd, efgh and then ij.
        while (static_cast<int>(word.size()) > width) {
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += line.empty() ? word : L" " + word;
    }
    // Empty text still gives one empty line.
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

// accelerator is the index in text of the cell to underline, and a negative one underlines none; a
// negative limit means the whole text.
void Put(int row, int column, std::wstring_view text, attr_t attributes, int accelerator, int limit) {
    const int width =
        limit < 0 ? static_cast<int>(text.size()) : std::min<int>(limit, static_cast<int>(text.size()));
    for (int i = 0; i < width; ++i) {
        // Cells off the screen are skipped one by one, so text that starts left of column 0 still
        // shows the part that is on the screen.
        if (column + i < 0 || column + i >= COLS || row < 0 || row >= LINES)
            continue;
        const wchar_t character[2] = {text[i], L'\0'};
        // attr_set takes the colour pair as a separate argument, so it is taken out of attributes,
        // where Colour put it.
        attr_set(attributes | (i == accelerator ? A_UNDERLINE : A_NORMAL),
                 static_cast<short>(PAIR_NUMBER(attributes)), nullptr);
        mvaddwstr(row, column + i, character);
    }
    attr_set(A_NORMAL, 0, nullptr);
}

void Frame(const TCells& box, const std::wstring& caption) {
    attr_set(A_NORMAL, 0, nullptr);
    for (int row = box.Row; row < box.Row + box.Height; ++row)
        mvhline(row, box.Column, ' ', box.Width);
    mvadd_wch(box.Row, box.Column, WACS_ULCORNER);
    mvhline_set(box.Row, box.Column + 1, WACS_HLINE, box.Width - 2);
    mvadd_wch(box.Row, box.Column + box.Width - 1, WACS_URCORNER);
    mvvline_set(box.Row + 1, box.Column, WACS_VLINE, box.Height - 2);
    mvvline_set(box.Row + 1, box.Column + box.Width - 1, WACS_VLINE, box.Height - 2);
    mvadd_wch(box.Row + box.Height - 1, box.Column, WACS_LLCORNER);
    mvhline_set(box.Row + box.Height - 1, box.Column + 1, WACS_HLINE, box.Width - 2);
    mvadd_wch(box.Row + box.Height - 1, box.Column + box.Width - 1, WACS_LRCORNER);
    const std::wstring title = L" " + caption + L" ";
    Put(box.Row, box.Column + 2, title, A_BOLD, -1, box.Width - 4);
    // Placed so that one cell of the border shows before the corner. The hint is left out unless
    // at least two border cells remain between it and the title.
    const int hintColumn = box.Column + box.Width - 2 - static_cast<int>(CloseHint.size());
    if (hintColumn > box.Column + 3 + static_cast<int>(title.size()))
        Put(box.Row, hintColumn, CloseHint, A_DIM);
}

void DrawTooSmallScreen(const TCharset& charset) {
    erase();
    DrawTooSmall(charset);
    curs_set(0);
    refresh();
}

void DrawForm(const TFormDoor& form, const TFocusView& focus, const TCharset& charset) {
    erase();
    const TLayout layout(form, COLS, LINES);
    if (!layout.Fits(form)) {
        const auto [columns, rows] = TLayout::SmallestFitting(form);
        DrawTooSmall(charset, std::string(TooSmallText) + " to " + std::to_string(columns) + "x" +
                                  std::to_string(rows) + "; Escape or Ctrl+C closes");
        curs_set(0);
        refresh();
        return;
    }
    Frame(layout.Box(), charset.Shown(form.Caption()));
    TCursor cursor;
    const bool formBold = form.Font().Bold;
    for (const TControlView* control : form.Controls()) {
        if (!control->Visible)
            continue;
        const TCells cells = layout.Place(*control);
        const bool hasFocus = control == focus.Focused;
        switch (control->Kind) {
        case TalverinLabel:
            DrawLabel(*control, cells, charset, formBold);
            break;
        case TalverinEdit:
            DrawEdit(*control, cells, focus, charset, cursor);
            break;
        case TalverinBitBtn:
            DrawButton(*control, cells, hasFocus, charset);
            break;
        case TalverinCheckBox:
            DrawCheckBox(*control, cells, hasFocus, charset);
            break;
        }
    }
    if (focus.Focused && focus.ShowHint)
        DrawHint(*focus.Focused, layout.Place(*focus.Focused), charset, layout.Box(), layout.BottomRow());
    curs_set(cursor.Shown ? 1 : 0);
    // Drawing left the curses cursor after the last cell written, so it is moved back to the edit
    // box just before the refresh.
    if (cursor.Shown)
        move(cursor.Row, cursor.Column);
    refresh();
}

} // namespace forms::tty
