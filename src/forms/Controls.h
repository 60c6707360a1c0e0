#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

// The controls of a form, as state that a front-end draws and the user changes. Texts are 8-bit
// code page 1252, as the library holds them. Everything here is inline or plain data, since a
// front-end module reads it without linking the library.
namespace forms {

// 0x00RRGGBB, or one of the system colours below.
using TColor = std::uint32_t;
constexpr TColor ColorBlack = 0x000000;
constexpr TColor ColorRed = 0xFF0000;
// The system's colour for text in windows and on buttons.
constexpr TColor ColorWindowText = 0xFF000008;

struct TFont {
    std::string Name;
    int Height = -11; // negative: the character height in pixels, without internal leading
    bool Bold = false;
    TColor Color = ColorWindowText;
};

// Compiled-in bytes of a picture, as a Windows bitmap file; empty for none. The bytes are not
// owned: they live as long as the library.
using TBitmapData = std::span<const std::uint8_t>;

// The modal results of the forms library that are in use: none yet, the warning box's button, the
// close box's, and the one the setting dialog's layout gives both its closing buttons.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrIgnore = 5;

enum class TControlKind { Label, Edit, BitBtn, CheckBox };
enum class TAlign { None, Bottom };
enum class TAlignment { LeftJustify, Center };

using TNotifyEvent = std::function<void()>;

class TControl {
public:
    TControl(TControlKind kind, std::string name) : Kind(kind), Name(std::move(name)) {}
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    const TControlKind Kind;
    const std::string Name;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Visible = true;
    bool Enabled = true;
    int TabOrder = -1; // -1: not in the tab order
    std::string Hint;
    // Whether this control shows its hint. It does not follow the form's setting.
    bool ShowHint = false;
    // A font of the control's own; without one it uses the form's.
    std::optional<TFont> Font;

    // Whether the user can reach the control now: it is visible and enabled.
    bool CanFocus() const { return Visible && Enabled; }
    // Whether the control shows its hint: its own flag is on and it has one. A label never does.
    bool ShowsHint() const { return ShowHint && Kind != TControlKind::Label && !Hint.empty(); }

protected:
    ~TControl() = default;
};

class TLabel : public TControl {
public:
    explicit TLabel(std::string name) : TControl(TControlKind::Label, std::move(name)) {}
    // "&" marks the next character as the accelerator, which focuses FocusControl; "&&" shows one "&".
    std::string Caption;
    TControl* FocusControl = nullptr;
    bool WordWrap = false;
    TAlignment Alignment = TAlignment::LeftJustify;
    // Bottom: spans the form's width along its bottom edge, keeping its height.
    TAlign Align = TAlign::None;
};

class TEdit : public TControl {
public:
    explicit TEdit(std::string name) : TControl(TControlKind::Edit, std::move(name)) {}
    std::string Text;
    // The most characters the user can type; 0 for no limit. Text set by code is not cut.
    std::size_t MaxLength = 0;
    // The whole text is selected when the focus arrives, so that typing replaces it.
    bool AutoSelect = true;
};

class TBitBtn : public TControl {
public:
    explicit TBitBtn(std::string name) : TControl(TControlKind::BitBtn, std::move(name)) {}
    std::string Caption;
    // Two pictures side by side, normal and disabled; the bottom-left pixel's colour is transparent.
    TBitmapData Glyph;
    int NumGlyphs = 2;
    // Pixels between the button's edge and the glyph.
    int Margin = 2;
    // Pixels between glyph and caption; -1 centres the caption between the glyph and the far edge.
    int Spacing = -1;
    // Not mrNone: clicking the button closes the form with this result.
    int ModalResult = mrNone;
    bool Default = false; // pressed by Enter when the focus is not on a button
    bool Cancel = false;  // pressed by Escape
    TNotifyEvent OnClick;
};

class TCheckBox : public TControl {
public:
    explicit TCheckBox(std::string name) : TControl(TControlKind::CheckBox, std::move(name)) {}
    std::string Caption;
    bool Checked = false;
    TNotifyEvent OnClick;
};

} // namespace forms
