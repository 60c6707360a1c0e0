#include "TtyDialog.h"

#include "TtyLayout.h"
#include "TtyTerminal.h"
#include "forms/Cp1252.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <curses.h>

namespace forms::tty {

namespace {

using TClock = std::chrono::steady_clock;

// A control's tooltip waits for this much rest on it.
constexpr auto HintPause = std::chrono::milliseconds(800);
// How long curses waits for more keys; a lone Escape counts once this much has passed after it.
constexpr int KeyPollMilliseconds = 100;
constexpr int CtrlC = 3;
constexpr int Escape = 27;

constexpr short CreditColour = 1;
constexpr short OkColour = 2;
constexpr short CancelColour = 3;
constexpr short WarningColour = 4;

// A caption as shown: "&" marks the next character as the accelerator, "&&" shows one "&".
struct TCaption {
    std::wstring Text;
    int Accelerator = -1;
    wchar_t Key = 0; // the accelerator, lower case
};

TCaption ParseCaption(std::string_view caption) {
    TCaption result;
    const std::u32string text = cp1252::Decode(caption);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != U'&' && result.Accelerator < 0) {
                result.Accelerator = static_cast<int>(result.Text.size());
                result.Key = static_cast<wchar_t>(text[i] >= U'A' && text[i] <= U'Z' ? text[i] - U'A' + U'a'
                                                                                     : text[i]);
            }
        }
        result.Text.push_back(static_cast<wchar_t>(text[i]));
    }
    return result;
}

std::wstring Wide(std::string_view text) {
    const std::u32string unicode = cp1252::Decode(text);
    return std::wstring(unicode.begin(), unicode.end());
}

