// The setting dialog and the warning box through the Win32 front-end, on a display: the behaviour
// table driven by a scripted user inside the dialog's own modal loop (keys and clicks through
// SendInput, the close box through the system menu's Close), the window's size, fonts and colours,
// the edit box's limits, the owner window, and screenshots. Without a display, the dialog counts
// as closed by its close box.
#include "DialogBehaviour.h"
#include "WarningBehaviour.h"

#include "Dllform/ModuleState.h"
#include "Dllform/PasswordForm.h"
#include "Dllform/Resources.h"
#include "forms/Application.h"
#include "forms/MessageBox.h"
#include "forms/WarningBox.h"
#include "forms/win/WinDialog.h"
#include "forms/win/WinPictures.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#undef WriteProfileString
#undef ReplaceFile

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using dialog_behaviour::TInput;
using Dllform::TBoundedString;
using Dllform::TPasswordForm;
using Dllform::TSettingView;

namespace {

// How long a script may wait for its window before it gives up: a bound, so that a dialog that
// never comes or never closes fails the test instead of hanging it.
constexpr DWORD ScriptBound = 20000;
// Milliseconds between two steps of a script; each step's input is handled before the next
// step's timer comes, since a timer comes only when no input is waiting.
constexpr UINT StepInterval = 20;

// Reads text as code page 1252, where one byte gives one UTF-16 unit, so a buffer as long as the
// input is large enough: "a\x80" becomes two units, 'a' and U+20AC. The tests use it to turn the
// forms' byte strings into what the windows should show.
std::wstring Wide(std::string_view text) {
    std::wstring wide(text.size(), L'\0');
    const int count = MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                          static_cast<int>(wide.size()));
    // MultiByteToWideChar returns 0 for a length of 0, so empty text comes back as an empty
    // string, and so does text that could not be converted.
    wide.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return wide;
}

// For failure messages: each UTF-16 unit from 0x80 up becomes a '?', so a face name with other
// letters still prints, and a surrogate pair prints as two question marks.
std::string Narrow(std::wstring_view text) {
    std::string narrow;
    for (const wchar_t c : text)
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

std::wstring TextOf(HWND window) {
    // The length may be larger than what is then copied, so the buffer takes length plus one for
    // the terminator and is cut to the count GetWindowTextW returns. "COM2" gives length 4, a
    // buffer of 5 and a final size of 4.
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

std::wstring ClassOf(HWND window) {
    // Class names have at most 256 characters; the zeroed array makes the result an empty string
    // when the call fails, which equals no class name searched for here.
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// Carries a search into MatchWindow and its result back, through the single parameter
// EnumThreadWindows passes on. Found stays null unless a window matches.
struct TWindowSearch {
    const wchar_t* ClassName;
    HWND Owner; // null: a visible top-level window of the class; else one that owner owns
    HWND Found;
};

// Tests one top-level window and returns FALSE at the first match, which ends the enumeration.
// With an owner given, visibility is not asked for: a tooltip is hidden until its pause is over,
// yet its tools must be readable before that. The class comparison is case-sensitive.
BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<TWindowSearch*>(parameter);
    const bool wanted =
        search.Owner ? GetWindow(window, GW_OWNER) == search.Owner : IsWindowVisible(window) != 0;
    if (wanted && ClassOf(window) == search.ClassName) {
        search.Found = window;
        return FALSE;
    }
    return TRUE;
}

// The thread's window of class className: visible when owner is null, else owned by owner.
HWND FindOwnWindow(const wchar_t* className, HWND owner = nullptr) {
    TWindowSearch search{className, owner, nullptr};
    // Enumerates this thread's top-level windows, so a dialog of another process on the same
    // display is not taken for the one under test. The return value is ignored because it is FALSE
    // both on failure and when MatchWindow stopped early; Found tells the two apart from an
    // ordinary miss.
    EnumThreadWindows(GetCurrentThreadId(), MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// Handed to TScript as its finder and asked again on each tick, so null simply means that the
// dialog is not up yet or has gone.
HWND FindDialog() {
    return FindOwnWindow(forms::win::DialogClassName);
}

// The same for the warning box, which is found by its class name as text; if the class is renamed,
// the scripts would wait out their bound and fail.
HWND FindWarningBox() {
    return FindOwnWindow(L"TalverinWarning");
}

// The child of dialog that draws control of form.
HWND ControlWindow(HWND dialog, const forms::TForm& form, const forms::TControl& control) {
    // Relies on the dialog numbering its children in the order of form.Controls(): the control at
    // index 2 has the id FirstControlId + 2. Controls are compared by address, so control must be
    // a member of this very form; otherwise the result is null.
    const auto& controls = form.Controls();
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i] == &control)
            return GetDlgItem(dialog, forms::win::FirstControlId + static_cast<int>(i));
    return nullptr;
}

// The name of the control whose window has the keyboard focus; empty when none has.
std::string FocusedControl(HWND dialog, const forms::TForm& form) {
    // GetFocus sees the focus of the calling thread, which is enough because the script's steps
    // run on the dialog's own thread.
    const HWND focus = GetFocus();
    if (!focus || GetParent(focus) != dialog)
        return {};
    // The reverse of ControlWindow: the id minus FirstControlId is the index into Controls(). A
    // focused child with an id outside that range gives an empty name instead of reading past the
    // list.
    const int index = GetDlgCtrlID(focus) - forms::win::FirstControlId;
    const auto& controls = form.Controls();
    return index >= 0 && index < static_cast<int>(controls.size()) ? controls[index]->Name : std::string();
}

// The tooltip window owned by dialog.
HWND TooltipOf(HWND dialog) {
    return FindOwnWindow(TOOLTIPS_CLASSW, dialog);
}

// The hint the tooltip shows over control, or nullopt when it shows none there.
std::optional<std::wstring> HintOver(HWND dialog, HWND control) {
    // Looks up the tool the dialog registered for the control, whether or not a tip is on the
    // screen at the moment. This lets a test check the hints without waiting for the tooltip's
    // pause.
    const HWND tooltip = TooltipOf(dialog);
    if (!tooltip)
        return std::nullopt;
    wchar_t text[512] = {};
    TTTOOLINFOW tool{};
    // The size ends at lParam and leaves out the lpReserved member that came with version 6 of the
    // common controls, since older versions of the tooltip refuse a structure larger than the one
    // they know.
    tool.cbSize = offsetof(TTTOOLINFOW, lParam) + sizeof(LPARAM);
    tool.hwnd = dialog;
    // A tool is identified by the pair of hwnd and uId, so this finds tools that were added with
    // the dialog as hwnd and the control's window handle as the id.
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text;
    // The message returns FALSE when no tool has that pair, and this is what "no hint" means to
    // the callers: nullopt, as opposed to a tool with empty text.
    if (!SendMessageW(tooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)))
        return std::nullopt;
    SendMessageW(tooltip, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&tool));
    return std::wstring(text);
}

// Input as the user makes it: through the system's input queue, to the window with the focus.
void SendKey(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    // The virtual key alone decides which key this is; the scan code is filled in so that the key
    // message carries one, as it does from a keyboard.
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // SendInput only queues the key. The window handles it after the step has returned to the
    // message loop, so a step must not look for the effect of its own input; the next step does.
    SendInput(1, &input, sizeof input);
}

void PressKey(WORD key) {
    SendKey(key, false);
    SendKey(key, true);
}

// Alt goes down before the letter and up after it, so that the letter arrives as a system key and
// is taken as an accelerator. Callers must pass the capital letter, whose code is the virtual key:
// 'O' is the O key, while 'o' (0x6F) would be the division key of the number pad.
void PressWithAlt(WORD key) {
    SendKey(VK_MENU, false);
    PressKey(key);
    SendKey(VK_MENU, true);
}

// Sends characters rather than keys, so the result does not depend on the keyboard layout: with
// KEYEVENTF_UNICODE the unit travels in wScan and wVk stays 0. One down and up pair goes out per
// UTF-16 unit, so U+1F600 is sent as two pairs, 0xD83D and 0xDE00.
void TypeText(std::wstring_view text) {
    for (const wchar_t c : text) {
        INPUT input[2] = {};
        for (INPUT& one : input) {
            one.type = INPUT_KEYBOARD;
            one.ki.wScan = c;
            one.ki.dwFlags = KEYEVENTF_UNICODE;
        }
        input[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        SendInput(2, input, sizeof(INPUT));
    }
}

// A left click at a point of window's client area (its middle by default).
void Click(HWND window, std::optional<POINT> at = std::nullopt) {
    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0, 0, so half of right and bottom is the middle. A point given
    // by the caller is in the window's own pixels and is not scaled to the screen's resolution.
    POINT point = at ? *at : POINT{client.right / 2, client.bottom / 2};
    ClientToScreen(window, &point);
    // The pointer is placed first because a button event without a move acts wherever the pointer
    // is. Both button events go in one SendInput call, so no other input can come between press
    // and release.
    SetCursorPos(point.x, point.y);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, input, sizeof(INPUT));
}

