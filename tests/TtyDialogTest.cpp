// The setting dialog and the warning box through the terminal front-end: each case runs the
// dialog in a child on a pseudo-terminal of 80 x 24, types at it as a user would, and reads
// back what it drew and what it left in the form and the module state.
#include "DialogBehaviour.h"
#include "TestSupport.h"
#include "WarningBehaviour.h"

#include "Dllform/ModuleState.h"
#include "Dllform/PasswordForm.h"
#include "forms/Application.h"
#include "forms/DoorFrontEnd.h"
#include "forms/MessageBox.h"
#include "forms/tty/TtyLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using dialog_behaviour::TInput;
using Dllform::TBoundedString;
using Dllform::TPasswordForm;
using Dllform::TSettingView;
using namespace std::chrono_literals;

constexpr int Columns = 80;
constexpr int Rows = 24;

// The terminal a session's child runs on, and the environment it gets.
struct TTerminalSetup {
    int Columns = ::Columns;
    int Rows = ::Rows;
    const char* Term = "xterm";
    std::string Locale = "C.UTF-8";
    std::string LocPath = {}; // LOCPATH, for a locale made by the test; empty: unset
};

// What the child reports once its dialog has closed.
struct TOutcome {
    int ModalResult = -1;
    bool SaveRequested = false;
    std::string Active;
    bool HintsOn = false;
    bool HintsAgree = false;
    bool ModesRestored = false;
    std::string Edit1Text;
};

// A dialog (or a warning) running in a child process on its own pseudo-terminal.
class TTerminalSession {
public:
    // Runs show in a child whose controlling terminal is a fresh pseudo-terminal; what show writes
    // to its report descriptor comes back through Finish().
    explicit TTerminalSession(const std::function<void(int report)>& show, const TTerminalSetup& setup = {}) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            ADD_FAILURE() << "pipe";
        winsize size{static_cast<unsigned short>(setup.Rows), static_cast<unsigned short>(setup.Columns), 0,
                     0};
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            close(pipeFds[0]);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                unsetenv(name);
            setenv("TERM", setup.Term, 1);
            setenv("LC_ALL", setup.Locale.c_str(), 1);
            if (setup.LocPath.empty())
                unsetenv("LOCPATH");
            else
                setenv("LOCPATH", setup.LocPath.c_str(), 1);
            const forms::TFrontEndSeam seam{{.ModuleDirectory = TALVERIN_MODULE_DIR}};
            show(pipeFds[1]);
            _exit(0);
        }
        close(pipeFds[1]);
        report_ = pipeFds[0];
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~TTerminalSession() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        close(report_);
    }

    // Reads what the child draws for a while.
    void Pump(std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            pollfd wait{master_, POLLIN, 0};
            poll(&wait, 1, 10);
            char chunk[4096];
            for (ssize_t got; (got = read(master_, chunk, sizeof chunk)) > 0;)
                screen_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // Waits until text has been drawn, or ten seconds have passed.
    bool WaitFor(const std::string& text) {
        for (int i = 0; i < 1000 && screen_.find(text) == std::string::npos; ++i)
            Pump(10ms);
        return screen_.find(text) != std::string::npos;
    }
    void Send(const std::string& bytes, std::chrono::milliseconds settle = 60ms) {
        [[maybe_unused]] const ssize_t written = write(master_, bytes.data(), bytes.size());
        Pump(settle);
    }
    bool Exited() {
        if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_)
            exited_ = true;
        return exited_;
    }
    // Waits for the child and returns what it reported; a child still running after five seconds
    // is killed, and what it reported so far comes back.
    std::string Finish() {
        for (int i = 0; i < 500 && !Exited(); ++i)
            Pump(10ms);
        if (!Exited()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            exited_ = true;
        }
        std::string text;
        char chunk[4096];
        for (ssize_t got; (got = read(report_, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(got));
        return text;
    }
    const std::string& Screen() const { return screen_; }
    std::size_t Mark() const { return screen_.size(); }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    int report_ = -1;
    int status_ = 0;
    bool exited_ = false;
    std::string screen_;
};

// What a terminal of columns x rows shows after the bytes that curses sent it: enough of a VT100
// and xterm to follow curses (cursor moves, erasing, repeats, the line-drawing set, bold). Each
// cell holds one character, as UTF-8; the corners of a frame come out as '+', its lines as '-' and
// '|', whether curses drew them from the line-drawing set or in UTF-8.
class TScreenModel {
public:
    TScreenModel(int columns, int rows)
        : columns_(columns), rows_(rows), cells_(rows, std::vector<std::string>(columns, " ")),
          bold_(rows, std::vector<bool>(columns, false)), colours_(rows, std::vector<TColours>(columns)) {}

    // The colours a cell was drawn with, as the terminal's palette numbers them (-1: its default).
    struct TColours {
        int Foreground = -1;
        int Background = -1;
        bool Reverse = false;
    };

    void Feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1B) {
                i = Escape(bytes, i + 1);
            } else if (byte == '\r') {
                column_ = 0, ++i;
            } else if (byte == '\n') {
                row_ = std::min(row_ + 1, rows_ - 1), ++i;
            } else if (byte == '\b') {
                column_ = std::max(0, column_ - 1), ++i;
            } else if (byte == 0x0E || byte == 0x0F || byte < 0x20) {
                ++i;
            } else {
                const std::size_t length = byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
                Put(bytes.substr(i, length));
                i += length;
            }
        }
    }
    std::string Row(int row) const {
        std::string text;
        for (const std::string& cell : cells_[row])
            text += cell;
        return text;
    }
    const std::string& Cell(int row, int column) const { return cells_[row][column]; }
    const TColours& Colours(int row, int column) const { return colours_[row][column]; }
    bool BoldAt(int row, int column) const { return bold_[row][column]; }
    // Where the terminal's cursor was left.
    int CursorRow() const { return row_; }
    int CursorColumn() const { return column_; }
    std::string All() const {
        std::string text;
        for (int row = 0; row < rows_; ++row)
            text += Row(row) + "\n";
        return text;
    }
    // Whether the cells of row from column on, as many as text has bytes (ASCII), all read bold.
    bool Bold(int row, int column, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i)
            if (!bold_[row][column + i])
                return false;
        return count > 0;
    }

