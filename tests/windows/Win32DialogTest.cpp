// The setting dialog and the warning box through the Win32 front-end, on a display: the behaviour
// table driven by a scripted user inside the dialog's own modal loop (keys and clicks through
// SendInput, the close box through the system menu's Close), the window's size, fonts and colours,
// the edit box's limits, the owner window, and screenshots. Without a display, the dialog counts
// as closed by its close box.
#include "DialogBehaviour.h"

#include "Dllform/ModuleState.h"
#include "Dllform/PasswordForm.h"
#include "Resources.h"
#include "forms/Application.h"
#include "forms/MessageBox.h"
#include "forms/WarningBox.h"
#include "forms/win/WinDialog.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#undef WriteProfileString
#undef ReplaceFile

#include <cstdio>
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

std::wstring Wide(std::string_view text) {
    std::wstring wide(text.size(), L'\0');
    const int count = MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                          static_cast<int>(wide.size()));
    wide.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return wide;
}

std::wstring TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

struct TWindowSearch {
    const wchar_t* ClassName;
    HWND Owner; // null: a visible top-level window of the class; else one that owner owns
    HWND Found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<TWindowSearch*>(parameter);
    const bool wanted = search.Owner ? GetWindow(window, GW_OWNER) == search.Owner : IsWindowVisible(window) != 0;
    if (wanted && ClassOf(window) == search.ClassName) {
        search.Found = window;
        return FALSE;
    }
    return TRUE;
}

// The thread's window of class className: visible when owner is null, else owned by owner.
HWND FindOwnWindow(const wchar_t* className, HWND owner = nullptr) {
    TWindowSearch search{className, owner, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

HWND FindDialog() {
    return FindOwnWindow(forms::win::DialogClassName);
}

HWND FindWarningBox() {
    return FindOwnWindow(L"TalverinWarning");
}

// The child of dialog that draws control of form.
HWND ControlWindow(HWND dialog, const forms::TForm& form, const forms::TControl& control) {
    const auto& controls = form.Controls();
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i] == &control)
            return GetDlgItem(dialog, forms::win::FirstControlId + static_cast<int>(i));
    return nullptr;
}

// The name of the control whose window has the keyboard focus; empty when none has.
std::string FocusedControl(HWND dialog, const forms::TForm& form) {
    const HWND focus = GetFocus();
    if (!focus || GetParent(focus) != dialog)
        return {};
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
    const HWND tooltip = TooltipOf(dialog);
    if (!tooltip)
        return std::nullopt;
    wchar_t text[512] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = offsetof(TTTOOLINFOW, lParam) + sizeof(LPARAM);
    tool.hwnd = dialog;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text;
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
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

void PressKey(WORD key) {
    SendKey(key, false);
    SendKey(key, true);
}

void PressWithAlt(WORD key) {
    SendKey(VK_MENU, false);
    PressKey(key);
    SendKey(VK_MENU, true);
}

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
    POINT point = at ? *at : POINT{client.right / 2, client.bottom / 2};
    ClientToScreen(window, &point);
    SetCursorPos(point.x, point.y);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, input, sizeof(INPUT));
}

void PutOnClipboard(std::wstring_view text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    ASSERT_NE(block, nullptr);
    auto* data = static_cast<wchar_t*>(GlobalLock(block));
    std::memcpy(data, text.data(), text.size() * sizeof(wchar_t));
    data[text.size()] = L'\0';
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

// Takes what is shown in window's frame from the screen, as the user sees it, into a bitmap file.
void Screenshot(HWND window, const char* name) {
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
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    EXPECT_TRUE(BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY));
    GdiFlush();
    const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageSize;
    const std::string path = std::string(TALVERIN_SCREENSHOT_DIR) + "/" + name + ".bmp";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    EXPECT_EQ(std::fwrite(&file, sizeof file, 1, out), 1u);
    EXPECT_EQ(std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out), 1u);
    EXPECT_EQ(std::fwrite(bits, imageSize, 1, out), 1u);
    EXPECT_EQ(std::fclose(out), 0);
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

    explicit TScript(std::function<HWND()> findWindow) : findWindow_(std::move(findWindow)) {
        Current = this;
        start_ = GetTickCount();
        timer_ = SetTimer(nullptr, 0, StepInterval, Tick);
    }
    ~TScript() {
        KillTimer(nullptr, timer_);
        Current = nullptr;
        // What is left of the input (a key's release after the window went) is handled now, so
        // that it reaches no later window.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    TScript(const TScript&) = delete;
    TScript& operator=(const TScript&) = delete;

    void Then(TStepFunction step) { steps_.push_back(std::move(step)); }

    // Whether every step ran while its window was still there.
    bool Finished() const { return steps_.empty() && started_; }
    // Whether the bound ran out, and the window was closed for it.
    bool GaveUp() const { return gaveUp_; }
    // How many steps ran.
    int StepsRun() const { return stepsRun_; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (Current)
            Current->Step();
    }

    void Step() {
        const HWND window = findWindow_();
        if (!window) {
            if (started_)
                steps_.clear();
            else if (GetTickCount() - start_ > ScriptBound)
                gaveUp_ = true, steps_.clear();
            return;
        }
        started_ = true;
        if (GetTickCount() - start_ > ScriptBound) {
            gaveUp_ = true;
            steps_.clear();
            PostMessageW(window, WM_CLOSE, 0, 0);
            return;
        }
        if (steps_.empty() || running_)
            return;
        running_ = true;
        const TStepFunction step = std::move(steps_.front());
        steps_.pop_front();
        step(window);
        ++stepsRun_;
        running_ = false;
    }

    static inline TScript* Current = nullptr;
    std::function<HWND()> findWindow_;
    std::deque<TStepFunction> steps_;
    UINT_PTR timer_ = 0;
    DWORD start_ = 0;
    bool started_ = false;
    bool running_ = false;
    bool gaveUp_ = false;
    int stepsRun_ = 0;
};