void PutOnClipboard(std::wstring_view text) {
    // The ASSERT macros leave this function alone, not the test that called it; the failure is
    // recorded and the caller goes on.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // The clipboard needs a movable block, here with room for the terminator: 100 characters take
    // 101 * 2 = 202 bytes.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    ASSERT_NE(block, nullptr);
    auto* data = static_cast<wchar_t*>(GlobalLock(block));
    std::memcpy(data, text.data(), text.size() * sizeof(wchar_t));
    data[text.size()] = L'\0';
    GlobalUnlock(block);
    // Once this succeeds the block belongs to the system, which is why it is not freed here.
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

// Takes what is shown in window's frame from the screen, as the user sees it, into a bitmap file.
void Screenshot(HWND window, const char* name) {
    // The result is ignored, since the call also fails when the directory is already there. A
    // directory that really could not be made shows up below, when the file does not open.
    CreateDirectoryA(TALVERIN_SCREENSHOT_DIR, nullptr);
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A positive height makes a bottom-up bitmap, which is the row order of a bitmap file, so the
    // pixels can be written as they lie in memory. At 24 bits without compression there is no
    // colour table between header and pixels.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The section gives direct access to its pixels through bits; they belong to the bitmap and
    // are gone after DeleteObject, so the file is written before that.
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    EXPECT_TRUE(BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY));
    // GDI may hold drawing calls back in a batch. Without the flush, the pixels read through bits
    // could still lack the copy just made.
    GdiFlush();
    // Rows of a bitmap are padded to a multiple of 4 bytes. A width of 259 needs 777 bytes, and
    // (777 + 3) / 4 * 4 gives 780; with a height of 142 the image takes 110760 bytes.
    const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // The pixels follow the two headers directly: 14 + 40 = 54 bytes in.
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageSize;
    const std::string path = std::string(TALVERIN_SCREENSHOT_DIR) + "/" + name + ".bmp";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    EXPECT_EQ(std::fwrite(&file, sizeof file, 1, out), 1u);
    EXPECT_EQ(std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out), 1u);
    EXPECT_EQ(std::fwrite(bits, imageSize, 1, out), 1u);
    EXPECT_EQ(std::fclose(out), 0);
    // A bitmap cannot be deleted while a device context holds it, so the previous one is selected
    // back first.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// A scripted user: steps run one by one on the thread's timer, inside whatever modal loop runs,
// each once the window it waits for is up. Each step gets that window; when the window has gone
// before a step, the script ends there.
class TScript {
public:
    using TStepFunction = std::function<void(HWND window)>;

    // Must be made before the call that runs the modal loop and outlive it. The timer has no
    // window: its messages go to the thread's queue, and whichever loop dispatches them calls
    // Tick, so the script can start before its window exists.
    explicit TScript(std::function<HWND()> findWindow) : findWindow_(std::move(findWindow)) {
        Current = this;
        start_ = GetTickCount();
        // Without a window the id asked for is ignored and the system picks one, so the returned
        // id is kept for KillTimer.
        timer_ = SetTimer(nullptr, 0, StepInterval, Tick);
    }
    ~TScript() {
        // KillTimer does not take back a timer message already in the queue. Setting Current to
        // null as well makes Tick do nothing if such a message is dispatched in the loop below.
        KillTimer(nullptr, timer_);
        Current = nullptr;
        // What is left of the input (a key's release after the window went) is handled now, so
        // that it reaches no later window.
        // A quit request is the host's and is put back.
        MSG message;
        std::optional<WPARAM> quit;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // The quit request is put aside and posted again after the loop. Posting it inside the
            // loop would let PeekMessageW find it again each time, and the loop would not end.
            if (message.message == WM_QUIT) {
                quit = message.wParam;
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (quit)
            PostQuitMessage(static_cast<int>(*quit));
    }
    // Copying is forbidden because Current points at this object and the destructor stops its
    // timer.
    TScript(const TScript&) = delete;
    TScript& operator=(const TScript&) = delete;

    // A step with no Ready function runs at the next tick that finds the window.
    void Then(TStepFunction step) { steps_.push_back({nullptr, std::move(step)}); }
    // A step that waits, tick after tick and within the script's bound, until ready says its
    // window is ready for it.
    void ThenWhen(std::function<bool(HWND window)> ready, TStepFunction step) {
        steps_.push_back({std::move(ready), std::move(step)});
    }

    // Whether every step ran while its window was still there.
    bool Finished() const { return steps_.empty() && started_; }
    // Whether the bound ran out, and the window was closed for it.
    bool GaveUp() const { return gaveUp_; }
    // How many steps ran.
    int StepsRun() const { return stepsRun_; }

private:
    // A timer procedure gets no pointer of the caller's, so the running script is reached through
    // the static Current. This allows one script at a time on a thread that shows windows; a
    // second one would take over the first one's ticks.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (Current)
            Current->Step();
    }

    // One tick of the script. It looks for the window, ends the script when the window has gone,
    // enforces the time bound, and then runs at most one step. Running one step per tick is what
    // gives the window time to handle the input of a step before the next one looks at it.
    void Step() {
        const HWND window = findWindow_();
        if (!window) {
            // No window has two meanings. Once it was seen, it has closed, and the steps left are
            // dropped without an error; that is how a test learns that its input closed the
            // dialog. Before that the script keeps waiting, until the bound of 20 seconds makes it
            // give up.
            if (started_)
                steps_.clear();
            else if (GetTickCount() - start_ > ScriptBound)
                gaveUp_ = true, steps_.clear();
            return;
        }
        started_ = true;
        // The unsigned difference stays right when the tick count wraps around to 0. The bound
        // runs from the script's construction, not from when the window came up, and covers all
        // steps together.
        if (GetTickCount() - start_ > ScriptBound) {
            gaveUp_ = true;
            steps_.clear();
            // Closing the window lets the modal call return, so that the test can report GaveUp
            // instead of hanging. As long as the window stays, each further tick asks again.
            PostMessageW(window, WM_CLOSE, 0, 0);
            return;
        }
        // running_ guards against a tick that arrives while a step is itself dispatching messages:
        // the next step waits until the current one has returned.
        if (steps_.empty() || running_)
            return;
        // A step that is not ready stays at the front and is asked again at the next tick, so the
        // steps after it wait too and the order is kept.
        if (steps_.front().Ready && !steps_.front().Ready(window))
            return;
        running_ = true;
        // The step is moved out and removed before it runs. A nested tick that finds the window
        // gone clears steps_, and would otherwise destroy the function while it is running.
        const TStepFunction step = std::move(steps_.front().Run);
        steps_.pop_front();
        step(window);
        // Counted after the step has returned, so the callers' check for at least one step proves
        // that a window came up and that a step ran through.
        ++stepsRun_;
        running_ = false;
    }

    static inline TScript* Current = nullptr;
    std::function<HWND()> findWindow_;
    struct TStep {
        std::function<bool(HWND)> Ready;
        TStepFunction Run;
    };
    std::deque<TStep> steps_;
    UINT_PTR timer_ = 0;
    DWORD start_ = 0;
    // Set at the first tick that finds the window and never reset; it separates "not up yet" from
    // "already closed".
    bool started_ = false;
    bool running_ = false;
    bool gaveUp_ = false;
    int stepsRun_ = 0;
};

// Makes the input of one step of the behaviour table.
void Perform(HWND dialog, const TPasswordForm& form, const dialog_behaviour::TStep& step) {
    // Each case only queues input or posts a message and returns; the dialog reacts once the
    // message loop runs again, before the next step of the script.
    switch (step.Input) {
    case TInput::Enter:
        PressKey(VK_RETURN);
        break;
    case TInput::Escape:
        PressKey(VK_ESCAPE);
        break;
    case TInput::Tab:
        PressKey(VK_TAB);
        break;
    case TInput::Space:
        PressKey(VK_SPACE);
        break;
    case TInput::End:
        PressKey(VK_END);
        break;
    case TInput::AltO:
        PressWithAlt('O');
        break;
    case TInput::AltC:
        PressWithAlt('C');
        break;
    case TInput::AltR:
        PressWithAlt('R');
        break;
    case TInput::AltLabel:
        PressWithAlt('D');
        break;
    case TInput::CloseBox:
        // The message that the system menu's Close sends, from which the default handling makes a
        // WM_CLOSE. It is posted so that the step returns before the dialog starts to close.
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case TInput::ClickOk:
        Click(ControlWindow(dialog, form, form.BitBtn1));
        break;
    case TInput::ClickCancel:
        Click(ControlWindow(dialog, form, form.BitBtn2));
        break;
    case TInput::ClickReset:
        Click(ControlWindow(dialog, form, form.BitBtn3));
        break;
    case TInput::ClickShowHelp:
        // Aims at the left end of the check box, where its square is, and not at the middle of its
        // caption. The control is 17 pixels high at 96 pixels per inch, so 8 is its middle row.
        Click(ControlWindow(dialog, form, form.CheckBox1), POINT{6, 8});
        break;
    case TInput::Type:
        TypeText(Wide(step.Text));
        break;
    }
}

// Base of the tests that need a display. The saved setting and the save request are state of the
// module shared by all forms, so each test starts them afresh; a request left by an earlier test
// would otherwise look like this one's.
class Win32Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        Dllform::SavedSetting = TBoundedString(dialog_behaviour::Saved);
        Dllform::SaveRequested = false;
    }
    void TearDown() override {
        // TearDown runs after the test's body has destroyed its locals, so by now each form must
        // have left the application's list and no window of either kind may remain.
        EXPECT_EQ(forms::Application.FormCount(), 0u);
        EXPECT_EQ(FindDialog(), nullptr);
        EXPECT_EQ(FindWarningBox(), nullptr);
    }
};

class Win32DialogBehaviour : public Win32Dialog, public ::testing::WithParamInterface<int> {};

