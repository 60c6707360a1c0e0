#pragma once

#include "profile/Cp1252.h"

#include <string>
#include <string_view>

// Captions with accelerators, as every front-end reads them: "&" marks the next character as the
// accelerator, "&&" shows one "&", and a lone "&" at the end shows as itself. Inline, since the
// front-end modules read them without linking the library.
namespace forms {

struct TCaption {
    std::string Text;     // as shown (1252), without the markers
    int Accelerator = -1; // the index in Text of the accelerator's character; -1 for none
    char32_t Key = 0;     // the accelerator, folded by FoldAcceleratorKey; 0 for none
};

// key in the one case accelerators are compared in: letters of ASCII and Latin-1 in lower case,
// everything else as it is, so that Alt+O and Alt+Shift+O both press "&OK".
constexpr char32_t FoldAcceleratorKey(char32_t key) {
    const bool upper = (key >= U'A' && key <= U'Z') || (key >= 0xC0 && key <= 0xDE && key != 0xD7);
    return upper ? key + 0x20 : key;
}

// caption (1252) as shown, with its accelerator; the first "&" marks it when there are several.
inline TCaption ParseCaption(std::string_view caption) {
    TCaption result;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) {
            ++i;
            if (caption[i] != '&' && result.Accelerator < 0) {
                result.Accelerator = static_cast<int>(result.Text.size());
                result.Key = FoldAcceleratorKey(profile::cp1252::ToUnicode(static_cast<unsigned char>(caption[i])));
            }
        }
        result.Text.push_back(caption[i]);
    }
    return result;
}

} // namespace forms