// Makes the input of one step of the behaviour table.
void Perform(HWND dialog, const TPasswordForm& form, const dialog_behaviour::TStep& step) {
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
        Click(ControlWindow(dialog, form, form.CheckBox1), POINT{6, 8});
        break;
    case TInput::Type:
        TypeText(Wide(step.Text));
        break;
    }
}

class Win32Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        Dllform::SavedSetting = TBoundedString(dialog_behaviour::Saved);
        Dllform::SaveRequested = false;
    }
    void TearDown() override {
        EXPECT_EQ(forms::Application.FormCount(), 0u);
        EXPECT_EQ(FindDialog(), nullptr);
        EXPECT_EQ(FindWarningBox(), nullptr);
    }
};

class Win32DialogBehaviour : public Win32Dialog, public ::testing::WithParamInterface<int> {};

TEST_P(Win32DialogBehaviour, AnswersTheUserAsTheFormsRulesSay) {
    const dialog_behaviour::TRow& expected = dialog_behaviour::Rows()[GetParam()];
    SCOPED_TRACE(expected.Name);
    TPasswordForm form(&forms::Application);
    form.Configure(expected.View, TBoundedString(dialog_behaviour::Label), TBoundedString(dialog_behaviour::Value));

    bool open = false;
    std::string focus;
    std::vector<std::optional<std::wstring>> hints;
    std::vector<std::optional<std::wstring>> labelHints;
    {
        TScript script(FindDialog);
        script.Then([](HWND dialog) { ASSERT_EQ(GetForegroundWindow(), dialog); });
        for (const dialog_behaviour::TStep& step : expected.Steps)
            script.Then([&form, step](HWND dialog) { Perform(dialog, form, step); });
        script.Then([&](HWND dialog) {
            open = true;
            focus = FocusedControl(dialog, form);
            for (const forms::TControl* control :
                 {static_cast<const forms::TControl*>(&form.Edit1), static_cast<const forms::TControl*>(&form.BitBtn1),
                  static_cast<const forms::TControl*>(&form.BitBtn2), static_cast<const forms::TControl*>(&form.BitBtn3),
                  static_cast<const forms::TControl*>(&form.CheckBox1)})
                hints.push_back(HintOver(dialog, ControlWindow(dialog, form, *control)));
            for (const forms::TControl* control :
                 {static_cast<const forms::TControl*>(&form.Label1), static_cast<const forms::TControl*>(&form.Label2)})
                labelHints.push_back(HintOver(dialog, ControlWindow(dialog, form, *control)));
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        });
        form.ShowModal();
        ASSERT_FALSE(script.GaveUp());
        ASSERT_GE(script.StepsRun(), 1) << "the dialog never came up";
    }

    EXPECT_EQ(!open, expected.Closed);
    EXPECT_EQ(Dllform::SaveRequested, expected.SaveRequested);
    EXPECT_EQ(form.Edit1.Text, expected.Edit1Text);
    for (const auto& hint : labelHints)
        EXPECT_FALSE(hint.has_value()) << "a label shows a tooltip";
    if (!expected.Closed && expected.Focus)
        EXPECT_EQ(focus, expected.Focus);
    if (expected.HintsOn) {
        ASSERT_EQ(hints.size(), 5u);
        const std::wstring texts[] = {Wide(form.Edit1.Hint), Wide(form.BitBtn1.Hint), Wide(form.BitBtn2.Hint),
                                      Wide(form.BitBtn3.Hint), Wide(form.CheckBox1.Hint)};
        for (std::size_t i = 0; i < hints.size(); ++i) {
            EXPECT_EQ(hints[i].has_value(), *expected.HintsOn) << "control " << i;
            if (hints[i] && *expected.HintsOn)
                EXPECT_EQ(*hints[i], texts[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Win32DialogBehaviour,
                         ::testing::Range(0, static_cast<int>(dialog_behaviour::Rows().size())),
                         [](const ::testing::TestParamInfo<int>& info) { return dialog_behaviour::RowName(info.param); });

} // namespace