// The parameter is an index into the behaviour table. The script checks that the dialog has the
// foreground, performs the row's inputs, then looks at the dialog in a last step. If an input
// closed the dialog, that last step is dropped and open stays false, which is how closing is
// detected.
TEST_P(Win32DialogBehaviour, AnswersTheUserAsTheFormsRulesSay) {
    const dialog_behaviour::TRow& expected = dialog_behaviour::Rows()[GetParam()];
    SCOPED_TRACE(expected.Name);
    TPasswordForm form(&forms::Application);
    form.Configure(expected.View, TBoundedString(dialog_behaviour::Label),
                   TBoundedString(dialog_behaviour::Value));

    bool open = false;
    std::string focus;
    std::vector<std::optional<std::wstring>> hints;
    std::vector<std::optional<std::wstring>> labelHints;
    {
        TScript script(FindDialog);
        // Input from SendInput goes to the foreground window, so a dialog without the foreground
        // would make the row's results meaningless. The ASSERT leaves just this lambda; it marks
        // the test as failed but the script goes on.
        script.Then([](HWND dialog) { ASSERT_EQ(GetForegroundWindow(), dialog); });
        // The step is captured by value and the form by reference: the form outlives the script,
        // which is destroyed at the end of this block.
        for (const dialog_behaviour::TStep& step : expected.Steps)
            script.Then([&form, step](HWND dialog) { Perform(dialog, form, step); });
        script.Then([&](HWND dialog) {
            open = true;
            focus = FocusedControl(dialog, form);
            // The order of this list is also the order of texts below, where hints are compared by
            // index.
            for (const forms::TControl* control : {static_cast<const forms::TControl*>(&form.Edit1),
                                                   static_cast<const forms::TControl*>(&form.BitBtn1),
                                                   static_cast<const forms::TControl*>(&form.BitBtn2),
                                                   static_cast<const forms::TControl*>(&form.BitBtn3),
                                                   static_cast<const forms::TControl*>(&form.CheckBox1)})
                hints.push_back(HintOver(dialog, ControlWindow(dialog, form, *control)));
            for (const forms::TControl* control : {static_cast<const forms::TControl*>(&form.Label1),
                                                   static_cast<const forms::TControl*>(&form.Label2)})
                labelHints.push_back(HintOver(dialog, ControlWindow(dialog, form, *control)));
            // Without this, a row that leaves the dialog open would keep ShowModal from returning
            // until the script's bound ran out.
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        });
        // Blocks until the dialog has closed; the script's steps run from the timer inside this
        // call.
        form.ShowModal();
        ASSERT_FALSE(script.GaveUp());
        // ShowModal can also return without having shown a window, and then open would be false as
        // if the row had closed the dialog. A count of at least one step rules that out.
        ASSERT_GE(script.StepsRun(), 1) << "the dialog never came up";
    }

    EXPECT_EQ(!open, expected.Closed);
    EXPECT_EQ(Dllform::SaveRequested, expected.SaveRequested);
    EXPECT_EQ(form.Edit1.Text, expected.Edit1Text);
    for (const auto& hint : labelHints)
        EXPECT_FALSE(hint.has_value()) << "a label shows a tooltip";
    if (!expected.Closed && expected.Focus) {
        EXPECT_EQ(focus, expected.Focus);
    }
    // Rows that say nothing about hints are skipped. A row that does must leave the dialog open,
    // since the five hints are gathered in the last step and the list is empty when that step did
    // not run.
    if (expected.HintsOn) {
        ASSERT_EQ(hints.size(), 5u);
        const std::wstring texts[] = {Wide(form.Edit1.Hint), Wide(form.BitBtn1.Hint), Wide(form.BitBtn2.Hint),
                                      Wide(form.BitBtn3.Hint), Wide(form.CheckBox1.Hint)};
        for (std::size_t i = 0; i < hints.size(); ++i) {
            // The hint's presence must match the row in both directions: with hints off a tool
            // that is still registered is a failure, even if no tip is visible.
            EXPECT_EQ(hints[i].has_value(), *expected.HintsOn) << "control " << i;
            if (hints[i] && *expected.HintsOn) {
                EXPECT_EQ(*hints[i], texts[i]);
            }
        }
    }
}

// The screen's pixels per inch as this process sees it, and a length in pixels at 96 at it: the
// forms' pixels are pixels at 96 pixels per inch.
int ScreenPixelsPerInch() {
    const HDC screen = GetDC(nullptr);
    const int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return pixelsPerInch;
}

// MulDiv rounds to the nearest whole number and does not truncate: 11 pixels at 144 per inch are
// 16.5 and become 17. At 96 a length stays as it is. Negative font heights are scaled the same
// way.
int Scaled(int pixels) {
    return MulDiv(pixels, ScreenPixelsPerInch(), 96);
}

// Keeps the name asked for and the name drawn with apart, because the font mapper quietly picks
// another face when the one asked for is not installed.
struct TFontSeen {
    std::wstring Asked;    // the face name the font was made with
    std::wstring Realized; // the face GDI draws it with
    LONG Height;
    LONG Weight;
};

TFontSeen FontOf(HWND window) {
    // A window that uses the system font answers null here, and then the result is all empty and
    // zero, which no expectation in these tests accepts.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    if (!font || !GetObjectW(font, sizeof logFont, &logFont))
        return {};
    wchar_t face[LF_FACESIZE] = {};
    const HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, font);
    GetTextFaceW(dc, LF_FACESIZE, face);
    // The control's font is taken out of the device context before the context is given back; a
    // font still selected could not be deleted by its owner.
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return {logFont.lfFaceName, face, logFont.lfHeight, logFont.lfWeight};
}

RECT ClientRectOf(HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    // GetWindowRect gives screen coordinates. The rectangle is passed as two points, its corners,
    // and both are moved into the parent's client area, which is what the forms' layout numbers
    // refer to.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The text colour a static control of dialog is drawn in.
COLORREF TextColourOf(HWND dialog, HWND control) {
    const HDC dc = GetDC(control);
    // Sets a colour that no test expects before asking. If the dialog leaves the colour alone,
    // this one comes back, so an expected black is proved to have been set and is not just the
    // context's default.
    SetTextColor(dc, RGB(1, 2, 3));
    // The same message a static control sends to its parent before it draws; the parent answers by
    // setting the colours in the context passed along.
    SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    const COLORREF colour = GetTextColor(dc);
    ReleaseDC(control, dc);
    return colour;
}

// Shows form modally, runs steps in it once it is up, then closes it if they did not.
void ShowAndRun(forms::TForm& form, std::vector<TScript::TStepFunction> steps) {
    // The closing step is appended last, so it is dropped with the others when one of the steps
    // has already closed the dialog. An exception thrown out of ShowModal passes through here, and
    // the script's destructor still stops the timer.
    TScript script(FindDialog);
    for (auto& step : steps)
        script.Then(std::move(step));
    script.Then([](HWND dialog) { PostMessageW(dialog, WM_CLOSE, 0, 0); });
    form.ShowModal();
    ASSERT_FALSE(script.GaveUp());
    ASSERT_GE(script.StepsRun(), 1) << "the dialog never came up";
}

TEST_F(Win32Dialog, LooksAsLaidOut) {
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("Dial(Home)&&Co: &Phone"),
                   TBoundedString("555-0142"));
    ShowAndRun(form, {[&](HWND dialog) {
                   EXPECT_EQ(TextOf(dialog), L"Modify Setting");
                   RECT client{};
                   GetClientRect(dialog, &client);
                   // The layout is given at 96 pixels per inch and scaled to the screen, so the
                   // test holds at other resolutions as well.
                   EXPECT_EQ(client.right, Scaled(259));
                   EXPECT_EQ(client.bottom, Scaled(142));
                   const LONG style = GetWindowLongW(dialog, GWL_STYLE);
                   EXPECT_TRUE(style & WS_CAPTION);
                   EXPECT_TRUE(style & WS_SYSMENU);
                   EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
                   EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);

                   RECT area{};
                   SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
                   RECT frame{};
                   GetWindowRect(dialog, &frame);
                   // One pixel of difference is allowed because halving odd sums cuts off a half
                   // on either side.
                   EXPECT_LE(std::abs((frame.left + frame.right) / 2 - (area.left + area.right) / 2), 1);
                   EXPECT_LE(std::abs((frame.top + frame.bottom) / 2 - (area.top + area.bottom) / 2), 1);

                   // Bounds hold left, top, right and bottom in the dialog's client area, with
                   // right and bottom just outside the control: Edit1 is 249 - 10 = 239 wide and
                   // 72 - 52 = 20 high. Each edge is scaled on its own below, so a size may round
                   // differently from a scaled width.
                   const struct {
                       const forms::TControl& Control;
                       RECT Bounds;
                       const wchar_t* Face;
                   } controls[] = {
                       {form.Edit1, {10, 52, 249, 72}, L"MS Sans Serif"},
                       {form.BitBtn1, {94, 82, 171, 109}, L"MS Sans Serif"},
                       {form.BitBtn2, {176, 82, 249, 109}, L"MS Sans Serif"},
                       {form.BitBtn3, {11, 82, 88, 109}, L"MS Sans Serif"},
                       {form.CheckBox1, {16, 112, 169, 129}, L"MS Sans Serif"},
                       {form.Label1, {10, 12, 249, 41}, L"MS Sans Serif"},
                       {form.Label2, {0, 128, 259, 142}, L"Arial"},
                   };
                   for (const auto& expected : controls) {
                       SCOPED_TRACE(expected.Control.Name);
                       const HWND window = ControlWindow(dialog, form, expected.Control);
                       ASSERT_NE(window, nullptr);
                       const RECT bounds = ClientRectOf(window);
                       EXPECT_EQ(bounds.left, Scaled(expected.Bounds.left));
                       EXPECT_EQ(bounds.top, Scaled(expected.Bounds.top));
                       EXPECT_EQ(bounds.right, Scaled(expected.Bounds.right));
                       EXPECT_EQ(bounds.bottom, Scaled(expected.Bounds.bottom));
                       const TFontSeen font = FontOf(window);
                       EXPECT_EQ(font.Asked, expected.Face);
                       // MS Sans Serif must be drawn as itself; Arial may have its substitute (Wine's fonts
                       // hold no Arial, fontconfig's Liberation Sans stands in).
                       if (std::wstring(expected.Face) == L"MS Sans Serif") {
                           EXPECT_EQ(font.Realized, expected.Face)
                               << "the face is not installed where the dialog is drawn";
                       }
                       // A negative height asks for the height of the characters without the
                       // leading above them. Eight points at 96 pixels per inch are 8 * 96 / 72,
                       // rounded to 11.
                       EXPECT_EQ(font.Height, Scaled(-11));
                       EXPECT_EQ(font.Weight, FW_BOLD);
                   }
                   const HWND label1 = ControlWindow(dialog, form, form.Label1);
                   const HWND label2 = ControlWindow(dialog, form, form.Label2);
                   // The label shows "&&" as one "&" and underlines the accelerator: the static control's
                   // own prefix handling, which it keeps on.
                   EXPECT_EQ(TextOf(label1), L"Dial(Home)&&Co: &Phone");
                   EXPECT_FALSE(GetWindowLongW(label1, GWL_STYLE) & SS_NOPREFIX);
                   EXPECT_EQ(TextOf(label2), L"by Merrowick");
                   // The type of a static control is a number in the low bits of its style, not a
                   // set of flags, so it is masked out and compared as a whole.
                   EXPECT_EQ(GetWindowLongW(label2, GWL_STYLE) & SS_TYPEMASK, static_cast<LONG>(SS_CENTER));
                   EXPECT_EQ(TextColourOf(dialog, label2), RGB(255, 0, 0));
                   EXPECT_EQ(TextColourOf(dialog, label1), RGB(0, 0, 0));
                   EXPECT_EQ(TextOf(ControlWindow(dialog, form, form.BitBtn1)), L"&OK");
                   EXPECT_EQ(SendMessageW(ControlWindow(dialog, form, form.Edit1), EM_GETLIMITTEXT, 0, 0),
                             80);
                   Screenshot(dialog, "modify");
               }});

    // The second dialog comes up while the first form still exists but its window has gone, so
    // FindDialog cannot mix them up.
    TPasswordForm view(&forms::Application);
    view.Configure(TSettingView::View, TBoundedString("Modem(Home): Port"), TBoundedString("COM2"));
    ShowAndRun(view, {[&](HWND dialog) {
                   EXPECT_EQ(TextOf(dialog), L"View Setting");
                   EXPECT_FALSE(IsWindowVisible(ControlWindow(dialog, view, view.BitBtn2)));
                   EXPECT_FALSE(IsWindowVisible(ControlWindow(dialog, view, view.BitBtn3)));
                   EXPECT_TRUE(IsWindowVisible(ControlWindow(dialog, view, view.BitBtn1)));
                   EXPECT_FALSE(IsWindowEnabled(ControlWindow(dialog, view, view.Edit1)));
                   EXPECT_EQ(TextOf(ControlWindow(dialog, view, view.Edit1)), L"COM2");
                   Screenshot(dialog, "view");
               }});
}

