#include "WinDialog.h"

#include "WinButton.h"
#include "WinModalWindow.h"
#include "WinPictures.h"
#include "WinSupport.h"
#include "WinText.h"
#include "forms/FormDoor.h"

#include <commctrl.h>

#include <algorithm>
#include <cstddef>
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

class TWinDialog final : public TModalWindow {
public:
    explicit TWinDialog(TFormDoor& form) : TModalWindow(form, DialogClassName, WindowProcedure) {}
    ~TWinDialog() override { Destroy(); }

    // Makes the window and its controls, hidden; false when no window can be made here.
    bool Create();
    void Run() { RunModal(); }

private:
    struct TBinding {
        const TControlView* Control;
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
    TFont FontOf(const TControlView& control) const { return form_.FontOf(control); }
    HFONT FontHandleOf(const TControlView& control) { return FontHandleOf(FontOf(control)); }
    HFONT FontHandleOf(const TFont& font);
    TBinding* Find(HWND window);
    TBinding* FindById(int id);
    HWND WindowOf(const TControlView* control) const;

    void Sync() override;
    // Registers or removes binding's tooltip as the control's hint says; true when it registered it.
    bool SyncHint(TBinding& binding);
    // Tells the tooltip where the pointer is, as a move there would.
    void RelayPointer();
    // The form's ActiveControl follows the keyboard focus, where it is on one of the controls.
    void TrackFocus() override;
    // Puts the keyboard focus where ActiveControl points, if it can take it; an edit box that
    // selects its text on entry selects it all.
    void ShowFocus() override;

