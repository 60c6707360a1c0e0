#include "WinDialog.h"

#include "WinPictures.h"
#include "WinSupport.h"
#include "WinText.h"
#include "forms/Form.h"

#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <vector>

namespace forms::win {

namespace {

constexpr DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
// A fixed dialog frame, whose caption bar holds no icon; Tab moves into its children.
constexpr DWORD DialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// Milliseconds before a control's tooltip shows, as the forms library's hints wait.
constexpr int HintPause = 800;

// The size of a tool's description that every version of the tooltips takes: up to lParam,
// without the field that only version 6 knows.
constexpr UINT ToolInfoSize = offsetof(TTTOOLINFOW, lParam) + sizeof(LPARAM);

bool KeyIsDown(int key) {
    return (GetKeyState(key) & 0x8000) != 0;
}

class TWinDialog {
public:
    explicit TWinDialog(TForm& form) : form_(form) {}
    ~TWinDialog();
    TWinDialog(const TWinDialog&) = delete;
    TWinDialog& operator=(const TWinDialog&) = delete;

    // Makes the window and its controls, hidden; false when no window can be made here.
    bool Create();
    // Shows the window and runs its modal loop until the form's modal result is set or it is
    // closed; then rethrows what an event method threw.
    void Run();

private:
    struct TBinding {
        TControl* Control;
        int Index; // in form.Controls()
        HWND Window = nullptr;
        TPicture Glyph;
        bool HintRegistered = false;
    };

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK EditProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR self);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    bool CreateControl(TBinding& binding);
    int Scaled(int value) const { return ScaledPixels(value, dpi_); }
    const TFont& FontOf(const TControl& control) const { return control.Font ? *control.Font : form_.Font; }
    HFONT FontHandleOf(const TControl& control) { return FontHandleOf(FontOf(control)); }
    HFONT FontHandleOf(const TFont& font);
    TBinding* Find(HWND window);
    TBinding* FindById(int id);
    HWND WindowOf(const TControl* control) const;

    // Runs one of the form's reactions to the user; an error ends the loop, a modal result closes it.
    template <typename TAction> void Dispatch(TAction&& action);
    // Brings the windows up to date with the form's state.
    void Sync();
    void SyncHint(TBinding& binding);
    // The form's ActiveControl follows the keyboard focus, where it is on one of the controls.
    void TrackFocus();
    // Puts the keyboard focus where ActiveControl points, if it can take it; an edit box that
    // selects its text on entry selects it all.
    void ShowFocus();
    // Gives Enter, Escape and the form's accelerators to the form; false for every other message.
    bool HandleFormKey(const MSG& message);
    void DrawButton(const DRAWITEMSTRUCT& item);
    void Finish() {
        finished_ = true;
        // Wakes the loop if this came from a message sent from elsewhere.
        PostMessageW(window_, WM_NULL, 0, 0);
    }