// The script turns Show Help on, moves onto BitBtn3, waits for the tip, turns Show Help off and
// moves onto the button again. The rectangles and the text are kept outside the script's block so
// that they can be compared after the dialog has closed.
TEST_F(Win32Dialog, TooltipShowsBelowItsControlOnceShowHelpIsOn) {
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
    RECT control{};
    RECT tip{};
    std::wstring text;
    bool hiddenAfterUncheck = false;
    {
        TScript script(FindDialog);
        const auto moveOnto = [&](HWND dialog) {
            GetWindowRect(ControlWindow(dialog, form, form.BitBtn3), &control);
            SetCursorPos((control.left + control.right) / 2, (control.top + control.bottom) / 2);
            INPUT move{};
            move.type = INPUT_MOUSE;
            // A relative move by nothing, sent after the pointer has been placed, so that a mouse
            // event also passes through the input queue as it does when a user moves the mouse.
            move.mi.dwFlags = MOUSEEVENTF_MOVE;
            SendInput(1, &move, sizeof move);
        };
        const auto tipShown = [](HWND dialog) { return IsWindowVisible(TooltipOf(dialog)) != 0; };
        script.Then([&](HWND dialog) { Click(ControlWindow(dialog, form, form.CheckBox1), POINT{6, 8}); });
        script.Then(moveOnto);
        // Waits for the tip itself and not for a fixed time, so the length of the tooltip's pause
        // does not matter as long as it stays within the script's bound.
        script.ThenWhen(tipShown, [&](HWND dialog) {
            const HWND tooltip = TooltipOf(dialog);
            GetWindowRect(tooltip, &tip);
            text = TextOf(tooltip);
            // Show Help off again: the control has no tooltip any more.
            Click(ControlWindow(dialog, form, form.CheckBox1), POINT{6, 8});
        });
        script.Then(moveOnto);
        script.Then([&](HWND dialog) {
            // A tip that is not visible proves little this soon after the move, since it might
            // still be waiting for its pause. That no tool is registered for the button any more
            // is what settles it.
            hiddenAfterUncheck = !IsWindowVisible(TooltipOf(dialog)) &&
                                 !HintOver(dialog, ControlWindow(dialog, form, form.BitBtn3)).has_value();
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        });
        form.ShowModal();
        ASSERT_FALSE(script.GaveUp()) << "no tooltip came";
    }
    EXPECT_EQ(text, Wide(form.BitBtn3.Hint));
    // Both rectangles are in screen coordinates: the tip's upper left corner must lie exactly on
    // the lower left corner of the button.
    EXPECT_EQ(tip.left, control.left);
    EXPECT_EQ(tip.top, control.bottom);
    EXPECT_TRUE(hiddenAfterUncheck);
}

// The screen's resolution is the prefix's LogPixels, which Wine reads as a process starts: the
// test sets it, runs itself in a fresh process that is aware of the resolution, and puts it back.
// The tests that draw hold the display one at a time, so no other dialog starts meanwhile.
class Win32DialogAtResolution : public Win32Dialog, public ::testing::WithParamInterface<int> {
protected:
    // Marks the second process. RunAt sets it before starting the process, which inherits it, and
    // ChildResolution reads it there to know that it should do the drawing.
    static constexpr const wchar_t* ChildVariable = L"TALVERIN_TEST_PIXELS_PER_INCH";

    // The resolution this process was started for, or 0 in the test's first process.
    static int ChildResolution() {
        wchar_t value[16] = {};
        return GetEnvironmentVariableW(ChildVariable, value, 16) > 0 ? _wtoi(value) : 0;
    }

    // Runs this test again in a process started at pixelsPerInch; its exit status.
    static DWORD RunAt(int pixelsPerInch) {
        // Sets the resolution in the registry, starts this program for this single test, waits,
        // and restores what was there. The results 125 (nothing was started) and 124 (ended after
        // the wait ran out) differ from 0, so the caller's comparison with 0 fails for them as it
        // does for a failed test.
        HKEY desktop = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                            nullptr, &desktop, nullptr) != ERROR_SUCCESS)
            return 125;
        DWORD previous = 0;
        DWORD size = sizeof previous;
        // Whether the value existed is remembered apart from the value, because restoring means
        // deleting it when it was not there before.
        const bool hadValue = RegQueryValueExW(desktop, L"LogPixels", nullptr, nullptr,
                                               reinterpret_cast<BYTE*>(&previous), &size) == ERROR_SUCCESS;
        const DWORD wanted = static_cast<DWORD>(pixelsPerInch);
        RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&wanted),
                       sizeof wanted);
        SetEnvironmentVariableW(ChildVariable, std::to_wstring(pixelsPerInch).c_str());
        wchar_t program[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The filter names the running test with its parameter, which ends in "/144" or "/192", so
        // the new process runs that one and no other. The program's path is quoted because it may
        // hold spaces.
        std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=" +
                               Wide(std::string(test->test_suite_name()) + "." + test->name());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        DWORD status = 125;
        // CreateProcessW may write into the command line, hence the string's own buffer. With no
        // environment given, the new process gets a copy of this one's, including the variable set
        // above.
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process)) {
            // A minute is longer than the 20 seconds a script in the new process may take, so an
            // ordinary failure there ends by itself and reports its own exit status.
            if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
                TerminateProcess(process.hProcess, 124);
            GetExitCodeProcess(process.hProcess, &status);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        // Removed again, or the next test of this class in this process would take itself for the
        // second process and draw at the wrong resolution.
        SetEnvironmentVariableW(ChildVariable, nullptr);
        if (hadValue)
            RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous),
                           sizeof previous);
        else
            RegDeleteValueW(desktop, L"LogPixels");
        RegCloseKey(desktop);
        return status;
    }
};

struct TRealised {
    std::wstring Face;
    TEXTMETRICW Metrics{};
};

// Measures the font as GDI really draws it in the window, where FontOf reports the size and weight
// that were asked for. At higher resolutions the two may differ, and what must fit the box is the
// drawn one.
TRealised RealisedFontOf(HWND window) {
    TRealised realised;
    const auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    wchar_t face[LF_FACESIZE] = {};
    const HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, font);
    GetTextFaceW(dc, LF_FACESIZE, face);
    GetTextMetricsW(dc, &realised.Metrics);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    realised.Face = face;
    return realised;
}

