#pragma once

#include "forms/Controls.h"

#include <cstddef>
#include <string_view>

// The layout of the setting dialog: geometry in client pixels, texts, hints and tab order, as the
// form's designer left them.
namespace Dllform::PasswordFormLayout {

struct TBounds {
    int Left, Top, Width, Height;
};

constexpr int ClientWidth = 259;
constexpr int ClientHeight = 142;
constexpr std::string_view FontName = "MS Sans Serif";
constexpr int FontHeight = -11; // 8 points at 96 pixels per inch

constexpr TBounds Edit1 = {10, 52, 239, 20};
constexpr std::size_t Edit1MaxLength = 80;
constexpr std::string_view Edit1Hint = "Change/View current setting.";

constexpr TBounds BitBtn1 = {94, 82, 77, 27};
constexpr std::string_view BitBtn1Caption = "&OK";
constexpr std::string_view BitBtn1Hint = "Save setting and exit.";

constexpr TBounds BitBtn2 = {176, 82, 73, 27};
constexpr std::string_view BitBtn2Caption = "&Cancel";
constexpr std::string_view BitBtn2Hint = "Cancel any changes (if made) and do NOT save setting and exit.";

constexpr TBounds BitBtn3 = {11, 82, 77, 27};
constexpr std::string_view BitBtn3Caption = "&Reset";
constexpr std::string_view BitBtn3Hint = "Resets setting to last saved setting.";

constexpr TBounds CheckBox1 = {16, 112, 153, 17};
constexpr std::string_view CheckBox1Caption = "Show Help";
constexpr std::string_view CheckBox1Hint = "Turn Help on and off.";

constexpr TBounds Label1 = {10, 12, 239, 29};

constexpr TBounds Label2 = {0, 128, 259, 14};
constexpr std::string_view Label2Caption = "by Merrowick";
constexpr std::string_view Label2FontName = "Arial";

// Both closing buttons close with this modal result, 5, which the forms library calls mrIgnore.
constexpr int ClosingModalResult = forms::mrIgnore;

} // namespace Dllform::PasswordFormLayout