private:
    void Put(const std::string& character) {
        std::string shown = character;
        if (lineDrawing_ && character.size() == 1) {
            const char c = character[0];
            shown = std::string(1, std::strchr("lkmjtuvwn", c) ? '+' : c == 'q' ? '-' : c == 'x' ? '|' : c);
        }
        // The same lines as curses draws them in UTF-8.
        if (shown == "\u2500")
            shown = "-";
        else if (shown == "\u2502")
            shown = "|";
        else if (shown == "\u250C" || shown == "\u2510" || shown == "\u2514" || shown == "\u2518")
            shown = "+";
        last_ = shown;
        if (column_ >= columns_)
            return;
        cells_[row_][column_] = shown;
        bold_[row_][column_] = bold_on_;
        colours_[row_][column_] = colours_on_;
        ++column_;
    }
    std::size_t Escape(const std::string& bytes, std::size_t i) {
        if (i >= bytes.size())
            return i;
        if (bytes[i] == '(' && i + 1 < bytes.size()) {
            lineDrawing_ = bytes[i + 1] == '0';
            return i + 2;
        }
        if (bytes[i] != '[')
            return i + 1; // ESC = and the like
        std::string parameters;
        ++i;
        while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';' ||
                                    bytes[i] == '?' || bytes[i] == '>' || bytes[i] == '$' || bytes[i] == '<'))
            parameters += bytes[i++];
        if (i >= bytes.size())
            return i;
        const char final = bytes[i++];
        std::vector<int> numbers;
        const bool private_ = !parameters.empty() && parameters[0] == '?';
        std::istringstream stream(private_ ? parameters.substr(1) : parameters);
        for (std::string part; std::getline(stream, part, ';');)
            numbers.push_back(part.empty() || !std::isdigit(static_cast<unsigned char>(part[0]))
                                  ? 0
                                  : std::atoi(part.c_str()));
        const auto number = [&](std::size_t index, int fallback) {
            return index < numbers.size() && numbers[index] > 0 ? numbers[index] : fallback;
        };
        switch (final) {
        case 'H':
        case 'f':
            row_ = std::min(rows_ - 1, number(0, 1) - 1);
            column_ = std::min(columns_ - 1, number(1, 1) - 1);
            break;
        case 'G':
            column_ = std::min(columns_ - 1, number(0, 1) - 1);
            break;
        case 'd':
            row_ = std::min(rows_ - 1, number(0, 1) - 1);
            break;
        case 'A':
            row_ = std::max(0, row_ - number(0, 1));
            break;
        case 'B':
            row_ = std::min(rows_ - 1, row_ + number(0, 1));
            break;
        case 'C':
            column_ = std::min(columns_ - 1, column_ + number(0, 1));
            break;
        case 'D':
            column_ = std::max(0, column_ - number(0, 1));
            break;
        case 'b':
            for (int n = number(0, 1); n > 0; --n)
                Put(last_);
            break;
        case 'X':
            for (int n = 0; n < number(0, 1) && column_ + n < columns_; ++n)
                cells_[row_][column_ + n] = " ";
            break;
        case 'K':
            for (int c = numbers.empty() || numbers[0] == 0 ? column_ : 0; c < columns_; ++c)
                if (numbers.empty() || numbers[0] != 1 || c <= column_)
                    cells_[row_][c] = " ";
            break;
        case 'J':
            for (int r = 0; r < rows_; ++r)
                for (int c = 0; c < columns_; ++c)
                    if (numbers.empty() || numbers[0] == 0 ? (r > row_ || (r == row_ && c >= column_))
                                                           : numbers[0] == 2)
                        cells_[r][c] = " ";
            break;
        case 'm':
            if (numbers.empty())
                bold_on_ = false, colours_on_ = {};
            for (const int n : numbers) {
                bold_on_ = n == 1 ? true : (n == 0 || n == 22) ? false : bold_on_;
                if (n == 0)
                    colours_on_ = {};
                else if (n == 7 || n == 27)
                    colours_on_.Reverse = n == 7;
                else if (n >= 30 && n <= 37)
                    colours_on_.Foreground = n - 30;
                else if (n >= 90 && n <= 97)
                    colours_on_.Foreground = n - 90 + 8;
                else if (n == 39)
                    colours_on_.Foreground = -1;
                else if (n >= 40 && n <= 47)
                    colours_on_.Background = n - 40;
                else if (n >= 100 && n <= 107)
                    colours_on_.Background = n - 100 + 8;
                else if (n == 49)
                    colours_on_.Background = -1;
            }
            break;
        case 'h':
        case 'l':
            // Into and out of the alternate screen: each starts blank here.
            if (private_ && number(0, 0) == 1049)
                for (auto& row : cells_)
                    std::fill(row.begin(), row.end(), " ");
            break;
        default:
            break;
        }
        return i;
    }

    int columns_;
    int rows_;
    int row_ = 0;
    int column_ = 0;
    bool lineDrawing_ = false;
    bool bold_on_ = false;
    std::string last_ = " ";
    std::vector<std::vector<std::string>> cells_;
    std::vector<std::vector<bool>> bold_;
    std::vector<std::vector<TColours>> colours_;
    TColours colours_on_;
};