// The size text takes in window's font, wrapped at width when width is not 0.
SIZE TextSize(HWND window, const std::wstring& text, int width) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    const HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, font);
    RECT rect{0, 0, width, 0};
    // DT_CALCRECT draws nothing and stretches the rectangle instead. With a width, lines break at
    // words and the height grows; a single word wider than the box widens the rectangle, so the
    // caller's check of the width notices it. With 0 the text stays on one line. A '&' is taken as
    // a prefix and adds no width.
    DrawTextW(dc, text.c_str(), -1, &rect, DT_CALCRECT | (width ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// At a resolution where MS Sans Serif has no bitmap of the size asked, a scalable face stands in:
// bold, of about the height asked, and every text fits in its box as it does at 96.
TEST_P(Win32DialogAtResolution, DrawsBoldTextOfItsSizeThatFitsItsBox) {
    const int pixelsPerInch = GetParam();
    // The first process ends here with the second one's verdict. The checks below run in the
    // process that was started at the resolution.
    if (ChildResolution() == 0) {
        EXPECT_EQ(RunAt(pixelsPerInch), 0u) << "the dialog at " << pixelsPerInch << " pixels per inch";
        return;
    }
    // Has to come before the first look at the screen: a process that is not aware of the
    // resolution is told 96 whatever the real value is.
    SetProcessDPIAware();
    ASSERT_EQ(ScreenPixelsPerInch(), pixelsPerInch) << "Wine did not take the prefix's LogPixels";

    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("Dial(Home)&&Co: &Phone"),
                   TBoundedString("555-0142 and some more digits"));
    ShowAndRun(form, {[&](HWND dialog) {
                   for (const forms::TControl* control :
                        {static_cast<const forms::TControl*>(&form.Edit1),
                         static_cast<const forms::TControl*>(&form.BitBtn1),
                         static_cast<const forms::TControl*>(&form.BitBtn2),
                         static_cast<const forms::TControl*>(&form.BitBtn3),
                         static_cast<const forms::TControl*>(&form.CheckBox1),
                         static_cast<const forms::TControl*>(&form.Label1),
                         static_cast<const forms::TControl*>(&form.Label2)}) {
                       SCOPED_TRACE(control->Name);
                       const HWND window = ControlWindow(dialog, form, *control);
                       ASSERT_NE(window, nullptr);
                       const TRealised font = RealisedFontOf(window);
                       EXPECT_GE(font.Metrics.tmWeight, FW_BOLD) << "drawn in " << Narrow(font.Face);
                       // The character height asked for, give or take the pixel that keeps the stand-in
                       // no wider than the face it stands in for; the line at most a pixel taller.
                       const LONG character = font.Metrics.tmHeight - font.Metrics.tmInternalLeading;
                       EXPECT_LE(character, Scaled(11) + 1) << Narrow(font.Face);
                       EXPECT_GE(character, Scaled(11) * 4 / 5) << Narrow(font.Face);
                       EXPECT_LE(font.Metrics.tmHeight, Scaled(13) + 1) << Narrow(font.Face);

                       RECT client{};
                       GetClientRect(window, &client);
                       std::wstring text = TextOf(window);
                       switch (control->Kind) {
                       case forms::TControlKind::Label: {
                           // The casts in this switch are sound because Kind says which type the
                           // control is. A label that does not wrap is measured as one line and
                           // must then fit the width.
                           const bool wraps = static_cast<const forms::TLabel*>(control)->WordWrap;
                           const SIZE size = TextSize(window, text, wraps ? client.right : 0);
                           EXPECT_LE(size.cx, client.right);
                           EXPECT_LE(size.cy, client.bottom);
                           break;
                       }
                       case forms::TControlKind::Edit:
                           // One line fills two thirds of the field or more, as at 96 (13 of 16
                           // pixels), not its top corner.
                           EXPECT_LE(font.Metrics.tmHeight, client.bottom);
                           // Two thirds written without a division: at 96 a line of 13 in a field
                           // of 16 gives 39 against 32.
                           EXPECT_GE(font.Metrics.tmHeight * 3, client.bottom * 2);
                           break;
                       case forms::TControlKind::BitBtn: {
                           // The caption beside its glyph, within the bevel.
                           const auto& button = static_cast<const forms::TBitBtn&>(*control);
                           const forms::win::TPicture glyph(button.Glyph);
                           // The picture holds its glyphs side by side, so the width of one is the
                           // whole divided by their number; a strip of 36 pixels with two glyphs
                           // gives 18, which is 27 at 144. The lower limit of 1 keeps a count of 0
                           // from dividing by zero.
                           const int glyphWidth = Scaled(glyph.Width() / std::max(button.NumGlyphs, 1));
                           const int glyphLeft = button.Margin >= 0 ? Scaled(button.Margin + 2)
                                                                    : (client.right - glyphWidth) / 2;
                           const int textLeft = glyphLeft + glyphWidth + Scaled(std::max(button.Spacing, 0));
                           const SIZE size = TextSize(window, text, 0);
                           // The room for the caption runs from behind the glyph and its spacing
                           // to the bevel of 2 pixels on the right, both scaled like the rest of
                           // the form.
                           EXPECT_LE(size.cx, client.right - Scaled(2) - textLeft);
                           EXPECT_LE(size.cy, client.bottom);
                           break;
                       }
                       case forms::TControlKind::CheckBox: {
                           const SIZE size = TextSize(window, text, 0);
                           // Counts the width of the check mark's square and a gap of 4 scaled
                           // pixels beside the caption, so the check is on the whole line and not
                           // on the text alone.
                           EXPECT_LE(size.cx + GetSystemMetrics(SM_CXMENUCHECK) + Scaled(4), client.right);
                           EXPECT_LE(size.cy, client.bottom);
                           break;
                       }
                       }
                   }
                   Screenshot(dialog, pixelsPerInch == 192 ? "modify-2x" : "modify-1.5x");
               }});
}

// One and a half times and twice the layout's 96 pixels per inch. The value itself is the name of
// the test, and RunAt depends on that name to start the same test again.
INSTANTIATE_TEST_SUITE_P(Resolutions, Win32DialogAtResolution, ::testing::Values(144, 192),
                         [](const ::testing::TestParamInfo<int>& resolution) {
                             return std::to_string(resolution.param);
                         });

// Puts the pointer on the middle of window, or at at in its client area, as a user's move does.
void MovePointerOnto(HWND window, std::optional<POINT> at = std::nullopt) {
    RECT client{};
    GetClientRect(window, &client);
    POINT point = at ? *at : POINT{client.right / 2, client.bottom / 2};
    ClientToScreen(window, &point);
    // As in Click, but with a move event in place of the button, so that a tooltip can react while
    // no control is pressed.
    SetCursorPos(point.x, point.y);
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &move, sizeof move);
}

// The ways a user's pointer comes onto the edit box once Show Help is on.
enum class TPointerPath {
    FromShowHelp,       // straight from the check box just clicked
    FromAButtonsHint,   // from a button whose tooltip shows, across the gap between them
    ThroughTheLabel,    // from the label above, which has no tooltip
    RestingOnTheEdit,   // resting on the edit box, still, while Show Help is checked by a key
    AfterItsHintShowed, // its tip showed, then Show Help was turned off and on again
};

class Win32DialogHints : public Win32Dialog, public ::testing::WithParamInterface<TPointerPath> {};

// While it stands, no pointer move reaches the thread's windows: the pointer stands still, and Wine
// makes up none of the moves that it sends after some changes of the windows, as Windows does not
// after a key.
class TStillPointer {
public:
    // A message hook for this thread, called as messages are taken from the queue and allowed to
    // change them. No module is needed, because the procedure belongs to this process and watches
    // its own thread.
    TStillPointer() : hook_(SetWindowsHookExW(WH_GETMESSAGE, Drop, nullptr, GetCurrentThreadId())) {}
    ~TStillPointer() {
        if (hook_)
            UnhookWindowsHookEx(hook_);
    }
    TStillPointer(const TStillPointer&) = delete;
    TStillPointer& operator=(const TStillPointer&) = delete;
    bool Holds() const { return hook_ != nullptr; }

private:
    static LRESULT CALLBACK Drop(int code, WPARAM removed, LPARAM parameter) {
        auto& message = *reinterpret_cast<MSG*>(parameter);
        // The hook cannot remove a message, so a pointer move is turned into WM_NULL, which
        // windows ignore. Moves over the frame have a message of their own and are covered too.
        if (code == HC_ACTION && (message.message == WM_MOUSEMOVE || message.message == WM_NCMOUSEMOVE))
            message.message = WM_NULL;
        return CallNextHookEx(nullptr, code, removed, parameter);
    }
    HHOOK hook_;
};