// Breaks text into lines of at most width characters at blanks, or anywhere in a longer word.
std::vector<std::wstring> Wrap(const std::wstring& text, int width) {
    std::vector<std::wstring> lines;
    std::wstring line;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(L' ', i);
        std::wstring word = text.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
        i = end == std::wstring::npos ? text.size() : end + 1;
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
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

void Put(int row, int column, const std::wstring& text, attr_t attributes = A_NORMAL, int accelerator = -1,
         int limit = -1) {
    const int width =
        limit < 0 ? static_cast<int>(text.size()) : std::min<int>(limit, static_cast<int>(text.size()));
    for (int i = 0; i < width; ++i) {
        if (column + i < 0 || column + i >= COLS || row < 0 || row >= LINES)
            continue;
        const wchar_t character[2] = {text[i], L'\0'};
        attr_set(attributes | (i == accelerator ? A_UNDERLINE : A_NORMAL),
                 static_cast<short>(PAIR_NUMBER(attributes)), nullptr);
        mvaddwstr(row, column + i, character);
    }
    attr_set(A_NORMAL, 0, nullptr);
}

void Frame(const TCells& box, const std::wstring& caption, const std::wstring& closeHint) {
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
    const int hintColumn = box.Column + box.Width - 2 - static_cast<int>(closeHint.size());
    if (hintColumn > box.Column + 3 + static_cast<int>(title.size()))
        Put(box.Row, hintColumn, closeHint, A_DIM);
}

attr_t Colour(short pair) {
    return has_colors() ? COLOR_PAIR(pair) : A_NORMAL;
}

void SetUpColours() {
    if (!has_colors())
        return;
    init_pair(CreditColour, COLOR_RED, -1);
    init_pair(OkColour, COLOR_GREEN, -1);
    init_pair(CancelColour, COLOR_RED, -1);
    init_pair(WarningColour, COLOR_YELLOW, -1);
}

// The key read, with Alt+letter folded in: Escape and a letter within the pause count as Alt.
struct TKey {
    int Code = ERR; // ERR: nothing within the pause
    bool Function = false;
    bool Alt = false;
    wint_t Character = 0;
};

TKey ReadKey() {
    TKey key;
    wint_t character = 0;
    const int result = get_wch(&character);
    if (result == ERR)
        return key;
    key.Code = result;
    key.Function = result == KEY_CODE_YES;
    key.Character = character;
    if (!key.Function && character == Escape) {
        wint_t next = 0;
        const int after = get_wch(&next);
        if (after == OK && next != Escape) {
            key.Alt = true;
            key.Character = next;
        } else if (after == KEY_CODE_YES) {
            unget_wch(static_cast<wchar_t>(next));
        }
    }
    return key;
}

bool IsEnter(const TKey& key) {
    return (key.Function && key.Character == KEY_ENTER) ||
           (!key.Function && !key.Alt && (key.Character == L'\r' || key.Character == L'\n'));
}

bool IsLoneEscape(const TKey& key) {
    return !key.Function && !key.Alt && key.Character == Escape;
}

wchar_t LowerAscii(wint_t c) {
    return static_cast<wchar_t>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
}

class TFormLoop {
public:
    TFormLoop(TTerminal& terminal, TForm& form) : terminal_(terminal), form_(form) {
        for (TControl* control : form.Controls())
            if (control->TabOrder >= 0)
                tabOrder_.push_back(control);
        std::stable_sort(tabOrder_.begin(), tabOrder_.end(),
                         [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
    }

    void Run() {
        SetUpColours();
        MoveFocus(+1, nullptr);
        while (form_.ModalResult == mrNone) {
            terminal_.FollowResize();
            Draw();
            const TKey key = ReadKey();
            if (key.Code == ERR)
                continue;
            restSince_ = TClock::now();
            Handle(key);
        }
    }

private:
    static bool Focusable(const TControl* control) { return control->Visible && control->Enabled; }

    // Moves the focus step controls on in tab order from from (null: from the start).
    void MoveFocus(int step, TControl* from) {
        const int count = static_cast<int>(tabOrder_.size());
        if (count == 0)
            return;
        int index = step > 0 ? -1 : 0;
        for (int i = 0; i < count; ++i)
            if (tabOrder_[i] == from)
                index = i;
        for (int tried = 0; tried < count; ++tried) {
            index = ((index + step) % count + count) % count;
            if (Focusable(tabOrder_[index])) {
                Focus(tabOrder_[index]);
                return;
            }
        }
    }

    void Focus(TControl* control) {
        form_.ActiveControl = control;
        restSince_ = TClock::now();
        if (control->Kind == TControlKind::Edit) {
            const auto& edit = static_cast<TEdit&>(*control);
            cursor_ = Wide(edit.Text).size();
            selected_ = edit.AutoSelect;
        }
    }

    TControl* Focused() const {
        TControl* active = form_.ActiveControl;
        return active && Focusable(active) ? active : nullptr;
    }

    TBitBtn* FindButton(bool TBitBtn::*role) {
        for (TControl* control : form_.Controls())
            if (control->Kind == TControlKind::BitBtn && Focusable(control) &&
                static_cast<TBitBtn&>(*control).*role)
                return static_cast<TBitBtn*>(control);
        return nullptr;
    }

    void Press(TBitBtn& button) { form_.ButtonClicked(button); }

    void Toggle(TCheckBox& checkBox) {
        checkBox.Checked = !checkBox.Checked;
        form_.CheckBoxClicked(checkBox);
    }

    void Handle(const TKey& key) {
        TControl* focused = Focused();
        if (!key.Function && !key.Alt && key.Character == CtrlC) {
            form_.CloseRequested();
            return;
        }
        if (key.Function && key.Character == KEY_MOUSE) {
            Click();
            return;
        }
        if (key.Alt) {
            Accelerator(LowerAscii(key.Character));
            return;
        }
        if (IsLoneEscape(key)) {
            if (TBitBtn* cancel = FindButton(&TBitBtn::Cancel))
                Press(*cancel);
            return;
        }
        if (IsEnter(key)) {
            if (focused && focused->Kind == TControlKind::BitBtn)
                Press(static_cast<TBitBtn&>(*focused));
            else if (TBitBtn* ok = FindButton(&TBitBtn::Default))
                Press(*ok);
            return;
        }
        if ((!key.Function && key.Character == L'\t') || (key.Function && key.Character == KEY_BTAB)) {
            MoveFocus(key.Function ? -1 : +1, focused);
            return;
        }
        if (focused && focused->Kind == TControlKind::Edit) {
            Edit(static_cast<TEdit&>(*focused), key);
            return;
        }
        if (key.Function && (key.Character == KEY_LEFT || key.Character == KEY_UP)) {
            MoveFocus(-1, focused);
            return;
        }
        if (key.Function && (key.Character == KEY_RIGHT || key.Character == KEY_DOWN)) {
            MoveFocus(+1, focused);
            return;
        }
        if (!key.Function && key.Character == L' ' && focused) {
            if (focused->Kind == TControlKind::BitBtn)
                Press(static_cast<TBitBtn&>(*focused));
            else if (focused->Kind == TControlKind::CheckBox)
                Toggle(static_cast<TCheckBox&>(*focused));
        }
    }

    void Accelerator(wchar_t letter) {
        for (TControl* control : form_.Controls()) {
            if (!control->Visible || !control->Enabled)
                continue;
            switch (control->Kind) {
            case TControlKind::BitBtn:
                if (ParseCaption(static_cast<TBitBtn&>(*control).Caption).Key == letter) {
                    Focus(control);
                    Press(static_cast<TBitBtn&>(*control));
                    return;
                }
                break;
            case TControlKind::CheckBox:
                if (ParseCaption(static_cast<TCheckBox&>(*control).Caption).Key == letter) {
                    Focus(control);
                    Toggle(static_cast<TCheckBox&>(*control));
                    return;
                }
                break;
            case TControlKind::Label: {
                const auto& label = static_cast<TLabel&>(*control);
                if (label.FocusControl && Focusable(label.FocusControl) &&
                    ParseCaption(label.Caption).Key == letter) {
                    Focus(label.FocusControl);
                    return;
                }
                break;
            }
            case TControlKind::Edit:
                break;
            }
        }
    }

    void Edit(TEdit& edit, const TKey& key) {
        std::wstring text = Wide(edit.Text);
        cursor_ = std::min(cursor_, text.size());
        const auto clearSelection = [&] {
            if (selected_) {
                text.clear();
                cursor_ = 0;
                selected_ = false;
            }
        };
        if (key.Function) {
            switch (key.Character) {
            case KEY_LEFT:
                selected_ = false;
                cursor_ = cursor_ > 0 ? cursor_ - 1 : 0;
                return;
            case KEY_RIGHT:
                selected_ = false;
                cursor_ = std::min(cursor_ + 1, text.size());
                return;
            case KEY_HOME:
                selected_ = false;
                cursor_ = 0;
                return;
            case KEY_END:
                selected_ = false;
                cursor_ = text.size();
                return;
            case KEY_BACKSPACE:
                break;
            case KEY_DC:
                if (selected_)
                    clearSelection();
                else if (cursor_ < text.size())
                    text.erase(cursor_, 1);
                Store(edit, text);
                return;
            case KEY_UP:
                MoveFocus(-1, &edit);
                return;
            case KEY_DOWN:
                MoveFocus(+1, &edit);
                return;
            default:
                return;
            }
        }
        if ((key.Function && key.Character == KEY_BACKSPACE) || key.Character == 127 || key.Character == 8) {
            if (selected_)
                clearSelection();
            else if (cursor_ > 0)
                text.erase(--cursor_, 1);
            Store(edit, text);
            return;
        }
        if (key.Character < L' ' || !cp1252::FromUnicode(static_cast<char32_t>(key.Character)))
            return; // a control key, or a character that code page 1252 cannot hold
        clearSelection();
        if (edit.MaxLength > 0 && text.size() >= edit.MaxLength)
            return;
        text.insert(cursor_++, 1, static_cast<wchar_t>(key.Character));
        Store(edit, text);
    }

    static void Store(TEdit& edit, const std::wstring& text) {
        if (const std::optional<std::string> bytes = cp1252::Encode(std::u32string(text.begin(), text.end())))
            edit.Text = *bytes;
    }

    void Click() {
        MEVENT event{};
        if (getmouse(&event) != OK || !(event.bstate & (BUTTON1_RELEASED | BUTTON1_CLICKED)))
            return;
        const TLayout layout(form_, COLS, LINES);
        for (TControl* control : form_.Controls()) {
            const TCells cells = layout.Place(*control);
            if (!control->Visible || event.y < cells.Row || event.y >= cells.Row + cells.Height ||
                event.x < cells.Column || event.x >= cells.Column + cells.Width)
                continue;
            if (!control->Enabled)
                return;
            switch (control->Kind) {
            case TControlKind::BitBtn:
                Focus(control);
                Press(static_cast<TBitBtn&>(*control));
                return;
            case TControlKind::CheckBox:
                Focus(control);
                Toggle(static_cast<TCheckBox&>(*control));
                return;
            case TControlKind::Edit:
                Focus(control);
                selected_ = false;
                cursor_ = std::min<std::size_t>(event.x - cells.Column,
                                                Wide(static_cast<TEdit&>(*control).Text).size());
                return;
            case TControlKind::Label:
                break;
            }
        }
    }

    std::wstring Glyph(const TBitBtn& button, attr_t& colour) const {
        const bool unicode = terminal_.Unicode();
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

    void Draw() {
        erase();
        const TLayout layout(form_, COLS, LINES);
        Frame(layout.Box(), Wide(form_.Caption), L"Ctrl+C: close");
        TControl* focused = Focused();
        bool showCursor = false;
        int cursorRow = 0;
        int cursorColumn = 0;
        for (TControl* control : form_.Controls()) {
            if (!control->Visible)
                continue;
            const TCells cells = layout.Place(*control);
            const bool hasFocus = control == focused;
            switch (control->Kind) {
            case TControlKind::Label: {
                const auto& label = static_cast<TLabel&>(*control);
                const TCaption caption = ParseCaption(label.Caption);
                const bool credit = label.Font && label.Font->Color == ColorRed;
                const attr_t attributes = credit ? (Colour(CreditColour) | A_BOLD) : A_NORMAL;
                std::vector<std::wstring> lines = label.WordWrap ? Wrap(caption.Text, cells.Width)
                                                                 : std::vector<std::wstring>{caption.Text};
                int offset = 0;
                for (int line = 0; line < static_cast<int>(lines.size()) && line < cells.Height; ++line) {
                    const int width = static_cast<int>(lines[line].size());
                    const int column = label.Alignment == TAlignment::Center
                                           ? cells.Column + std::max(0, (cells.Width - width) / 2)
                                           : cells.Column;
                    Put(cells.Row + line, column, lines[line], attributes, caption.Accelerator - offset,
                        cells.Width);
                    offset += width + 1;
                }
                break;
            }
            case TControlKind::Edit: {
                const auto& edit = static_cast<TEdit&>(*control);
                const std::wstring text = Wide(edit.Text);
                const std::size_t start = cursor_ >= static_cast<std::size_t>(cells.Width) && hasFocus
                                              ? cursor_ - cells.Width + 1
                                              : 0;
                const attr_t field = edit.Enabled ? A_UNDERLINE : (A_UNDERLINE | A_DIM);
                Put(cells.Row, cells.Column, std::wstring(cells.Width, L' '), field);
                Put(cells.Row, cells.Column, text.substr(std::min(start, text.size())),
                    hasFocus && selected_ ? (A_REVERSE | A_UNDERLINE) : field, -1, cells.Width);
                if (hasFocus && edit.Enabled) {
                    showCursor = true;
                    cursorRow = cells.Row;
                    cursorColumn =
                        cells.Column + static_cast<int>(std::min(cursor_ - start, text.size() - start));
                }
                break;
            }
            case TControlKind::BitBtn: {
                const auto& button = static_cast<TBitBtn&>(*control);
                const TCaption caption = ParseCaption(button.Caption);
                attr_t glyphColour = A_NORMAL;
                const std::wstring glyph = Glyph(button, glyphColour);
                const attr_t face = hasFocus ? A_REVERSE : (button.Default ? A_BOLD : A_NORMAL);
                Put(cells.Row, cells.Column, L"[" + std::wstring(std::max(0, cells.Width - 2), L' ') + L"]",
                    face);
                Put(cells.Row, cells.Column + 2, glyph, face | glyphColour);
                // The caption centred between the glyph and the far edge.
                const int from = cells.Column + 3 + static_cast<int>(glyph.size());
                const int room = cells.Column + cells.Width - 1 - from;
                const int width = static_cast<int>(caption.Text.size());
                Put(cells.Row, from + std::max(0, (room - width) / 2), caption.Text, face,
                    caption.Accelerator, std::max(0, room));
                break;
            }
            case TControlKind::CheckBox: {
                const auto& checkBox = static_cast<TCheckBox&>(*control);
                const TCaption caption = ParseCaption(checkBox.Caption);
                Put(cells.Row, cells.Column, checkBox.Checked ? L"[x]" : L"[ ]");
                Put(cells.Row, cells.Column + 4, caption.Text, hasFocus ? A_REVERSE : A_NORMAL,
                    caption.Accelerator, cells.Width - 4);
                break;
            }
            }
        }
        // The focused control's own hint, once the user has rested on it; never a label's.
        if (focused && focused->ShowHint && !focused->Hint.empty() &&
            TClock::now() - restSince_ >= HintPause) {
            const TCells cells = layout.Place(*focused);
            const std::wstring hint = L" " + Wide(focused->Hint) + L" ";
            Put(cells.Row + 1, std::min(cells.Column, std::max(0, COLS - static_cast<int>(hint.size()))),
                hint, A_REVERSE);
        }
        curs_set(showCursor ? 1 : 0);
        if (showCursor)
            move(cursorRow, cursorColumn);
        refresh();
    }

    TTerminal& terminal_;
    TForm& form_;
    std::vector<TControl*> tabOrder_;
    std::size_t cursor_ = 0;
    bool selected_ = false;
    TClock::time_point restSince_ = TClock::now();
};

} // namespace

void RunForm(TTerminal& terminal, TForm& form) {
    timeout(KeyPollMilliseconds);
    TFormLoop(terminal, form).Run();
}

void RunWarning(TTerminal& terminal, std::string_view text) {
    SetUpColours();
    timeout(KeyPollMilliseconds);
    const TCaption ok = ParseCaption("&OK");
    for (;;) {
        terminal.FollowResize();
        erase();
        const std::wstring sign = terminal.Unicode() ? L"\u26A0" : L"/!\\";
        const int wrapAt = std::max(10, COLS / 2);
        const std::vector<std::wstring> lines = Wrap(Wide(text), wrapAt);
        int textWidth = 0;
        for (const std::wstring& line : lines)
            textWidth = std::max(textWidth, static_cast<int>(line.size()));
        const int width = std::max(textWidth + static_cast<int>(sign.size()) + 7, 26);
        const int height = static_cast<int>(lines.size()) + 5;
        const TCells box{std::max(0, (COLS - width) / 2), std::max(0, (LINES - height) / 2), width, height};
        Frame(box, L"Warning", L"Ctrl+C: close");
        Put(box.Row + 2, box.Column + 2, sign, Colour(WarningColour) | A_BOLD);
        for (std::size_t i = 0; i < lines.size(); ++i)
            Put(box.Row + 2 + static_cast<int>(i), box.Column + 4 + static_cast<int>(sign.size()), lines[i]);
        const std::wstring button = L"[    " + ok.Text + L"    ]";
        const int buttonColumn = box.Column + (width - static_cast<int>(button.size())) / 2;
        const int buttonRow = box.Row + height - 2;
        Put(buttonRow, buttonColumn, button, A_REVERSE, 5 + ok.Accelerator);
        curs_set(0);
        refresh();

        const TKey key = ReadKey();
        if (key.Code == ERR)
            continue;
        if (key.Function && key.Character == KEY_MOUSE) {
            MEVENT event{};
            if (getmouse(&event) == OK && (event.bstate & (BUTTON1_RELEASED | BUTTON1_CLICKED)) &&
                event.y == buttonRow && event.x >= buttonColumn &&
                event.x < buttonColumn + static_cast<int>(button.size()))
                return;
            continue;
        }
        if (IsEnter(key) || IsLoneEscape(key) || (key.Alt && LowerAscii(key.Character) == ok.Key) ||
            (!key.Function && !key.Alt && (key.Character == L' ' || key.Character == CtrlC)))
            return;
    }
}

} // namespace forms::tty
