#pragma once

#include "forms/Controls.h"

#include <QFont>
#include <QStyle>
#include <QPixmap>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Conversions between the forms layer's state and Qt's.
namespace forms::qt {

// 1252 bytes to a QString, and back; nullopt when a character has no 1252 byte.
QString ToQString(std::string_view text);
std::optional<std::string> FromQString(const QString& text);

// The font a control asks for: the named face at its pixel height, bold as asked, or a bold
// sans-serif of the same height when the face is not installed.
QFont ToQFont(const TFont& font);

// Whether font is asked bold but its face has no bold to draw: a bitmap face with one weight,
// such as the MS Sans Serif of Wine's fonts, which Qt does not embolden.
bool NeedsOverstrike(const QFont& font);

// A style that draws the item texts of such fonts twice, one pixel apart, as the system does for
// bitmap fonts without a bold face. Everything else is left to the base style.
QStyle* CreateOverstrikeStyle(QObject* owner);

// The colour of text: a fixed colour, or the palette's own for the window-text system colour.
std::optional<QColor> ToQColor(TColor color);

// A picture from its bitmap bytes, with its bottom-left pixel's colour made transparent; the two
// halves when it holds a normal and a disabled state side by side. Null pictures when bitmap is
// empty or not a bitmap.
QPixmap LoadTransparentBitmap(const TBitmapData& bitmap);
std::pair<QPixmap, QPixmap> LoadGlyphStates(const TBitmapData& bitmap, int numGlyphs);

// The centre of the screen that windows are placed on.
QPoint ScreenCentre();

} // namespace forms::qt
