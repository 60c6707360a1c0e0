#include "WinWarningBox.h"

#include "WinModalWindow.h"
#include "WinSupport.h"
#include "WinText.h"
#include "forms/WarningBox.h"

#include <commctrl.h>

#include <algorithm>

namespace forms::win {

namespace {

constexpr const wchar_t* BoxClassName = L"TalverinWarning";
constexpr DWORD BoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD BoxExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// The box's layout, in pixels at 96 pixels per inch: the margin around everything, the gap between the sign
// and the text and between the text and the button, and the button's size.
constexpr int Margin = 12;
constexpr int Gap = 12;
constexpr int ButtonGap = 10;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 23;

constexpr int SignId = 100;
constexpr int MessageId = 101;

// The message is plain text: an "&" in a file's name is shown as it is. Long words break where the
// width ends, so no part of the text is clipped.
constexpr UINT MessageFormat = DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS;

// The message is plain text, whatever "&" it holds, and the box's one accelerator is the form's.
// Yet the dialog manager takes the character after an "&" of a static control's text for a
// mnemonic of its own (Wine does, SS_NOPREFIX or not), moving the focus off the button between a
// key's press and its release, so that Space no longer pressed it. The message tells the dialog
// manager it is no static control it should search.
LRESULT CALLBACK PlainTextProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                    DWORD_PTR) {
    if (message == WM_GETDLGCODE)
        return 0;
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(window, PlainTextProcedure, id);
    return DefSubclassProc(window, message, wParam, lParam);
}

class TWarningBox final : public TModalWindow {
public:
    explicit TWarningBox(TFormDoor& form)
        : TModalWindow(form, BoxClassName, WindowProcedure), warning_(form),
          text_(ToWide(form.WarningText().Caption)) {}
    ~TWarningBox() override { Destroy(); }

    bool Create();
    void Run() { RunModal(); }

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The button has the focus from the start, and keeps it: it is the box's one control.
    void ShowFocus() override { SetFocus(button_); }

    TFormDoor& warning_;
    std::wstring text_;
    // The screen's pixels per inch, to which the box's pixels at 96 are scaled.
    int dpi_ = ScreenPixelsPerInch();
    TFontHandle font_{warning_.Font(), dpi_};
    HWND button_ = nullptr;
};

bool TWarningBox::Create() {
    if (!class_.Registered())
        return false;
    window_ =
        CreateWindowExW(BoxExStyle, BoxClassName, ToWide(warning_.Caption()).c_str(), BoxStyle, CW_USEDEFAULT,
                        CW_USEDEFAULT, 100, 100, owner_.Get(), nullptr, ModuleInstance(), this);
    if (!window_)
        return false;
    TrimSystemMenu(window_);

    // The text's width: its own, up to half the screen's, then as tall as it wraps to.
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
        area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const int halfScreen = std::max<int>((area.right - area.left) / 2, 1);
    RECT measured{0, 0, halfScreen, 0};
    if (const HDC dc = GetDC(window_)) {
        const HGDIOBJ previous = SelectObject(dc, font_.Get());
        // Unwrapped first: the width the text would take on lines of its own.
        RECT line{0, 0, 0, 0};
        DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &line,
                  (MessageFormat & ~(DT_WORDBREAK | DT_EDITCONTROL)) | DT_CALCRECT);
        measured.right = std::min<int>(line.right + 1, halfScreen);
        DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &measured, MessageFormat | DT_CALCRECT);
        SelectObject(dc, previous);
        ReleaseDC(window_, dc);
    }
    const int textWidth = std::min<int>(measured.right - measured.left, halfScreen);
    const int textHeight = measured.bottom - measured.top;

    const int margin = ScaledPixels(Margin, dpi_);
    const int buttonWidth = ScaledPixels(ButtonWidth, dpi_);
    const int buttonHeight = ScaledPixels(ButtonHeight, dpi_);
    const int signSize = GetSystemMetrics(SM_CXICON);
    const int rowHeight = std::max(signSize, textHeight);
    const int textLeft = margin + signSize + ScaledPixels(Gap, dpi_);
    const int clientWidth = std::max(textLeft + textWidth + margin, buttonWidth + 2 * margin);
    const int buttonTop = margin + rowHeight + ScaledPixels(ButtonGap, dpi_);
    const int clientHeight = buttonTop + buttonHeight + margin;

    const SIZE size = WindowSizeFor(clientWidth, clientHeight, BoxStyle, BoxExStyle);
    SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    const HINSTANCE instance = ModuleInstance();
    const HWND sign = CreateWindowExW(
        0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, margin, margin, signSize, signSize, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(SignId)), instance, nullptr);
    if (sign)
        SendMessageW(sign, STM_SETICON,
                     reinterpret_cast<WPARAM>(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_EXCLAMATION))),
                     0);
    const HWND message = CreateWindowExW(
        0, L"STATIC", text_.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, textLeft,
        margin + (rowHeight - textHeight) / 2, textWidth, textHeight, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(MessageId)), instance, nullptr);
    button_ = CreateWindowExW(0, L"BUTTON", ToWide(warning_.WarningButton().Caption).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                              (clientWidth - buttonWidth) / 2, buttonTop, buttonWidth, buttonHeight, window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance, nullptr);
    if (!message || !button_)
        return false;
    SetWindowSubclass(message, PlainTextProcedure, 1, 0);
    for (const HWND child : {window_, message, button_})
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    return true;
}

LRESULT CALLBACK TWarningBox::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<TWarningBox*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetPropW(window, BoxClassName, self);
    }
    auto* self = static_cast<TWarningBox*>(GetPropW(window, BoxClassName));
    if (message == WM_NCDESTROY) {
        RemovePropW(window, BoxClassName);
        if (self)
            self->window_ = nullptr;
        return DefDlgProcW(window, message, wParam, lParam);
    }
    if (!self || !self->window_)
        return DefDlgProcW(window, message, wParam, lParam);
    try {
        switch (message) {
        case WM_COMMAND:
            // The button, and the dialog manager's Enter and Escape should they come this way.
            if (LOWORD(wParam) == IDOK) {
                self->Dispatch([&] { self->warning_.ButtonClicked(self->warning_.WarningButton()); });
                return 0;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                self->Dispatch([&] { self->warning_.EscapePressed(); });
                return 0;
            }
            break;
        case WM_CLOSE:
            self->CloseBox();
            return 0;
        case WM_CTLCOLORSTATIC: {
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, ToColorRef(self->warning_.Font().Color));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        default:
            break;
        }
    } catch (...) {
        self->Fail(std::current_exception());
        return 0;
    }
    return DefDlgProcW(window, message, wParam, lParam);
}

} // namespace

bool ShowWarningBox(TFormDoor& form) {
    TWarningBox box(form);
    if (!box.Create())
        return false;
    box.Run();
    return true;
}

} // namespace forms::win