// The edit box's tooltip comes after the pause whichever way the pointer comes onto it, as the
// buttons' do; twice in a row on each way, since it once came in one run and not in the next.
TEST_P(Win32DialogHints, EditBoxShowsItsHintAfterThePause) {
    // A new form on each round, so nothing the tooltip remembers from the first dialog can help or
    // hinder the second.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TPasswordForm form(&forms::Application);
        form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("value"));
        std::wstring text;
        RECT tip{};
        RECT edit{};
        {
            // Declared before the script and so destroyed after it: pointer moves are still
            // dropped while the script's destructor empties the queue. It stays empty on the paths
            // where the pointer does move.
            std::optional<TStillPointer> still;
            TScript script(FindDialog);
            const auto tipShown = [](HWND dialog) { return IsWindowVisible(TooltipOf(dialog)) != 0; };
            // One tooltip window serves all the controls, so visible is not enough: right after a
            // button's tip it could still be showing that button's text.
            const auto editTipShown = [&](HWND dialog) {
                return tipShown(dialog) && TextOf(TooltipOf(dialog)) == Wide(form.Edit1.Hint);
            };
            const auto showHelp = [&](HWND dialog) {
                Click(ControlWindow(dialog, form, form.CheckBox1), POINT{6, 8});
            };
            switch (GetParam()) {
            case TPointerPath::FromShowHelp:
                script.Then(showHelp);
                break;
            case TPointerPath::FromAButtonsHint:
                script.Then(showHelp);
                script.Then([&](HWND dialog) { MovePointerOnto(ControlWindow(dialog, form, form.BitBtn1)); });
                script.ThenWhen(tipShown, [&](HWND dialog) {
                    // Into the gap between the button and the edit box first.
                    RECT button{};
                    GetWindowRect(ControlWindow(dialog, form, form.BitBtn1), &button);
                    // At 96 pixels per inch the button begins at 82 and the edit box ends at 72; 4
                    // above the button is 78, inside the gap and on neither control.
                    SetCursorPos((button.left + button.right) / 2, button.top - 4);
                    INPUT move{};
                    move.type = INPUT_MOUSE;
                    move.mi.dwFlags = MOUSEEVENTF_MOVE;
                    SendInput(1, &move, sizeof move);
                });
                break;
            case TPointerPath::ThroughTheLabel:
                script.Then(showHelp);
                script.Then([&](HWND dialog) { MovePointerOnto(ControlWindow(dialog, form, form.Label1)); });
                break;
            case TPointerPath::AfterItsHintShowed:
                script.Then(showHelp);
                script.Then([&](HWND dialog) { MovePointerOnto(ControlWindow(dialog, form, form.Edit1)); });
                // The same click each time toggles the check box, so the three make on, off and on
                // again. The second waits until the edit box's tip has really been seen.
                script.ThenWhen(editTipShown, showHelp);
                script.Then(showHelp);
                break;
            case TPointerPath::RestingOnTheEdit:
                script.Then([&](HWND dialog) { MovePointerOnto(ControlWindow(dialog, form, form.Edit1)); });
                script.Then([&](HWND dialog) {
                    // The focus is moved by a call and not by a click, which would take the
                    // pointer off the edit box. The hook goes in here because the move queued by
                    // the step before has been handled by now.
                    SetFocus(ControlWindow(dialog, form, form.CheckBox1));
                    still.emplace();
                    ASSERT_TRUE(still->Holds());
                });
                // Space toggles the check box that has the focus and turns Show Help on without
                // any pointer input.
                script.Then([](HWND) { PressKey(VK_SPACE); });
                break;
            }
            // The pointer comes onto the edit box, unless it rests there already: then it does not
            // move at all, as where the dialog comes up around a pointer at the middle of the screen.
            if (GetParam() != TPointerPath::RestingOnTheEdit)
                script.Then([&](HWND dialog) {
                    MovePointerOnto(ControlWindow(dialog, form, form.Edit1), POINT{40, 6});
                });
            // Shared end of all the paths. If the tip never comes, the wait runs into the script's
            // bound, which closes the dialog and fails the test below.
            script.ThenWhen(editTipShown, [&](HWND dialog) {
                GetWindowRect(TooltipOf(dialog), &tip);
                GetWindowRect(ControlWindow(dialog, form, form.Edit1), &edit);
                text = TextOf(TooltipOf(dialog));
                PostMessageW(dialog, WM_CLOSE, 0, 0);
            });
            form.ShowModal();
            ASSERT_FALSE(script.GaveUp()) << "the edit box's tooltip never came";
        }
        EXPECT_EQ(text, Wide(form.Edit1.Hint));
        EXPECT_EQ(tip.left, edit.left);
        EXPECT_EQ(tip.top, edit.bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Win32DialogHints,
                         ::testing::Values(TPointerPath::FromShowHelp, TPointerPath::FromAButtonsHint,
                                           TPointerPath::ThroughTheLabel, TPointerPath::RestingOnTheEdit,
                                           TPointerPath::AfterItsHintShowed),
                         [](const ::testing::TestParamInfo<TPointerPath>& path) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ, so each path is spelled out; a path added to the enum needs
                             // a case here and a place in the list of values.
                             switch (path.param) {
                             case TPointerPath::FromShowHelp:
                                 return std::string("FromShowHelp");
                             case TPointerPath::FromAButtonsHint:
                                 return std::string("FromAButtonsHint");
                             case TPointerPath::ThroughTheLabel:
                                 return std::string("ThroughTheLabel");
                             case TPointerPath::RestingOnTheEdit:
                                 return std::string("RestingOnTheEdit");
                             case TPointerPath::AfterItsHintShowed:
                                 return std::string("AfterItsHintShowed");
                             }
                             return std::string();
                         });

// A host may unload the library and load it again, elsewhere: a window class that a copy left
// behind names a procedure that is gone. The dialog puts such a class aside and leaves none.
TEST_F(Win32Dialog, ClassLeftBehindIsReplacedAndNoneIsLeft) {
    WNDCLASSEXW stale{};
    stale.cbSize = sizeof stale;
    stale.lpfnWndProc = DefWindowProcW;
    // A class used for dialogs must reserve this extra room in its windows, so the class
    // registered here is one that a dialog could be created from.
    stale.cbWndExtra = DLGWINDOWEXTRA;
    stale.hInstance = GetModuleHandleW(nullptr);
    stale.lpszClassName = forms::win::DialogClassName;
    ASSERT_NE(RegisterClassExW(&stale), 0);
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
    // The class left behind has the default procedure, which knows nothing of the form's buttons.
    // A click that ends in a save request therefore shows that the dialog ran with its own class.
    ShowAndRun(form, {[&](HWND dialog) { Click(ControlWindow(dialog, form, form.BitBtn1)); }});
    EXPECT_TRUE(Dllform::SaveRequested);
    WNDCLASSEXW left{};
    left.cbSize = sizeof left;
    // Asking for the class must fail: once the dialog has closed, neither the old class nor the
    // dialog's own may still be registered for this module.
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), forms::win::DialogClassName, &left));
    // Clears up for the tests that follow in case the check above failed; when the class is
    // already gone, the call has no effect.
    UnregisterClassW(forms::win::DialogClassName, GetModuleHandleW(nullptr));
}

TEST_F(Win32Dialog, QuitRequestClosesTheDialogAndStaysForTheHost) {
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
    // The first step asks the thread to quit. The dialog must have closed before the next tick, so
    // the second step fails the test if it ever runs.
    ShowAndRun(form, {[](HWND) { PostQuitMessage(7); }, [](HWND) { ADD_FAILURE() << "still open"; }});
    EXPECT_EQ(form.ModalResult, forms::mrCancel);
    EXPECT_FALSE(Dllform::SaveRequested);
    MSG message{};
    // The request passes two places before it arrives here: the dialog's loop, which must hand it
    // on, and the script's destructor, which posts it again. Taking it out also keeps it from
    // closing the dialog of the next test. The exit code must still be 7.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);
}

TEST_F(Win32Dialog, CaptionBarShowsNoIcon) {
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
    ShowAndRun(form, {[&](HWND dialog) {
                   // An icon can come from the window or from its class, in a large and a small
                   // size, and Windows falls back from one to the other. All four places must
                   // therefore be empty.
                   EXPECT_EQ(SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0), 0);
                   EXPECT_EQ(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0), 0);
                   EXPECT_EQ(GetClassLongPtrW(dialog, GCLP_HICON), 0);
                   EXPECT_EQ(GetClassLongPtrW(dialog, GCLP_HICONSM), 0);
               }});
}