    TForm& form_;
    // Before everything that holds a window, so that it goes after them.
    TFormClass class_{DialogClassName, WindowProcedure};
    std::vector<TBinding> bindings_;
    std::vector<std::pair<TFont, TFontHandle>> fonts_;
    TModalOwner owner_;
    HWND window_ = nullptr;
    HWND tooltip_ = nullptr;
    // The screen's pixels per inch: the form's pixels, at 96, are scaled to it.
    int dpi_ = 96;
    const TControl* focusDrawn_ = nullptr;
    std::exception_ptr error_;
    bool finished_ = false;
    // An accelerator's key was taken while Alt was down: the release of Alt that follows must not
    // open the system menu, as it would after Alt alone.
    bool altUsed_ = false;
};

TWinDialog::~TWinDialog() {
    // The owner first, so that the activation goes back to it when the dialog goes.
    owner_.Enable();
    if (window_)
        DestroyWindow(window_);
}

HFONT TWinDialog::FontHandleOf(const TFont& font) {
    for (const auto& [made, handle] : fonts_)
        if (made.Name == font.Name && made.Height == font.Height && made.Bold == font.Bold)
            return handle.Get();
    fonts_.emplace_back(font, TFontHandle(font, dpi_));
    return fonts_.back().second.Get();
}

bool TWinDialog::Create() {
    InitCommonControlsOnce();
    if (!class_.Registered())
        return false;
    dpi_ = ScreenPixelsPerInch();
    const SIZE size =
        WindowSizeFor(Scaled(form_.ClientWidth), Scaled(form_.ClientHeight), DialogStyle, DialogExStyle);
    window_ = CreateWindowExW(DialogExStyle, DialogClassName, ToWide(form_.Caption).c_str(), DialogStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy, owner_.Get(), nullptr,
                              ModuleInstance(), this);
    if (!window_)
        return false;
    TrimSystemMenu(window_);
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandleOf(form_.Font)), FALSE);
    // The form's icon is given neither to the window nor to its class: a fixed dialog frame has
    // only the close box in its caption bar, and Wine would draw either icon there.

    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, ModuleInstance(), nullptr);
    if (tooltip_) {
        SendMessageW(tooltip_, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(HintPause, 0));
        SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    }

    // The children in tab order first, then the rest: the dialog manager's Tab follows this order.
    const std::vector<TControl*>& controls = form_.Controls();
    std::vector<TControl*> order = form_.TabOrder();
    for (TControl* control : controls)
        if (std::find(order.begin(), order.end(), control) == order.end())
            order.push_back(control);
    bindings_.reserve(order.size());
    for (TControl* control : order) {
        const auto index =
            static_cast<int>(std::find(controls.begin(), controls.end(), control) - controls.begin());
        bindings_.push_back({control, index, nullptr, TPicture(), false});
        if (!CreateControl(bindings_.back()))
            return false;
    }
    Sync();
    return true;
}

bool TWinDialog::CreateControl(TBinding& binding) {
    TControl& control = *binding.Control;
    const wchar_t* className = L"STATIC";
    DWORD style = WS_CHILD;
    DWORD exStyle = 0;
    if (control.TabOrder >= 0)
        style |= WS_TABSTOP;
    switch (control.Kind) {
    case TControlKind::Label: {
        const auto& label = static_cast<const TLabel&>(control);
        style |= label.Alignment == TAlignment::Center ? SS_CENTER : SS_LEFT;
        // SS_LEFT and SS_CENTER wrap words; a label that must not gets one line.
        if (!label.WordWrap)
            style = (style & ~(SS_LEFT | SS_CENTER)) | SS_LEFTNOWORDWRAP;
        break;
    }
    case TControlKind::Edit:
        className = L"EDIT";
        style |= ES_LEFT | ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
    case TControlKind::BitBtn:
        className = L"BUTTON";
        style |= BS_OWNERDRAW;
        binding.Glyph = TPicture(static_cast<const TBitBtn&>(control).Glyph);
        break;
    case TControlKind::CheckBox:
        className = L"BUTTON";
        style |= BS_AUTOCHECKBOX;
        break;
    }
    int left = control.Left;
    int top = control.Top;
    int right = control.Left + control.Width;
    if (control.Kind == TControlKind::Label && static_cast<const TLabel&>(control).Align == TAlign::Bottom) {
        left = 0;
        top = form_.ClientHeight - control.Height;
        right = form_.ClientWidth;
    }
    // The edges are scaled, not the sizes, so that neighbours stay as close as they were.
    const int bottom = top + control.Height;
    binding.Window =
        CreateWindowExW(exStyle, className, L"", style, Scaled(left), Scaled(top),
                        Scaled(right) - Scaled(left), Scaled(bottom) - Scaled(top), window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(FirstControlId + binding.Index)),
                        ModuleInstance(), nullptr);
    if (!binding.Window)
        return false;
    SendMessageW(binding.Window, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandleOf(control)), FALSE);
    if (control.Kind == TControlKind::Edit) {
        const auto& edit = static_cast<const TEdit&>(control);
        if (edit.MaxLength > 0)
            SendMessageW(binding.Window, EM_SETLIMITTEXT, edit.MaxLength, 0);
        SetWindowSubclass(binding.Window, EditProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
    }
    return true;
}

TWinDialog::TBinding* TWinDialog::Find(HWND window) {
    for (TBinding& binding : bindings_)
        if (binding.Window == window)
            return &binding;
    return nullptr;
}

TWinDialog::TBinding* TWinDialog::FindById(int id) {
    for (TBinding& binding : bindings_)
        if (FirstControlId + binding.Index == id)
            return &binding;
    return nullptr;
}