// The contrast (1 to 21, as WCAG measures it) between the glyph of a cell and the cell behind it on
// a terminal with xterm's palette whose default text and background are light or dark: bold text in
// one of the eight colours is drawn in its bright form, as xterm does by default.
double Contrast(const TScreenModel& screen, int row, int column, bool lightBackground) {
    static const int Palette[16][3] = {{0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                       {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                       {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                       {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    const TScreenModel::TColours& colours = screen.Colours(row, column);
    const int defaultText = lightBackground ? 0 : 7;
    const int defaultBackground = lightBackground ? 15 : 0;
    int text = colours.Foreground < 0 ? defaultText : colours.Foreground;
    if (screen.BoldAt(row, column) && colours.Foreground >= 0 && text < 8)
        text += 8;
    int background = colours.Background < 0 ? defaultBackground : colours.Background;
    if (colours.Reverse)
        std::swap(text, background);
    const auto luminance = [](const int* rgb) {
        double sum = 0;
        const double weights[3] = {0.2126, 0.7152, 0.0722};
        for (int i = 0; i < 3; ++i) {
            const double c = rgb[i] / 255.0;
            sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const double a = luminance(Palette[text]);
    const double b = luminance(Palette[background]);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The child's side: a dialog with label and value, reported line by line once it has closed.
void ShowDialogOf(TSettingView view, const std::string& label, const std::string& value, int report) {
    Dllform::SavedSetting = TBoundedString(dialog_behaviour::Saved);
    Dllform::SaveRequested = false;
    termios before{};
    tcgetattr(STDIN_FILENO, &before);
    TPasswordForm form(&forms::Application);
    form.Configure(view, TBoundedString(label), TBoundedString(value));
    const int result = form.ShowModal();
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    bool agree = true;
    for (const forms::TControl* control :
         {static_cast<forms::TControl*>(&form.BitBtn1), static_cast<forms::TControl*>(&form.BitBtn2),
          static_cast<forms::TControl*>(&form.BitBtn3), static_cast<forms::TControl*>(&form.CheckBox1)})
        agree = agree && control->ShowHint == form.Edit1.ShowHint;
    dprintf(report, "%d\n%d\n%s\n%d\n%d\n%d\n%s\n", result, Dllform::SaveRequested ? 1 : 0,
            form.ActiveControl ? form.ActiveControl->Name.c_str() : "", form.Edit1.ShowHint ? 1 : 0,
            agree ? 1 : 0, SameModes(before, after) ? 1 : 0, form.Edit1.Text.c_str());
}

// The dialog of the table.
void ShowDialog(TSettingView view, int report) {
    ShowDialogOf(view, dialog_behaviour::Label, dialog_behaviour::Value, report);
}

TOutcome ParseOutcome(const std::string& text) {
    std::istringstream lines(text);
    TOutcome outcome;
    std::string line;
    const auto next = [&] {
        std::getline(lines, line);
        return line;
    };
    outcome.ModalResult = std::atoi(next().c_str());
    outcome.SaveRequested = next() == "1";
    outcome.Active = next();
    outcome.HintsOn = next() == "1";
    outcome.HintsAgree = next() == "1";
    outcome.ModesRestored = next() == "1";
    outcome.Edit1Text = next();
    return outcome;
}

// The cells of form's control named name, as the front-end lays it out from the form's description.
forms::tty::TCells CellsOf(forms::TForm& form, std::string_view name) {
    const forms::TFormDescription description(form);
    const forms::TFormDoor door(description.Form());
    for (const forms::TControlView* control : door.Controls())
        if (std::string_view(control->Name) == name)
            return forms::tty::TLayout(door, Columns, Rows).Place(*control);
    ADD_FAILURE() << "no control " << name;
    return {};
}

// The cell to click on a control of the table's dialog, as the front-end lays it out.
std::string ClickOn(const char* name, TSettingView view) {
    TPasswordForm form(nullptr);
    form.Configure(view, TBoundedString(dialog_behaviour::Label), TBoundedString(dialog_behaviour::Value));
    for (const forms::TControl* control : form.Controls()) {
        if (control->Name != name)
            continue;
        const forms::tty::TCells cells = CellsOf(form, name);
        // xterm's mouse report (SGR form): button; column; row, from 1; M pressed, m released.
        const std::string where =
            ";" + std::to_string(cells.Column + 2) + ";" + std::to_string(cells.Row + 1);
        const auto at = [&](int, char action) { return "\033[<0" + where + action; };
        return at(0, 'M') + at(0, 'm');
    }
    ADD_FAILURE() << "no control " << name;
    return {};
}

std::string KeysFor(const dialog_behaviour::TStep& step, TSettingView view) {
    switch (step.Input) {
    case TInput::Enter:
        return "\r";
    case TInput::Escape:
        return "\033";
    case TInput::Tab:
        return "\t";
    case TInput::Space:
        return " ";
    case TInput::End:
        return "\033OF";
    case TInput::AltO:
        return "\033o";
    case TInput::AltC:
        return "\033c";
    case TInput::AltR:
        return "\033r";
    case TInput::AltLabel:
        return "\033d";
    case TInput::CloseBox:
        return "\003";
    case TInput::ClickOk:
        return ClickOn("BitBtn1", view);
    case TInput::ClickCancel:
        return ClickOn("BitBtn2", view);
    case TInput::ClickReset:
        return ClickOn("BitBtn3", view);
    case TInput::ClickShowHelp:
        return ClickOn("CheckBox1", view);
    case TInput::Type:
        return step.Text;
    }
    return {};
}

const char* const Hints[] = {"Change/View current setting.", "Save setting and exit.",
                             "Cancel any changes (if made) and do NOT save setting and exit.",
                             "Resets setting to last saved setting.", "Turn Help on and off."};

class TtyBehaviourTest : public ::testing::TestWithParam<int> {};

TEST_P(TtyBehaviourTest, AnswersAsTheTableSays) {
    const dialog_behaviour::TRow& expected = dialog_behaviour::Rows()[GetParam()];
    SCOPED_TRACE(expected.Name);
    TTerminalSession session([&](int report) { ShowDialog(expected.View, report); });
    ASSERT_TRUE(session.WaitFor("by Merrowick")) << session.Screen();

    for (const dialog_behaviour::TStep& step : expected.Steps)
        // A lone Escape counts once the terminal has been quiet for a while after it.
        session.Send(KeysFor(step, expected.View), step.Input == TInput::Escape ? 400ms : 80ms);
    // A dialog that should close gets time to, even on a busy machine; one that should stay open
    // is given a moment to show that it does not.
    session.Pump(300ms);
    for (int i = 0; expected.Closed && i < 300 && !session.Exited(); ++i)
        session.Pump(10ms);
    const bool closedBySteps = session.Exited();
    if (!closedBySteps && expected.HintsOn) {
        // Resting on a control shows its hint when the tooltips are on, and none otherwise.
        const std::size_t mark = session.Mark();
        session.Pump(1200ms);
        const std::string drawn = session.Screen().substr(mark);
        bool anyHint = false;
        for (const char* hint : Hints)
            anyHint = anyHint || drawn.find(hint) != std::string::npos;
        EXPECT_EQ(anyHint, *expected.HintsOn);
    }
    if (!closedBySteps)
        session.Send("\003");
    const TOutcome outcome = ParseOutcome(session.Finish());

    EXPECT_EQ(closedBySteps, expected.Closed);
    EXPECT_EQ(outcome.SaveRequested, expected.SaveRequested);
    EXPECT_EQ(outcome.Edit1Text, expected.Edit1Text);
    EXPECT_TRUE(outcome.ModesRestored);
    if (!expected.Closed && expected.Focus) {
        EXPECT_EQ(outcome.Active, expected.Focus);
    }
    if (expected.HintsOn) {
        EXPECT_TRUE(outcome.HintsAgree);
        EXPECT_EQ(outcome.HintsOn, *expected.HintsOn);
    }
}

std::string RowName(const ::testing::TestParamInfo<int>& info) {
    return dialog_behaviour::RowName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Table, TtyBehaviourTest,
                         ::testing::Range(0, static_cast<int>(dialog_behaviour::Rows().size())), RowName);

TEST(TtyDialog, DrawsTheFormsTexts) {
    for (const TSettingView view : {TSettingView::Modify, TSettingView::View}) {
        TTerminalSession session([&](int report) { ShowDialog(view, report); });
        ASSERT_TRUE(session.WaitFor("by Merrowick"));
        session.Pump(200ms);
        const std::string& screen = session.Screen();
        EXPECT_NE(screen.find(view == TSettingView::Modify ? "Modify Setting" : "View Setting"),
                  std::string::npos);
        // The accelerator's letter is drawn on its own, underlined.
        EXPECT_NE(screen.find("ial(Home): Phone"), std::string::npos);
        EXPECT_NE(screen.find("555-0142"), std::string::npos);
        EXPECT_NE(screen.find("\u2713"), std::string::npos);
        EXPECT_NE(screen.find("Show Help"), std::string::npos);
        EXPECT_NE(screen.find("Ctrl+C"), std::string::npos);
        EXPECT_EQ(screen.find("ancel") == std::string::npos, view == TSettingView::View);
        EXPECT_EQ(screen.find("eset") == std::string::npos, view == TSettingView::View);
        session.Send("\003");
        EXPECT_EQ(ParseOutcome(session.Finish()).ModalResult, forms::mrCancel);
    }
}

// The child's side: the warning box with text.
void ShowWarningOf(const std::string& text, int report) {
    forms::ShowWarning(text);
    dprintf(report, "shown\n");
}

TEST(TtyDialog, DrawsAndReadsThroughTheLocalesCharacterSet) {
    const testing_support::TLatin1Locale& latin1 = testing_support::TLatin1Locale::Get();
    ASSERT_TRUE(latin1.Made()) << "localedef could not make " << testing_support::TLatin1Locale::Name
                               << " (the locales package brings its sources)";
    const std::string text = "M\xFCnchen \xE9t\xE9 \x80 caf\xE9";
    const struct {
        const char* Name;
        TTerminalSetup Setup;
        std::string Shown; // each character in one cell: itself, or '?' where the set lacks it
        std::string Typed; // replaces the selected value; then Enter
        std::string Kept;
    } cases[] = {
        // ASCII alone: no byte beyond it is drawn, and none typed is taken (curses' own decoding
        // would wait for ever on the first, losing every key after it).
        {"C", {.Locale = "C"}, "M?nchen ?t? ? caf?", "\xFC\xC3\xBCZ", "Z"},
        // UTF-8: a byte that starts no character is refused, and the key after it still counts.
        {"UTF-8", {}, "M\u00FCnchen \u00E9t\u00E9 \u20AC caf\u00E9", "\xFCZ\xC3\xA9", "Z\xE9"},
        // Latin-1: the letters show as its bytes, the euro sign as '?'; a C1 control is refused.
        {"Latin-1",
         {.Locale = testing_support::TLatin1Locale::Name, .LocPath = latin1.Directory()},
         "M\xFCnchen \xE9t\xE9 ? caf\xE9",
         "\xFC\x80\xA4Z",
         "\xFC\xA4Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTerminalSession session(
            [&](int report) { ShowDialogOf(TSettingView::Modify, text + ": Port", text, report); }, c.Setup);
        ASSERT_TRUE(session.WaitFor("by Merrowick")) << session.Screen();
        session.Pump(200ms);
        const std::string& screen = session.Screen();
        const std::size_t label = screen.find(c.Shown + ": Port");
        EXPECT_NE(label, std::string::npos) << screen;
        // The value, in the edit box, the same way.
        EXPECT_NE(screen.find(c.Shown, label + c.Shown.size()), std::string::npos) << screen;
        // No UTF-8 reaches a terminal that does not read it.
        EXPECT_EQ(session.Screen().find("\xC3") == std::string::npos, c.Setup.Locale != "C.UTF-8");
        if (c.Setup.Locale == "C") {
            for (const char byte : session.Screen())
                EXPECT_LT(static_cast<unsigned char>(byte), 0x80) << session.Screen();
        }
        session.Send(c.Typed);
        session.Send("\r");
        const TOutcome outcome = ParseOutcome(session.Finish());
        EXPECT_TRUE(outcome.SaveRequested);
        EXPECT_EQ(outcome.Edit1Text, c.Kept);

        TTerminalSession warning([&](int report) { ShowWarningOf(text + " (cannot be saved)", report); },
                                 c.Setup);
        ASSERT_TRUE(warning.WaitFor("Warning"));
        EXPECT_TRUE(warning.WaitFor(c.Shown + " (cannot be saved)")) << warning.Screen();
        warning.Send("\r");
        EXPECT_EQ(warning.Finish(), "shown\n");
    }
}

// The row of screen that holds text, or -1.
int RowWith(const TScreenModel& screen, int rows, const std::string& text) {
    for (int row = 0; row < rows; ++row)
        if (screen.Row(row).find(text) != std::string::npos)
            return row;
    return -1;
}

// Whether every word of text is on screen.
bool ShowsEveryWord(const TScreenModel& screen, const std::string& text) {
    std::istringstream words(text);
    const std::string all = screen.All();
    for (std::string word; words >> word;)
        if (all.find(word) == std::string::npos)
            return false;
    return true;
}

TEST(TtyDialog, AWarningOnASmallTerminalKeepsItsButtonAndFrame) {
    // Wrapped at half the width, 20 columns, it would take nine lines, more than the screen holds.
    const std::string text =
        "Modem(Home): Port could not be saved in C:\\CLIENT\\CIS.INI (the file "
        "/tmp/prefix/cis.ini is read-only to this user, and so is the folder that holds it)";
    const struct {
        TTerminalSetup Setup;
        bool Whole; // every word shown; else cut, the last line marked
    } cases[] = {{{.Columns = 40, .Rows = 12}, true}, {{.Columns = 40, .Rows = 8}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Setup.Rows);
        TTerminalSession session([&](int report) { ShowWarningOf(text, report); }, c.Setup);
        ASSERT_TRUE(session.WaitFor("Warning"));
        session.Pump(200ms);
        TScreenModel screen(c.Setup.Columns, c.Setup.Rows);
        screen.Feed(session.Screen());
        const int button = RowWith(screen, c.Setup.Rows, "[    OK    ]");
        ASSERT_GE(button, 0) << screen.All();
        ASSERT_LT(button + 1, c.Setup.Rows) << screen.All();
        // The bottom edge of the frame is below the button.
        EXPECT_NE(screen.Row(button + 1).find("+-"), std::string::npos) << screen.All();
        EXPECT_EQ(ShowsEveryWord(screen, text), c.Whole) << screen.All();
        EXPECT_EQ(screen.All().find("\u2026") != std::string::npos, !c.Whole) << screen.All();
        // The text is bold, as the box's font is.
        const int first = RowWith(screen, c.Setup.Rows, "Modem(Home)");
        ASSERT_GE(first, 0) << screen.All();
        EXPECT_TRUE(screen.Bold(first, static_cast<int>(screen.Row(first).find("Modem(Home)")), 11));
        session.Send("\r");
        EXPECT_EQ(session.Finish(), "shown\n");
    }
}

TEST(TtyDialog, HintsFitOnASmallTerminalAndLeaveTheCreditLine) {
    const TTerminalSetup setup{.Columns = 40, .Rows = 12};
    // Show Help on from the check box, then back to Cancel, whose hint is the longest.
    const struct {
        const char* Keys;
        const char* Hint;
    } cases[] = {{"\t\t\t\t \033[Z\033[Z", "Cancel any changes (if made) and do NOT save setting and exit."},
                 {"\t\t\t\t ", "Turn Help on and off."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hint);
        TTerminalSession session([](int report) { ShowDialog(TSettingView::Modify, report); }, setup);
        ASSERT_TRUE(session.WaitFor("by Merrowick"));
        session.Send(c.Keys);
        session.Pump(1200ms);
        TScreenModel screen(setup.Columns, setup.Rows);
        screen.Feed(session.Screen());
        EXPECT_TRUE(ShowsEveryWord(screen, c.Hint)) << screen.All();
        // The frame's right edge stands on every row inside it, and the credit line is whole.
        const int top = RowWith(screen, setup.Rows, "Modify Setting");
        ASSERT_GE(top, 0) << screen.All();
        const std::size_t right = screen.Row(top).rfind('+');
        for (int row = top + 1; row < top + 11 && row < setup.Rows; ++row)
            EXPECT_EQ(screen.Cell(row, static_cast<int>(right)), "|") << screen.All();
        const int credit = RowWith(screen, setup.Rows, "by Merrowick");
        EXPECT_GE(credit, 0) << screen.All();
        // Labels are bold, as the form's font is.
        const int label = RowWith(screen, setup.Rows, "ial(Home): Phone");
        ASSERT_GE(label, 0);
        EXPECT_TRUE(screen.Bold(label, static_cast<int>(screen.Row(label).find("ial(Home)")), 9));
        session.Send("\003");
        EXPECT_EQ(ParseOutcome(session.Finish()).ModalResult, forms::mrCancel);
    }
}

TEST(TtyDialog, ATerminalTooSmallForTheBoxSaysSo) {
    const TTerminalSetup setup{.Columns = 12, .Rows = 4};
    TTerminalSession dialog([](int report) { ShowDialog(TSettingView::Modify, report); }, setup);
    ASSERT_TRUE(dialog.WaitFor("terminal"));
    dialog.Pump(200ms);
    TScreenModel screen(setup.Columns, setup.Rows);
    screen.Feed(dialog.Screen());
    EXPECT_TRUE(ShowsEveryWord(screen, "enlarge the terminal")) << screen.All();
    EXPECT_EQ(screen.All().find('|'), std::string::npos) << screen.All();
    // The keys still work: Ctrl+C closes it.
    dialog.Send("\003");
    EXPECT_EQ(ParseOutcome(dialog.Finish()).ModalResult, forms::mrCancel);

    TTerminalSession warning(
        [](int report) { ShowWarningOf("Modem(Home): Port could not be saved", report); }, setup);
    ASSERT_TRUE(warning.WaitFor("terminal"));
    warning.Pump(200ms);
    TScreenModel warningScreen(setup.Columns, setup.Rows);
    warningScreen.Feed(warning.Screen());
    EXPECT_TRUE(ShowsEveryWord(warningScreen, "enlarge the terminal")) << warningScreen.All();
    warning.Send("\r");
    EXPECT_EQ(warning.Finish(), "shown\n");
}

// Below the size that holds the box, the notice names that size and the keys that leave, and no
// other key acts on the dialog the user cannot see: typed text and Enter save nothing.
TEST(TtyDialog, BelowTheSizeThatFitsOnlyTheClosingKeysAct) {
    const TTerminalSetup small{.Columns = 30, .Rows = 10};
    TTerminalSession blind([](int report) { ShowDialog(TSettingView::Modify, report); }, small);
    ASSERT_TRUE(blind.WaitFor("closes"));
    blind.Pump(200ms);
    TScreenModel screen(small.Columns, small.Rows);
    screen.Feed(blind.Screen());
    std::string all = screen.All();
    std::replace(all.begin(), all.end(), '\n', ' ');
    std::smatch size;
    ASSERT_TRUE(std::regex_search(all, size, std::regex("to +([0-9]+)x([0-9]+);"))) << all;
    EXPECT_TRUE(ShowsEveryWord(screen, "Escape or Ctrl+C closes")) << all;
    blind.Send("typed blind");
    blind.Send("\r", 300ms);
    EXPECT_FALSE(blind.Exited()) << "Enter pressed OK on a dialog that was not drawn";
    blind.Send("\033", 400ms);
    const TOutcome cancelled = ParseOutcome(blind.Finish());
    EXPECT_EQ(cancelled.ModalResult, forms::mrIgnore); // Cancel's, pressed by Escape
    EXPECT_FALSE(cancelled.SaveRequested);
    EXPECT_EQ(cancelled.Edit1Text, dialog_behaviour::Value);

    // The size named is the one that holds the box: at it the dialog is drawn, one column less not.
    const int columns = std::stoi(size[1]);
    const int rows = std::stoi(size[2]);
    TTerminalSession fits([](int report) { ShowDialog(TSettingView::Modify, report); },
                          {.Columns = columns, .Rows = rows});
    EXPECT_TRUE(fits.WaitFor("by Merrowick")) << fits.Screen();
    EXPECT_EQ(fits.Screen().find("enlarge"), std::string::npos);
    fits.Send("\003");
    fits.Finish();
    TTerminalSession narrower([](int report) { ShowDialog(TSettingView::Modify, report); },
                              {.Columns = columns - 1, .Rows = rows});
    EXPECT_TRUE(narrower.WaitFor("enlarge")) << narrower.Screen();
    narrower.Send("\003");
    narrower.Finish();
}

// The child's side of a job-control shell: the dialog runs as a job in a process group of its own
// in the terminal's foreground, as a shell starts it. When the job stops, the shell says so with
// the terminal's modes as it finds them, reads a line as a shell would ("fg"), and continues it.
void ShowDialogAsAJob(int report) {
    signal(SIGTTOU, SIG_IGN);
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        while (tcgetpgrp(STDIN_FILENO) != getpgrp())
            usleep(1000);
        signal(SIGTTOU, SIG_DFL);
        ShowDialog(TSettingView::Modify, report);
        _exit(0);
    }
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
        tcsetpgrp(STDIN_FILENO, getpgrp());
        termios modes{};
        tcgetattr(STDIN_FILENO, &modes);
        const bool cooked = (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
        std::printf("\r\n[stopped, %s]\r\n", cooked ? "cooked" : "raw");
        std::fflush(stdout);
        char line[64];
        if (!std::fgets(line, sizeof line, stdin))
            break;
        tcsetpgrp(STDIN_FILENO, job);
        kill(-job, SIGCONT);
    }
    _exit(0);
}

// Ctrl+Z stops the dialog as a job, with the terminal given back as it was; what the user then types
// to the shell never reaches the value, and once continued the dialog is drawn again and works on.
TEST(TtyDialog, CtrlZStopsTheDialogAndItComesBack) {
    TTerminalSession session(ShowDialogAsAJob);
    ASSERT_TRUE(session.WaitFor("by Merrowick")) << session.Screen();
    session.Send("\x1a");
    ASSERT_TRUE(session.WaitFor("[stopped, cooked]")) << session.Screen();
    const std::size_t mark = session.Mark();
    session.Send("fg\r");
    for (int i = 0; i < 500 && session.Screen().find("Merrowick", mark) == std::string::npos; ++i)
        session.Pump(10ms);
    EXPECT_NE(session.Screen().find("Merrowick", mark), std::string::npos) << "not drawn again";
    session.Send("\r");
    const TOutcome outcome = ParseOutcome(session.Finish());
    EXPECT_TRUE(outcome.SaveRequested);
    EXPECT_EQ(outcome.Edit1Text, dialog_behaviour::Value);
    EXPECT_TRUE(outcome.ModesRestored);
}

// A host that ignores SIGTSTP keeps its process from being stopped: Ctrl+Z rings the bell and
// types nothing.
TEST(TtyDialog, CtrlZWhereTheHostIgnoresStopsRingsTheBell) {
    TTerminalSession session([](int report) {
        signal(SIGTSTP, SIG_IGN);
        ShowDialog(TSettingView::Modify, report);
    });
    ASSERT_TRUE(session.WaitFor("by Merrowick")) << session.Screen();
    const std::size_t mark = session.Mark();
    session.Send("\x1a", 200ms);
    EXPECT_NE(session.Screen().find('\a', mark), std::string::npos);
    session.Send("\r");
    const TOutcome outcome = ParseOutcome(session.Finish());
    EXPECT_TRUE(outcome.SaveRequested);
    EXPECT_EQ(outcome.Edit1Text, dialog_behaviour::Value);
}

TEST(TtyDialog, ATerminalWithoutAnAlternateScreenIsLeftBlank) {
    const TTerminalSetup setup{.Term = "vt100"};
    TTerminalSession session([](int report) { ShowDialog(TSettingView::Modify, report); }, setup);
    ASSERT_TRUE(session.WaitFor("by Merrowick"));
    session.Pump(200ms);
    session.Send("\003");
    EXPECT_EQ(ParseOutcome(session.Finish()).ModalResult, forms::mrCancel);
    session.Pump(100ms);
    TScreenModel screen(setup.Columns, setup.Rows);
    screen.Feed(session.Screen());
    EXPECT_EQ(screen.All().find_first_not_of(" \n"), std::string::npos) << screen.All();
}

TEST(TtyDialog, LoneEscapeIsNotAnAccelerator) {
    // Escape then r after a pause: Cancel, and the r is never Alt+R.
    TTerminalSession pause([](int report) { ShowDialog(TSettingView::Modify, report); });
    ASSERT_TRUE(pause.WaitFor("by Merrowick"));
    pause.Send("\033", 400ms);
    pause.Send("r");
    const TOutcome cancelled = ParseOutcome(pause.Finish());
    EXPECT_EQ(cancelled.ModalResult, 5);
    EXPECT_EQ(cancelled.Edit1Text, dialog_behaviour::Value);

    // Escape and r together: Alt+R, Reset, and the dialog stays.
    TTerminalSession together([](int report) { ShowDialog(TSettingView::Modify, report); });
    ASSERT_TRUE(together.WaitFor("by Merrowick"));
    together.Send("\033r", 300ms);
    EXPECT_FALSE(together.Exited());
    together.Send("\003");
    EXPECT_EQ(ParseOutcome(together.Finish()).Edit1Text, dialog_behaviour::Saved);
}

// Keys that the terminal's description does not know type nothing: each control sequence is
// consumed whole and rings the bell, and the usual spellings of Home, End and Delete count as those
// keys whatever TERM says (tmux and screen send Home as 1~ under xterm-256color; vt100 knows no
// F-keys, PageUp or Ctrl+arrows).
TEST(TtyDialog, ControlSequencesTheTerminalDescriptionLacksTypeNothing) {
    const std::string junk = "\033[15~"   // F5
                             "\033[5~"    // PageUp
                             "\033[6~"    // PageDown
                             "\033[2~"    // Insert
                             "\033[24~"   // F12
                             "\033[1;5A"  // Ctrl+Up
                             "\033OP"     // F1
                             "\033[200~"; // the start of a bracketed paste
    for (const char* term : {"xterm-256color", "vt100", "screen", "xterm"}) {
        SCOPED_TRACE(term);
        TTerminalSetup setup;
        setup.Term = term;
        TTerminalSession session([](int report) { ShowDialog(TSettingView::Modify, report); }, setup);
        ASSERT_TRUE(session.WaitFor("by Merrowick")) << session.Screen();
        const std::size_t mark = session.Mark();
        session.Send("\033[4~"); // End, as tmux spells it
        session.Send("X");
        session.Send("\033[1~"); // Home, as tmux spells it
        session.Send("Y");
        session.Send("\033[F");  // End, as xterm spells it
        session.Send("\033[D");  // Left
        session.Send("\033[3~"); // Delete: the X goes
        session.Send("\033[H");  // Home, as xterm spells it
        session.Send("\033[3~"); // Delete: the Y goes
        session.Send(junk, 200ms);
        EXPECT_NE(session.Screen().find('\a', mark), std::string::npos) << "no bell for a key of no use";
        session.Send("\r");
        const TOutcome outcome = ParseOutcome(session.Finish());
        EXPECT_TRUE(outcome.SaveRequested);
        EXPECT_EQ(outcome.Edit1Text, dialog_behaviour::Value);
    }
}

// The keys of a row of the warning box's table; a click goes where screen shows the button.
std::string WarningKeysFor(warning_behaviour::TInput input, const TScreenModel& screen) {
    using warning_behaviour::TInput;
    switch (input) {
    case TInput::Enter:
        return "\r";
    case TInput::Escape:
        return "\033";
    case TInput::Space:
        return " ";
    case TInput::AltO:
        return "\033o";
    case TInput::AltM:
        return "\033m";
    case TInput::CloseBox:
        return "\003";
    case TInput::ClickOk: {
        const int row = RowWith(screen, Rows, "OK    ]");
        if (row < 0) {
            ADD_FAILURE() << "no button drawn";
            return {};
        }
        const auto column = static_cast<int>(screen.Row(row).find("OK    ]"));
        // xterm's mouse report (SGR form): button; column; row, from 1; M pressed, m released.
        const std::string where = ";" + std::to_string(column + 1) + ";" + std::to_string(row + 1);
        return "\033[<0" + where + "M" + "\033[<0" + where + "m";
    }
    case TInput::TypeX:
        return "x";
    case TInput::Tab:
        return "\t";
    }
    return {};
}

class TtyWarningTest : public ::testing::TestWithParam<int> {};

TEST_P(TtyWarningTest, AnswersAsTheTableSays) {
    const warning_behaviour::TRow& expected = warning_behaviour::Rows()[GetParam()];
    SCOPED_TRACE(expected.Name);
    TTerminalSession session([](int report) {
        forms::ShowWarning(warning_behaviour::Text);
        dprintf(report, "dismissed\n");
    });
    ASSERT_TRUE(session.WaitFor("Warning"));
    session.Pump(200ms);
    TScreenModel screen(Columns, Rows);
    screen.Feed(session.Screen());
    session.Send(WarningKeysFor(expected.Input, screen),
                 expected.Input == warning_behaviour::TInput::Escape ? 400ms : 80ms);
    session.Pump(300ms);
    for (int i = 0; expected.Dismissed && i < 300 && !session.Exited(); ++i)
        session.Pump(10ms);
    const bool dismissed = session.Exited();
    if (!dismissed)
        session.Send("\003");
    EXPECT_EQ(session.Finish(), "dismissed\n");
    EXPECT_EQ(dismissed, expected.Dismissed);
}

INSTANTIATE_TEST_SUITE_P(Table, TtyWarningTest,
                         ::testing::Range(0, static_cast<int>(warning_behaviour::Rows().size())),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return warning_behaviour::RowName(row.param);
                         });

TEST(TtyDialog, WarningBox) {
    const std::string text =
        "Modem(Home): Port could not be saved in /tmp/client/CIS.INI (permission denied)";
    for (const char* key : {"\r", "\033", " ", "\033o", "\003"}) {
        SCOPED_TRACE(std::string("key ") + (key[0] == '\033' ? "Esc" : "") + (key + (key[0] == '\033')));
        TTerminalSession session([&](int report) {
            termios before{};
            tcgetattr(STDIN_FILENO, &before);
            forms::ShowWarning(text);
            termios after{};
            tcgetattr(STDIN_FILENO, &after);
            dprintf(report, "%d\n", SameModes(before, after) ? 1 : 0);
        });
        ASSERT_TRUE(session.WaitFor("Warning"));
        session.Pump(200ms);
        // Wrapped at half the terminal's width, 40 columns.
        EXPECT_NE(session.Screen().find("Modem(Home): Port could not be saved in"), std::string::npos);
        EXPECT_EQ(session.Screen().find("Modem(Home): Port could not be saved in /tmp"), std::string::npos);
        EXPECT_NE(session.Screen().find("\u26A0"), std::string::npos);
        session.Send(key, std::strcmp(key, "\033") == 0 ? 400ms : 80ms);
        EXPECT_EQ(session.Finish(), "1\n");
    }
}

// The warning sign is drawn in colours that read on a light terminal as on a dark one, in UTF-8 and
// in ASCII alike.
TEST(TtyDialog, WarningSignReadsOnLightAndDarkBackgrounds) {
    for (const auto& [locale, sign] :
         {std::pair<std::string, std::string>{"C.UTF-8", "\u26A0"}, {"C", "/!\\"}}) {
        SCOPED_TRACE(locale);
        TTerminalSetup setup;
        setup.Locale = locale;
        TTerminalSession session(
            [](int report) { ShowWarningOf("Modem(Home): Port Does not Exist", report); }, setup);
        ASSERT_TRUE(session.WaitFor("Warning"));
        session.Pump(200ms);
        TScreenModel screen(Columns, Rows);
        screen.Feed(session.Screen());
        const int row = RowWith(screen, Rows, sign);
        ASSERT_GE(row, 0) << screen.All();
        // The column of the sign's first cell: a UTF-8 sign is one cell of several bytes.
        int column = 0;
        while (column < Columns &&
               screen.Cell(row, column) != sign.substr(0, screen.Cell(row, column).size()))
            ++column;
        ASSERT_LT(column, Columns);
        for (const bool light : {false, true})
            EXPECT_GE(Contrast(screen, row, column, light), 4.5)
                << (light ? "on a light terminal" : "on a dark one");
        session.Send("\r");
        EXPECT_EQ(session.Finish(), "shown\n");
    }
}

// Control characters of a section or value show in the library's visible form, in the dialog and
// in the warning alike, each spelled out in its own cells: the edit box's cursor stands after the
// whole text.
TEST(TtyDialog, ControlCharactersShowInTheirVisibleForm) {
    const std::string value = "a\x1B[7mb\x07"
                              "c\td";
    const std::string visible = "a^[[7mb^Gc^Id";
    TTerminalSession session([&](int report) {
        ShowDialogOf(TSettingView::Modify,
                     "S\x07"
                     "ec: Key",
                     value, report);
    });
    ASSERT_TRUE(session.WaitFor("by Merrowick")) << session.Screen();
    session.Send("\033OF", 200ms); // End
    TScreenModel screen(Columns, Rows);
    screen.Feed(session.Screen());
    EXPECT_GE(RowWith(screen, Rows, "S^Gec: Key"), 0) << screen.All();
    const int row = RowWith(screen, Rows, visible);
    ASSERT_GE(row, 0) << screen.All();
    EXPECT_EQ(screen.CursorRow(), row);
    EXPECT_EQ(screen.CursorColumn(), static_cast<int>(screen.Row(row).find(visible) + visible.size()));
    session.Send("Z\r");
    EXPECT_EQ(ParseOutcome(session.Finish()).Edit1Text, value + "Z");

    // A click on a cell puts the cursor before the character drawn there.
    TTerminalSession click(
        [&](int report) { ShowDialogOf(TSettingView::Modify, "S: Key", "\t\tab", report); });
    ASSERT_TRUE(click.WaitFor("by Merrowick")) << click.Screen();
    TPasswordForm form(nullptr);
    form.Configure(TSettingView::Modify, TBoundedString("S: Key"), TBoundedString("\t\tab"));
    const forms::tty::TCells edit = CellsOf(form, "Edit1");
    // The a of "^I^Iab", in xterm's mouse report (SGR form): button; column; row, from 1.
    const std::string where = ";" + std::to_string(edit.Column + 5) + ";" + std::to_string(edit.Row + 1);
    click.Send("\033[<0" + where + "M" + "\033[<0" + where + "m");
    click.Send("X\r");
    EXPECT_EQ(ParseOutcome(click.Finish()).Edit1Text, "\t\tXab");

    // A text wider than the box, counted in those cells, scrolls to keep the cursor inside it.
    const std::string tabs(61, '\t');
    TTerminalSession scrolled(
        [&](int report) { ShowDialogOf(TSettingView::Modify, "S: Key", tabs, report); });
    ASSERT_TRUE(scrolled.WaitFor("by Merrowick")) << scrolled.Screen();
    scrolled.Send("\033OF", 200ms); // End
    TScreenModel wide(Columns, Rows);
    wide.Feed(scrolled.Screen());
    EXPECT_EQ(wide.CursorRow(), edit.Row);
    EXPECT_LT(wide.CursorColumn(), edit.Column + edit.Width) << wide.All();
    ASSERT_GE(wide.CursorColumn(), edit.Column + 2) << wide.All();
    // The text ends just before the cursor, with a whole ^I.
    EXPECT_EQ(wide.Cell(edit.Row, wide.CursorColumn() - 2) + wide.Cell(edit.Row, wide.CursorColumn() - 1) +
                  wide.Cell(edit.Row, wide.CursorColumn()),
              "^I ")
        << wide.All();
    scrolled.Send("\003");
    scrolled.Finish();

    TTerminalSession warning([&](int report) {
        ShowWarningOf("Key\x1B"
                      "Bell\x07"
                      "Tab\t could not",
                      report);
    });
    ASSERT_TRUE(warning.WaitFor("Warning"));
    EXPECT_TRUE(warning.WaitFor("Key^[Bell^GTab^I could not")) << warning.Screen();
    warning.Send("\r");
    EXPECT_EQ(warning.Finish(), "shown\n");
}

// A failed write's warning cut to fit a small terminal leaves out part of the long path, never the
// reason after it, nor the setting before it.
TEST(TtyDialog, ACutWarningKeepsItsReason) {
    const std::string text = "Modem(Home): Port could not be saved in "
                             "/home/someone/.wine/drive_c/Program Files/Client/Settings/CIS.INI "
                             "(permission denied)";
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        const TTerminalSetup setup{.Columns = 30, .Rows = 10, .Locale = locale};
        TTerminalSession session([&](int report) { ShowWarningOf(text, report); }, setup);
        ASSERT_TRUE(session.WaitFor("Warning"));
        session.Pump(200ms);
        TScreenModel screen(setup.Columns, setup.Rows);
        screen.Feed(session.Screen());
        EXPECT_TRUE(ShowsEveryWord(screen, "Modem(Home): Port could not be saved in")) << screen.All();
        EXPECT_GE(RowWith(screen, setup.Rows, "(permission denied)"), 0) << screen.All();
        // The path keeps its ends, the file's name among them, and says where it was cut.
        EXPECT_GE(RowWith(screen, setup.Rows, "/CIS.INI"), 0) << screen.All();
        EXPECT_GE(RowWith(screen, setup.Rows, "/home/"), 0) << screen.All();
        EXPECT_GE(RowWith(screen, setup.Rows, std::string(locale) == "C" ? "~" : "\u2026"), 0)
            << screen.All();
        EXPECT_GE(RowWith(screen, setup.Rows, "[    OK    ]"), 0) << screen.All();
        session.Send("\r");
        EXPECT_EQ(session.Finish(), "shown\n");
    }
}

} // namespace

namespace {

TEST(TtyDialog, ErrorInAnEventMethodPutsTheTerminalBack) {
    TTerminalSession session([](int report) {
        termios before{};
        tcgetattr(STDIN_FILENO, &before);
        TPasswordForm form(&forms::Application);
        form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
        form.BitBtn3.OnClick = [] { throw std::runtime_error("reset failed"); };
        std::string caught;
        try {
            form.ShowModal();
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
        termios after{};
        tcgetattr(STDIN_FILENO, &after);
        dprintf(report, "%s\n%d\n", caught.c_str(), SameModes(before, after) ? 1 : 0);
    });
    ASSERT_TRUE(session.WaitFor("by Merrowick"));
    session.Send("\033r");
    EXPECT_EQ(session.Finish(), "reset failed\n1\n");
}

TEST(TtyDialog, BeepRingsTheTerminalBell) {
    TTerminalSession session([](int) { forms::MessageBeep(0); });
    session.Finish();
    session.Pump(100ms);
    EXPECT_NE(session.Screen().find('\a'), std::string::npos);
}

// The terminal puts its screen back once the warning box is gone, and the text with it: the text is
// written to standard error too, after the box, so that it stays in the scrollback.
TEST(TtyDialog, AWarningStaysInTheScrollbackAfterOk) {
    const std::string text =
        "Modem(Home): Port could not be saved in C:\\CLIENT\\CIS.INI (No space left on device)";
    TTerminalSession session([&](int report) { ShowWarningOf(text, report); });
    ASSERT_TRUE(session.WaitFor("Warning")) << session.Screen();
    session.Pump(200ms);
    const std::size_t mark = session.Mark();
    session.Send("\r", 300ms);
    EXPECT_EQ(session.Finish(), "shown\n");
    // After the box, once the screen is the user's again: the text, whole, on a line of its own.
    const std::string after = session.Screen().substr(mark);
    const std::size_t restored = after.rfind("\033[?1049l");
    ASSERT_NE(restored, std::string::npos) << after;
    EXPECT_NE(after.find(text + "\r\n", restored), std::string::npos) << after;
}

} // namespace