// Characters typed or pasted into Edit1: what 1252 holds goes in, the rest is refused.
TEST_F(Win32Dialog, EditTakesOnlyWhatCodePage1252Holds) {
    // The expected texts show the rules: what is typed or pasted replaces the old value, which
    // must have been selected at the start. Typing drops the one character 1252 lacks and keeps
    // the rest, but a paste with such a character is refused whole and leaves "555-0142". A paste
    // of 100 characters is cut to 80. The first literal is split because the letters after \x80
    // would be read as further hex digits.
    const struct {
        const char* Name;
        bool Paste;
        std::wstring Input;
        std::string Text;
    } cases[] = {
        {"typed euro and a Cyrillic letter", false, L"a\u20ACb\u0416c",
         "a\x80"
         "bc"},
        {"typed curly quote", false, L"\u2019x", "\x92x"},
        {"typed character beyond the plane", false, L"\U0001F600z", "z"},
        {"typed Latin-1 letters", false, L"caf\u00E9", "caf\xE9"},
        {"pasted text with a Cyrillic letter", true, L"x\u0416", "555-0142"},
        {"pasted Latin-1 text", true, L"caf\u00E9", "caf\xE9"},
        {"pasted text beyond the limit", true, std::wstring(100, L'y'), std::string(80, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPasswordForm form(&forms::Application);
        form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("555-0142"));
        if (c.Paste)
            PutOnClipboard(c.Input);
        std::wstring shown;
        // The input and the look at the box are separate steps, since the characters reach the
        // edit box only after the first step has returned.
        ShowAndRun(form, {[&](HWND) {
                              if (!c.Paste) {
                                  TypeText(c.Input);
                                  return;
                              }
                              // Control is held down around the V, so that the edit box gets the
                              // paste as it does from the keyboard.
                              SendKey(VK_CONTROL, false);
                              PressKey('V');
                              SendKey(VK_CONTROL, true);
                          },
                          [&](HWND dialog) { shown = TextOf(ControlWindow(dialog, form, form.Edit1)); }});
        // The bytes the form holds are compared here, and the window's own text just below,
        // because a refused character could be kept out of one and still remain in the other.
        EXPECT_EQ(form.Edit1.Text, c.Text);
        // The box shows what the form holds: nothing refused was let in.
        EXPECT_EQ(shown, Wide(c.Text));
    }
}

TEST_F(Win32Dialog, ClosingButtonMarksTheFormBeforeItsClickMethod) {
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
    int resultSeenByClick = -1;
    // Notes the result at the moment the click method runs. Seeing 5 there means the form was
    // marked first; 0 would mean the wrong order and -1 that the method was never called.
    form.BitBtn1.OnClick = [&] { resultSeenByClick = form.ModalResult; };
    ShowAndRun(form, {[&](HWND dialog) { Click(ControlWindow(dialog, form, form.BitBtn1)); }});
    EXPECT_EQ(resultSeenByClick, 5);
    EXPECT_EQ(form.ModalResult, 5);
}

TEST_F(Win32Dialog, ErrorInAnEventMethodEndsTheLoopAndLeaves) {
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
    form.BitBtn3.OnClick = [] { throw std::runtime_error("reset failed"); };
    bool thrown = false;
    try {
        // The exception has to travel from the click method out of ShowModal and through
        // ShowAndRun to this test. The second step would run only if the loop had carried on after
        // the error.
        ShowAndRun(form, {[&](HWND dialog) { Click(ControlWindow(dialog, form, form.BitBtn3)); },
                          [](HWND) { ADD_FAILURE() << "the dialog stayed after the error"; }});
    } catch (const std::runtime_error& error) {
        thrown = std::string(error.what()) == "reset failed";
    }
    EXPECT_TRUE(thrown);
}

TEST_F(Win32Dialog, FreshDialogStartsUnchecked) {
    // The first round leaves the box checked, so the second proves that a new form does not take
    // over the state of the last one. The starting value -1 differs from both button states and
    // shows up if the step did not run.
    for (int i = 0; i < 2; ++i) {
        TPasswordForm form(&forms::Application);
        form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
        LRESULT checkedAtStart = -1;
        ShowAndRun(form, {[&](HWND dialog) {
                       const HWND checkBox = ControlWindow(dialog, form, form.CheckBox1);
                       checkedAtStart = SendMessageW(checkBox, BM_GETCHECK, 0, 0);
                       Click(checkBox, POINT{6, 8});
                   }});
        EXPECT_EQ(checkedAtStart, BST_UNCHECKED);
        EXPECT_TRUE(form.CheckBox1.Checked);
    }
}

// A window of the host's, active when the library is called.
class THostWindow {
public:
    THostWindow() {
        // Uses the system's STATIC class, so the test needs no window class of its own. The window
        // is made the active one because the tests expect the dialog to take the active window as
        // its owner.
        window_ = CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                  nullptr, nullptr, nullptr, nullptr);
        SetForegroundWindow(window_);
        SetActiveWindow(window_);
    }
    ~THostWindow() { DestroyWindow(window_); }
    HWND Get() const { return window_; }

private:
    HWND window_;
};

TEST_F(Win32Dialog, OwnerIsDisabledWhileTheDialogRuns) {
    const THostWindow host;
    ASSERT_NE(host.Get(), nullptr);
    ASSERT_EQ(GetActiveWindow(), host.Get());
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
    // Starts with the value that would be wrong, so the test fails if the step that sets it never
    // runs.
    bool enabledDuring = true;
    HWND ownerDuring = nullptr;
    ShowAndRun(form, {[&](HWND dialog) {
                   enabledDuring = IsWindowEnabled(host.Get()) != 0;
                   ownerDuring = GetWindow(dialog, GW_OWNER);
               }});
    EXPECT_FALSE(enabledDuring);
    EXPECT_EQ(ownerDuring, host.Get());
    // After the dialog has gone, the host must be usable and active again. It was disabled for the
    // length of the modal loop, and a window left disabled would take no input from the user.
    EXPECT_TRUE(IsWindowEnabled(host.Get()));
    EXPECT_EQ(GetActiveWindow(), host.Get());

    // Set back before the same check with the warning box, since the first half has left it false.
    enabledDuring = true;
    {
        TScript script(FindWarningBox);
        script.Then([&](HWND box) {
            enabledDuring = IsWindowEnabled(host.Get()) != 0;
            ownerDuring = GetWindow(box, GW_OWNER);
            PostMessageW(box, WM_CLOSE, 0, 0);
        });
        forms::ShowWarning("a warning");
        ASSERT_FALSE(script.GaveUp());
    }
    EXPECT_FALSE(enabledDuring);
    EXPECT_EQ(ownerDuring, host.Get());
    EXPECT_TRUE(IsWindowEnabled(host.Get()));
}

TEST_F(Win32Dialog, WarningBox) {
    // Long enough to need several lines, with 150 letters that hold no space, and with a '&' that
    // must arrive in the message's text unchanged.
    const std::string text = "Modem(Home): Port could not be saved in C:\\CLIENT\\CIS.INI (access denied) " +
                             std::string(150, 'w') + " & more";
    // Five ways to dismiss the box, each tried on a box of its own. All must make ShowWarning
    // return before the script's third step.
    const struct {
        const char* Name;
        std::function<void(HWND box)> Dismiss;
    } dismissals[] = {
        {"Enter", [](HWND) { PressKey(VK_RETURN); }},
        {"Escape", [](HWND) { PressKey(VK_ESCAPE); }},
        {"Alt+O", [](HWND) { PressWithAlt('O'); }},
        {"close box", [](HWND box) { PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"click on OK", [](HWND box) { Click(GetDlgItem(box, IDOK)); }},
    };
    bool first = true;
    for (const auto& dismissal : dismissals) {
        SCOPED_TRACE(dismissal.Name);
        bool checked = false;
        bool dismissed = false;
        {
            TScript script(FindWarningBox);
            // An ASSERT that fails in this step leaves the lambda before checked is set, so the
            // check after the block reports that the box was not examined to the end.
            script.Then([&](HWND box) {
                EXPECT_EQ(GetForegroundWindow(), box);
                EXPECT_EQ(TextOf(box), L"Warning");
                const HWND ok = GetDlgItem(box, IDOK);
                ASSERT_NE(ok, nullptr);
                EXPECT_EQ(TextOf(ok), L"&OK");
                EXPECT_EQ(GetWindowLongW(ok, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_DEFPUSHBUTTON));
                EXPECT_EQ(GetFocus(), ok);
                const TFontSeen font = FontOf(ok);
                EXPECT_EQ(font.Realized, L"MS Sans Serif");
                EXPECT_EQ(font.Weight, FW_BOLD);
                EXPECT_EQ(font.Height, Scaled(-11));
                // The sign and the message are the box's two static children.
                HWND sign = nullptr;
                HWND message = nullptr;
                // The two statics are told apart by their type, an icon or anything else, and not
                // by an id or their order, so the box may create them in either order.
                for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                    if (ClassOf(child) != L"Static")
                        continue;
                    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                        sign = child;
                    else
                        message = child;
                }
                ASSERT_NE(sign, nullptr);
                ASSERT_NE(message, nullptr);
                // Handles can be compared directly because LoadIconW returns a shared icon for the
                // system's own signs, the same handle at each call.
                EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(sign, STM_GETICON, 0, 0)),
                          LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_EXCLAMATION)));
                EXPECT_EQ(TextOf(message), Wide(text));
                EXPECT_EQ(FontOf(message).Realized, L"MS Sans Serif");
                RECT area{};
                SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
                const RECT bounds = ClientRectOf(message);
                EXPECT_LE(bounds.right - bounds.left, (area.right - area.left) / 2);
                // Too long for one line at that width: it wraps.
                EXPECT_GT(bounds.bottom - bounds.top, 2 * 13);
                RECT frame{};
                GetWindowRect(box, &frame);
                EXPECT_LE(std::abs((frame.left + frame.right) / 2 - (area.left + area.right) / 2), 1);
                EXPECT_LE(std::abs((frame.top + frame.bottom) / 2 - (area.top + area.bottom) / 2), 1);
                // Wholly on the screen, its button too.
                EXPECT_GE(frame.top, area.top);
                EXPECT_LE(frame.bottom, area.bottom);
                if (first)
                    Screenshot(box, "warning");
                checked = true;
            });
            script.Then([&](HWND box) { dismissal.Dismiss(box); });
            // Reached only if the box has survived its dismissal. It reports that and closes the
            // box, so that ShowWarning returns and the remaining ways are still tried.
            script.Then([&](HWND box) {
                ADD_FAILURE() << "still open";
                PostMessageW(box, WM_CLOSE, 0, 0);
            });
            forms::ShowWarning(text);
            dismissed = true;
            ASSERT_FALSE(script.GaveUp());
        }
        EXPECT_TRUE(checked);
        EXPECT_TRUE(dismissed);
        first = false;
    }
}