HWND TWinDialog::WindowOf(const TControl* control) const {
    for (const TBinding& binding : bindings_)
        if (binding.Control == control)
            return binding.Window;
    return nullptr;
}

void TWinDialog::Sync() {
    for (TBinding& binding : bindings_) {
        TControl& control = *binding.Control;
        const HWND window = binding.Window;
        std::string text;
        switch (control.Kind) {
        case TControlKind::Label:
            text = static_cast<TLabel&>(control).Caption;
            break;
        case TControlKind::Edit:
            text = static_cast<TEdit&>(control).Text;
            break;
        case TControlKind::BitBtn:
            text = static_cast<TBitBtn&>(control).Caption;
            break;
        case TControlKind::CheckBox: {
            const auto& checkBox = static_cast<TCheckBox&>(control);
            text = checkBox.Caption;
            SendMessageW(window, BM_SETCHECK, checkBox.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        }
        }
        const std::wstring wide = ToWide(text);
        if (WindowText(window) != wide) {
            SetWindowTextW(window, wide.c_str());
            // Text put in by the form leaves the cursor after it, so that typing goes on from there.
            if (control.Kind == TControlKind::Edit)
                SendMessageW(window, EM_SETSEL, wide.size(), static_cast<LPARAM>(wide.size()));
        }
        if (!IsWindowEnabled(window) != !control.Enabled)
            EnableWindow(window, control.Enabled);
        // The window's own flag: IsWindowVisible is false for every child while the dialog is hidden.
        const bool shown = (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
        if (shown != control.Visible)
            ShowWindow(window, control.Visible ? SW_SHOWNA : SW_HIDE);
        SyncHint(binding);
    }
}

void TWinDialog::SyncHint(TBinding& binding) {
    const TControl& control = *binding.Control;
    if (!tooltip_ || binding.HintRegistered == control.ShowsHint())
        return;
    TTTOOLINFOW tool{};
    tool.cbSize = ToolInfoSize;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(binding.Window);
    if (control.ShowsHint()) {
        std::wstring hint = ToWide(control.Hint);
        tool.lpszText = hint.data();
        binding.HintRegistered =
            SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
    } else {
        SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        binding.HintRegistered = false;
    }
}

void TWinDialog::TrackFocus() {
    if (const TBinding* binding = Find(GetFocus()))
        form_.ActiveControl = binding->Control;
    // The button Enter presses shows the default frame: it moves with the focus.
    if (form_.ActiveControl != focusDrawn_) {
        focusDrawn_ = form_.ActiveControl;
        for (const TBinding& binding : bindings_)
            if (binding.Control->Kind == TControlKind::BitBtn)
                InvalidateRect(binding.Window, nullptr, FALSE);
    }
}

void TWinDialog::ShowFocus() {
    const HWND window = WindowOf(form_.ActiveControl);
    if (!window || !form_.ActiveControl->CanFocus())
        return;
    SetFocus(window);
    const TControl& control = *form_.ActiveControl;
    if (control.Kind == TControlKind::Edit && static_cast<const TEdit&>(control).AutoSelect)
        SendMessageW(window, EM_SETSEL, 0, -1);
}

template <typename TAction> void TWinDialog::Dispatch(TAction&& action) {
    if (finished_)
        return;
    TrackFocus();
    const TControl* focused = form_.ActiveControl;
    try {
        action();
    } catch (...) {
        error_ = std::current_exception();
        Finish();
        return;
    }
    Sync();
    if (form_.ModalResult != mrNone)
        Finish();
    else if (form_.ActiveControl != focused)
        ShowFocus();
    TrackFocus();
}

bool TWinDialog::HandleFormKey(const MSG& message) {
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd))
        return false;
    const auto key = static_cast<int>(message.wParam);
    const bool altDown = (message.lParam & (1 << 29)) != 0;
    if (message.message == WM_KEYDOWN && !KeyIsDown(VK_CONTROL) && !KeyIsDown(VK_SHIFT)) {
        if (key == VK_RETURN) {
            Dispatch([&] { form_.EnterPressed(); });
            return true;
        }
        if (key == VK_ESCAPE) {
            Dispatch([&] { form_.EscapePressed(); });
            return true;
        }
        return false;
    }
    if (message.message == WM_SYSKEYDOWN && altDown && !KeyIsDown(VK_CONTROL)) {
        if (key == VK_MENU || key == VK_LMENU || key == VK_RMENU) {
            altUsed_ = false;
            return false;
        }
        // The key's character without its modifiers: letters come in upper case, which the form
        // folds. A dead key has no character of its own here.
        const UINT character = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_CHAR);
        if (character == 0 || (character & 0x80000000u) ||
            !form_.AcceleratorTarget(static_cast<char32_t>(character & 0xFFFF)))
            return false;
        altUsed_ = true;
        Dispatch([&] { form_.AcceleratorPressed(static_cast<char32_t>(character & 0xFFFF)); });
        return true;
    }
    if ((message.message == WM_SYSKEYUP || message.message == WM_KEYUP) &&
        (key == VK_MENU || key == VK_LMENU || key == VK_RMENU) && altUsed_) {
        altUsed_ = false;
        return true;
    }
    return false;
}