    std::vector<TBinding> bindings_;
    std::vector<std::pair<TFont, TFontHandle>> fonts_;
    HWND tooltip_ = nullptr;
    // The screen's pixels per inch: the form's pixels, at 96, are scaled to it.
    int dpi_ = 96;
    const TControlView* focusDrawn_ = nullptr;
};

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
        WindowSizeFor(Scaled(form_.ClientWidth()), Scaled(form_.ClientHeight()), DialogStyle, DialogExStyle);
    window_ = CreateWindowExW(DialogExStyle, DialogClassName, ToWide(form_.Caption()).c_str(), DialogStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy, owner_.Get(), nullptr,
                              ModuleInstance(), this);
    if (!window_)
        return false;
    TrimSystemMenu(window_);
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandleOf(form_.Font())), FALSE);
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
    const std::vector<const TControlView*>& controls = form_.Controls();
    std::vector<const TControlView*> order = form_.TabOrder();
    for (const TControlView* control : controls)
        if (std::find(order.begin(), order.end(), control) == order.end())
            order.push_back(control);
    bindings_.reserve(order.size());
    for (const TControlView* control : order) {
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
    const TControlView& control = *binding.Control;
    const wchar_t* className = L"STATIC";
    DWORD style = WS_CHILD;
    DWORD exStyle = 0;
    if (control.TabOrder >= 0)
        style |= WS_TABSTOP;
    switch (control.Kind) {
    case TalverinLabel:
        style |= control.Centred ? SS_CENTER : SS_LEFT;
        // SS_LEFT and SS_CENTER wrap words; a label that must not gets one line.
        if (!control.WordWrap)
            style = (style & ~(SS_LEFT | SS_CENTER)) | SS_LEFTNOWORDWRAP;
        break;
    case TalverinEdit:
        className = L"EDIT";
        style |= ES_LEFT | ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
    case TalverinBitBtn:
        className = L"BUTTON";
        style |= BS_OWNERDRAW;
        binding.Glyph = TPicture(control.Glyph.View());
        break;
    case TalverinCheckBox:
        className = L"BUTTON";
        style |= BS_AUTOCHECKBOX;
        break;
    }
    int left = control.Left;
    int top = control.Top;
    int right = control.Left + control.Width;
    if (control.Kind == TalverinLabel && control.AlignBottom) {
        left = 0;
        top = form_.ClientHeight() - control.Height;
        right = form_.ClientWidth();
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
    if (control.Kind == TalverinEdit) {
        if (control.MaxLength > 0)
            SendMessageW(binding.Window, EM_SETLIMITTEXT, control.MaxLength, 0);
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

HWND TWinDialog::WindowOf(const TControlView* control) const {
    for (const TBinding& binding : bindings_)
        if (binding.Control == control)
            return binding.Window;
    return nullptr;
}

void TWinDialog::Sync() {
    bool hintsAdded = false;
    for (TBinding& binding : bindings_) {
        const TControlView& control = *binding.Control;
        const HWND window = binding.Window;
        std::string_view text;
        switch (control.Kind) {
        case TalverinEdit:
            text = control.Text;
            break;
        case TalverinCheckBox:
            text = control.Caption;
            SendMessageW(window, BM_SETCHECK, control.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        default:
            text = control.Caption;
            break;
        }
        const std::wstring wide = ToWide(text);
        if (WindowText(window) != wide) {
            SetWindowTextW(window, wide.c_str());
            // Text put in by the form leaves the cursor after it, so that typing goes on from there.
            if (control.Kind == TalverinEdit)
                SendMessageW(window, EM_SETSEL, wide.size(), static_cast<LPARAM>(wide.size()));
        }
        if (!IsWindowEnabled(window) != !control.Enabled)
            EnableWindow(window, control.Enabled);
        // The window's own flag: IsWindowVisible is false for every child while the dialog is hidden.
        const bool shown = (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
        if (shown != control.Visible)
            ShowWindow(window, control.Visible ? SW_SHOWNA : SW_HIDE);
        hintsAdded = SyncHint(binding) || hintsAdded;
    }
    // A tooltip learns of the pointer from the moves over its control. The pointer may rest on one
    // already (the edit box lies under the middle of the screen, where the dialog comes up) when
    // Show Help is checked from the keyboard, and no move may come: the pause starts now instead.
    if (hintsAdded)
        RelayPointer();
}

void TWinDialog::RelayPointer() {
    POINT pointer{};
    if (!GetCursorPos(&pointer))
        return;
    const TBinding* binding = Find(WindowFromPoint(pointer));
    if (!binding || !binding->HintRegistered)
        return;
    POINT client = pointer;
    ScreenToClient(binding->Window, &client);
    MSG move{};
    move.hwnd = binding->Window;
    move.message = WM_MOUSEMOVE;
    move.lParam = MAKELPARAM(client.x, client.y);
    move.time = GetMessageTime();
    move.pt = pointer;
    SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
}

bool TWinDialog::SyncHint(TBinding& binding) {
    const TControlView& control = *binding.Control;
    if (!tooltip_ || binding.HintRegistered == (control.ShowsHint != 0))
        return false;
    TTTOOLINFOW tool{};
    tool.cbSize = ToolInfoSize;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(binding.Window);
    if (control.ShowsHint) {
        std::wstring hint = ToWide(control.Hint);
        tool.lpszText = hint.data();
        binding.HintRegistered =
            SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
        return binding.HintRegistered;
    }
    SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    binding.HintRegistered = false;
    return false;
}

void TWinDialog::TrackFocus() {
    if (const TBinding* binding = Find(GetFocus()); binding && binding->Control != form_.ActiveControl())
        form_.Focus(*binding->Control);
    // The button Enter presses shows the default frame: it moves with the focus.
    if (form_.ActiveControl() != focusDrawn_) {
        focusDrawn_ = form_.ActiveControl();
        for (const TBinding& binding : bindings_)
            if (binding.Control->Kind == TalverinBitBtn)
                InvalidateRect(binding.Window, nullptr, FALSE);
    }
}

void TWinDialog::ShowFocus() {
    const TControlView* control = form_.ActiveControl();
    const HWND window = WindowOf(control);
    if (!window || !CanFocus(*control))
        return;
    SetFocus(window);
    if (control->Kind == TalverinEdit && control->AutoSelect)
        SendMessageW(window, EM_SETSEL, 0, -1);
}

LRESULT TWinDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        TBinding* binding = FindById(LOWORD(wParam));
        if (!binding || reinterpret_cast<HWND>(lParam) != binding->Window)
            break;
        const TControlView& control = *binding->Control;
        const UINT code = HIWORD(wParam);
        if (control.Kind == TalverinBitBtn && code == BN_CLICKED) {
            Dispatch([&] { form_.ButtonClicked(control); });
        } else if (control.Kind == TalverinCheckBox && code == BN_CLICKED) {
            const bool checked = SendMessageW(binding->Window, BM_GETCHECK, 0, 0) == BST_CHECKED;
            Dispatch([&] { form_.CheckBoxClicked(control, checked); });
        } else if (control.Kind == TalverinEdit && code == EN_CHANGE) {
            // The box holds only what 1252 can, since what it refuses is never typed in.
            if (const std::optional<std::string> text = FromWide(WindowText(binding->Window)))
                form_.TextEdited(control, *text);
        }
        return 0;
    }
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        const TBinding* binding = FindById(static_cast<int>(item.CtlID));
        if (binding && binding->Control->Kind == TalverinBitBtn) {
            const TControlView& button = *binding->Control;
            DrawBitBtn(item, button, binding->Glyph, form_.EnterButton() == &button, FontHandleOf(button),
                       FontOf(button).Color, dpi_);
        }
        return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
        const TBinding* binding = Find(reinterpret_cast<HWND>(lParam));
        if (!binding || binding->Control->Kind == TalverinEdit)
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
        CloseBox();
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
    // ends the loop and is rethrown once the window is gone.
    try {
        return self->Handle(message, wParam, lParam);
    } catch (...) {
        self->Fail(std::current_exception());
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

bool RunDialog(TFormDoor& form) {
    TWinDialog dialog(form);
    if (!dialog.Create())
        return false;
    dialog.Run();
    return true;
}

} // namespace forms::win