// The three glyphs drawn onto a background: their transparent colour leaves it showing, the rest
// of the picture covers it, in each of the two states side by side.
TEST(Win32Pictures, GlyphsDrawWithTheirTransparentColour) {
    const std::pair<const std::uint8_t*, std::size_t> glyphs[] = {
        {resources::GlyphOkBmp, resources::GlyphOkBmpSize},
        {resources::GlyphCancelBmp, resources::GlyphCancelBmpSize},
        {resources::GlyphResetBmp, resources::GlyphResetBmpSize},
    };
    // A colour picked by the test, so that any pixel still showing it counts as not covered by the
    // picture.
    constexpr COLORREF Background = RGB(10, 200, 30);
    for (const auto& [data, size] : glyphs) {
        const forms::win::TPicture picture(forms::TBitmapData(data, size));
        ASSERT_NE(picture.Bitmap(), nullptr);
        EXPECT_EQ(picture.Width(), 36);
        EXPECT_EQ(picture.Height(), 18);
        const HDC screen = GetDC(nullptr);
        const HDC dc = CreateCompatibleDC(screen);
        // Made from the screen's context and not from the memory context, which holds a monochrome
        // bitmap at first and would give one without colours.
        const HBITMAP canvas = CreateCompatibleBitmap(screen, 18, 18);
        ReleaseDC(nullptr, screen);
        const HGDIOBJ previous = SelectObject(dc, canvas);
        // Each picture is 36 by 18 and holds two states of 18 by 18; 0 and 18 are the left edges
        // of the two. The canvas is filled anew for each, so the first state cannot show through
        // the second.
        for (const int state : {0, 18}) {
            const HBRUSH brush = CreateSolidBrush(Background);
            const RECT all{0, 0, 18, 18};
            FillRect(dc, &all, brush);
            DeleteObject(brush);
            picture.Draw(dc, 0, 0, state, 18, 18, 18);
            // The lower left corner belongs to the transparent part of each glyph, so the
            // background must still be there.
            EXPECT_EQ(GetPixel(dc, 0, 17), Background) << "state at " << state;
            // Counts the pixels that differ from the background among the 324 of the canvas. More
            // than 20 shows that something was drawn, since a picture taken as wholly transparent
            // would pass the corner check too.
            int covered = 0;
            for (int y = 0; y < 18; ++y)
                for (int x = 0; x < 18; ++x)
                    covered += GetPixel(dc, x, y) != Background;
            EXPECT_GT(covered, 20) << "state at " << state;
        }
        SelectObject(dc, previous);
        DeleteObject(canvas);
        DeleteDC(dc);
    }
}

// Pictures whose bytes are not a whole bitmap are refused, whatever their header says.
TEST(Win32Pictures, BrokenBitmapsAreEmpty) {
    const std::vector<std::uint8_t> whole(resources::GlyphOkBmp,
                                          resources::GlyphOkBmp + resources::GlyphOkBmpSize);
    // Overwrites the lowest width bytes of value at offset in a copy of a good bitmap, in the
    // little-endian order of the file. Each case then differs from a readable picture in one field
    // alone, so a refusal can be put down to that field.
    const auto patched = [&](std::size_t offset, std::uint32_t value, std::size_t width) {
        std::vector<std::uint8_t> bytes = whole;
        std::memcpy(bytes.data() + offset, &value, width);
        return bytes;
    };
    // The offsets count from the start of the file, with the second header at 14: the start of the
    // pixels is at 10, the width at 18, the compression at 30 and the number of colours at 46. One
    // colour more than the 256 that 8 bits can name makes 257. The cut case in the pixels lacks
    // just the last byte.
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
    } cases[] = {
        {"empty", {}},
        {"cut in the header", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 30)},
        {"cut in the pixels", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1)},
        {"not a bitmap", patched(0, 0x4D50, 2)},
        {"pixels beyond the end", patched(10, 0xFFFFFF00u, 4)},
        {"huge width", patched(18, 0x7FFFFFFFu, 4)},
        {"compressed", patched(30, BI_RLE8, 4)},
        {"more colours than the bits hold", patched(46, 257, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const forms::win::TPicture picture(forms::TBitmapData(c.Bytes.data(), c.Bytes.size()));
        EXPECT_EQ(picture.Bitmap(), nullptr);
    }
}

// Standard error of this process, read back through a pipe while a test stands.
class TStandardErrorCapture {
public:
    // Puts a pipe in the place of the process's standard error handle. This catches what is
    // written through a handle asked for after this point. The pipe's buffer of 64 KiB must hold
    // what a test writes between two reads, since writer and reader are the same thread and a full
    // pipe would block.
    TStandardErrorCapture() : previous_(GetStdHandle(STD_ERROR_HANDLE)) {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
        if (CreatePipe(&read_, &write_, &attributes, 1 << 16))
            SetStdHandle(STD_ERROR_HANDLE, write_);
    }
    ~TStandardErrorCapture() {
        // The old handle is put back before the pipe is closed, so that standard error never
        // refers to a closed handle.
        SetStdHandle(STD_ERROR_HANDLE, previous_);
        CloseHandle(write_);
        CloseHandle(read_);
    }
    // What was written so far.
    std::string Text() {
        std::string text;
        DWORD available = 0;
        // Looks before it reads, because reading an empty pipe would wait for a writer that is
        // this same thread. What is read is gone from the pipe, so a second call returns just what
        // was written since the first.
        while (PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!ReadFile(read_, chunk.data(), available, &got, nullptr) || got == 0)
                break;
            text.append(chunk, 0, got);
        }
        return text;
    }

private:
    HANDLE previous_;
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
};

TEST(Win32DialogWithoutDisplay, CountsAsClosedByItsCloseBox) {
    char display[8];
    // A result of 0 means the variable is not set. The test belongs in a run of its own without a
    // display; with one, ShowModal would wait for a user.
    ASSERT_EQ(GetEnvironmentVariableA("DISPLAY", display, sizeof display), 0u) << "runs without a display";
    Dllform::SaveRequested = false;
    TStandardErrorCapture standardError;
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
    // With no window to show, ShowModal must return at once, with the same result as the close box
    // and without a save request, and say so on standard error.
    EXPECT_EQ(form.ShowModal(), forms::mrCancel);
    EXPECT_FALSE(Dllform::SaveRequested);
    EXPECT_EQ(standardError.Text(), std::string(forms::ClosedUnseenText) + "\r\n");

    forms::ShowWarning("Key \x80 missing\x1B[2J");
    // The escape character, 0x1B, comes out as '^' and '[', so a terminal does not obey the
    // sequence that would clear its screen. The byte 0x80 is passed on unchanged. The dialog's
    // line is not seen again, as the call above has already read it.
    EXPECT_EQ(standardError.Text(), "Key \x80 missing^[[2J\r\n");
}

// Makes the input of a row of the warning box's table.
void PerformOnWarning(HWND box, warning_behaviour::TInput input) {
    using warning_behaviour::TInput;
    // The counterpart of Perform for the warning box, which has no form behind it: its button is
    // found by the standard id IDOK and not through a list of controls.
    switch (input) {
    case TInput::Enter:
        PressKey(VK_RETURN);
        break;
    case TInput::Escape:
        PressKey(VK_ESCAPE);
        break;
    case TInput::Space:
        PressKey(VK_SPACE);
        break;
    case TInput::AltO:
        PressWithAlt('O');
        break;
    case TInput::AltM:
        PressWithAlt('M');
        break;
    case TInput::CloseBox:
        PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case TInput::ClickOk:
        Click(GetDlgItem(box, IDOK));
        break;
    case TInput::TypeX:
        TypeText(L"x");
        break;
    case TInput::Tab:
        PressKey(VK_TAB);
        break;
    }
}

class Win32WarningBehaviour : public Win32Dialog, public ::testing::WithParamInterface<int> {};

// Works like the dialog's table test: after the row's single input a last step notes that the box
// is still open, looks at the focus and closes it. If the input dismissed the box, that step is
// dropped and open stays false.
TEST_P(Win32WarningBehaviour, AnswersTheUserAsTheFormsRulesSay) {
    const warning_behaviour::TRow& expected = warning_behaviour::Rows()[GetParam()];
    SCOPED_TRACE(expected.Name);
    bool open = false;
    bool focusOnOk = false;
    {
        TScript script(FindWarningBox);
        script.Then([](HWND box) { ASSERT_EQ(GetForegroundWindow(), box); });
        script.Then([&](HWND box) { PerformOnWarning(box, expected.Input); });
        script.Then([&](HWND box) {
            open = true;
            // Read while the box is up; afterwards there is neither a focus nor a button to
            // compare.
            focusOnOk = GetFocus() == GetDlgItem(box, IDOK);
            PostMessageW(box, WM_CLOSE, 0, 0);
        });
        forms::ShowWarning(warning_behaviour::Text);
        ASSERT_FALSE(script.GaveUp());
        ASSERT_GE(script.StepsRun(), 1) << "the box never came up";
    }
    EXPECT_EQ(!open, expected.Dismissed);
    // An input that does not dismiss the box must leave the keyboard focus on its OK button, so
    // that Enter or Space still works for the user.
    if (open) {
        EXPECT_TRUE(focusOnOk);
    }
}

// The range stops before its second number, so the parameters are exactly the valid indices of the
// table, and rows added there are tested without a change here.
INSTANTIATE_TEST_SUITE_P(Rows, Win32WarningBehaviour,
                         ::testing::Range(0, static_cast<int>(warning_behaviour::Rows().size())),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return warning_behaviour::RowName(row.param);
                         });

INSTANTIATE_TEST_SUITE_P(Rows, Win32DialogBehaviour,
                         ::testing::Range(0, static_cast<int>(dialog_behaviour::Rows().size())),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return dialog_behaviour::RowName(row.param);
                         });

} // namespace