void TWinDialog::Run() {
    CentreOnScreen(window_);
    ShowWindow(window_, SW_SHOW);
    owner_.Disable();
    SetForegroundWindow(window_);
    UpdateWindow(window_);
    ShowFocus();
    TrackFocus();
    MSG message;
    while (!finished_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // The host's thread is asked to end: the dialog closes as by its close box, and the
            // request stays for the host's own loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            Dispatch([&] { form_.CloseRequested(); });
            break;
        }
        if (got < 0)
            break;
        if (!HandleFormKey(message) && !IsDialogMessageW(window_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (!finished_)
            TrackFocus();
    }
    if (error_)
        std::rethrow_exception(error_);
}

void TWinDialog::DrawButton(const DRAWITEMSTRUCT& item) {
    TBinding* binding = FindById(static_cast<int>(item.CtlID));
    if (!binding || binding->Control->Kind != TControlKind::BitBtn)
        return;
    const auto& button = static_cast<const TBitBtn&>(*binding->Control);
    const HDC dc = item.hDC;
    RECT rect = item.rcItem;
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    const bool enabled = (item.itemState & ODS_DISABLED) == 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;

    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    // The button that Enter would press has a dark frame of its own around the bevel.
    if (form_.EnterButton() == &button) {
        FrameRect(dc, &rect, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&rect, -1, -1);
    }
    if (pushed)
        FrameRect(dc, &rect, GetSysColorBrush(COLOR_BTNSHADOW));
    else
        DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH);

    const int width = item.rcItem.right - item.rcItem.left;
    const int height = item.rcItem.bottom - item.rcItem.top;
    const int shift = pushed ? 1 : 0;
    int textLeft = 0;
    const TPicture& glyph = binding->Glyph;
    if (glyph.Bitmap()) {
        const int states = std::max(button.NumGlyphs, 1);
        const int glyphWidth = glyph.Width() / states;
        const int drawnWidth = Scaled(glyphWidth);
        const int drawnHeight = Scaled(glyph.Height());
        // The bevel is 2 pixels wide; the margin is counted inside it.
        const int glyphLeft = button.Margin >= 0 ? Scaled(button.Margin + 2) : (width - drawnWidth) / 2;
        const int source = !enabled && states >= 2 ? glyphWidth : 0;
        glyph.Draw(dc, glyphLeft + shift, (height - drawnHeight) / 2 + shift, source, glyphWidth, drawnWidth,
                   drawnHeight);
        textLeft = glyphLeft + drawnWidth + Scaled(std::max(button.Spacing, 0));
    }
    const std::wstring caption = ToWide(button.Caption);
    RECT textRect{textLeft + shift, shift, width + shift, height + shift};
    const HGDIOBJ previousFont = SelectObject(dc, FontHandleOf(button));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? (FontOf(button).Color == ColorWindowText ? GetSysColor(COLOR_BTNTEXT)
                                                                        : ToColorRef(FontOf(button).Color))
                             : GetSysColor(COLOR_GRAYTEXT));
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &textRect, format);
    if (focused) {
        RECT bounds = textRect;
        DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &bounds, format | DT_CALCRECT);
        const int textWidth = bounds.right - bounds.left;
        const int textHeight = bounds.bottom - bounds.top;
        RECT focus{textRect.left + (textRect.right - textRect.left - textWidth) / 2,
                   textRect.top + (textRect.bottom - textRect.top - textHeight) / 2, 0, 0};
        focus.right = focus.left + textWidth;
        focus.bottom = focus.top + textHeight;
        InflateRect(&focus, Scaled(2), Scaled(1));
        DrawFocusRect(dc, &focus);
    }
    SelectObject(dc, previousFont);
}

