#pragma once

#include "WinPictures.h"
#include "WinSupport.h"
#include "forms/FormDoor.h"

namespace forms::win {

// Draws button into its owner-drawn window as item asks: the face; a dark frame when it is the
// button Enter presses (isEnterButton); the bevel, pushed or not; glyph (its normal or disabled
// half, NumGlyphs side by side) at the button's margin; the caption in font and color (greyed when
// disabled), centred between the glyph and the far edge; and the focus rectangle around the
// caption. The form's pixels, at 96 pixels per inch, are scaled to pixelsPerInch.
void DrawBitBtn(const DRAWITEMSTRUCT& item, const TControlView& button, const TPicture& glyph,
                bool isEnterButton, HFONT font, TColor color, int pixelsPerInch);

} // namespace forms::win
