#pragma once

#include "Caption.h"

#include <string_view>

// The warning box as every front-end shows it: this caption, the warning sign beside the text, and
// one button that Enter, Escape, its accelerator and the close box all press to dismiss the box.
namespace forms {

constexpr std::string_view WarningCaption = "Warning";
constexpr std::string_view WarningButtonCaption = "&OK";

// The key (folded) of the button's accelerator: Alt with it dismisses the box.
inline char32_t WarningButtonKey() {
    return ParseCaption(WarningButtonCaption).Key;
}

} // namespace forms