LRESULT TWinDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        TBinding* binding = FindById(LOWORD(wParam));
        if (!binding || reinterpret_cast<HWND>(lParam) != binding->Window)
            break;
        TControl& control = *binding->Control;
        const UINT code = HIWORD(wParam);
        if (control.Kind == TControlKind::BitBtn && code == BN_CLICKED) {
            Dispatch([&] { form_.ButtonClicked(static_cast<TBitBtn&>(control)); });
        } else if (control.Kind == TControlKind::CheckBox && code == BN_CLICKED) {
            const bool checked = SendMessageW(binding->Window, BM_GETCHECK, 0, 0) == BST_CHECKED;
            Dispatch([&] {
                auto& checkBox = static_cast<TCheckBox&>(control);
                checkBox.Checked = checked;
                form_.CheckBoxClicked(checkBox);
            });
        } else if (control.Kind == TControlKind::Edit && code == EN_CHANGE) {
            // The box holds only what 1252 can, since what it refuses is never typed in.
            if (const std::optional<std::string> text = FromWide(WindowText(binding->Window)))
                static_cast<TEdit&>(control).Text = *text;
        }
        return 0;
    }
    case WM_DRAWITEM:
        DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_CTLCOLORSTATIC: {
        const TBinding* binding = Find(reinterpret_cast<HWND>(lParam));
        if (!binding || binding->Control->Kind == TControlKind::Edit)
            break;
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, ToColorRef(FontOf(*binding->Control).Color));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        if (header.hwndFrom == tooltip_ && header.code == TTN_SHOW) {
            // A control's tooltip shows just below it, at its left edge.
            RECT control{};
            GetWindowRect(reinterpret_cast<HWND>(header.idFrom), &control);
            SetWindowPos(tooltip_, nullptr, control.left, control.bottom, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        }
        break;
    }
    case WM_CLOSE:
        // The close box and the system menu's Close; the window itself goes with the dialog.
        Dispatch([&] { form_.CloseRequested(); });
        if (!finished_)
            Finish();
        return 0;
    default:
        break;
    }
    return DefDlgProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK TWinDialog::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<TWinDialog*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetPropW(window, DialogClassName, self);
    }
    auto* self = static_cast<TWinDialog*>(GetPropW(window, DialogClassName));
    if (message == WM_NCDESTROY) {
        RemovePropW(window, DialogClassName);
        if (self)
            self->window_ = nullptr;
        return DefDlgProcW(window, message, wParam, lParam);
    }
    if (!self || !self->window_)
        return DefDlgProcW(window, message, wParam, lParam);
    // Nothing may leave through the system's frames: what the front-end itself throws (memory)
    // ends the loop and is rethrown once the window is gone, as an event method's error is.
    try {
        return self->Handle(message, wParam, lParam);
    } catch (...) {
        if (!self->error_)
            self->error_ = std::current_exception();
        self->Finish();
        return 0;
    }
}

LRESULT CALLBACK TWinDialog::EditProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR id, DWORD_PTR) {
    switch (message) {
    case WM_CHAR:
        // A character that 1252 cannot hold is refused as it is typed.
        if (!IsCp1252Unit(static_cast<wchar_t>(wParam)))
            return 0;
        break;
    case WM_PASTE: {
        // So is a paste that holds one: nothing of it goes in.
        bool refused = false;
        if (IsClipboardFormatAvailable(CF_UNICODETEXT) && OpenClipboard(window)) {
            if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
                    const std::size_t limit = GlobalSize(data) / sizeof(wchar_t);
                    const std::wstring_view clip(text, std::find(text, text + limit, L'\0') - text);
                    refused = !FromWide(clip).has_value();
                    GlobalUnlock(data);
                }
            }
            CloseClipboard();
        }
        if (refused)
            return 0;
        break;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, EditProcedure, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

bool RunDialog(TForm& form) {
    TWinDialog dialog(form);
    if (!dialog.Create())
        return false;
    dialog.Run();
    return true;
}

} // namespace forms::win
