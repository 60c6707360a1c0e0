#pragma once

#include "forms/Controls.h"

#include <QFont>
#include <QWidget>
#include <QtGlobal>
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

// The font a control asks for on a screen of devicePixelRatio: the named face at its pixel height,
// bold as asked, or a bold sans-serif of the same height when the face is not installed. A bitmap
// face cannot grow with the ratio, so at any ratio but 1 it gives way to a scalable bold sans-serif
// (Liberation Sans, else DejaVu Sans) at the largest size whose texts are no wider and no taller
// than the bitmap face's: the dialog then looks like the 1x dialog scaled. Every property of the
// result counts as set, so that neither a host's application font nor its parent's changes it.
QFont ToQFont(const TFont& font, qreal devicePixelRatio = 1);

// Whether font is asked bold but its face has no bold to draw: a bitmap face with one weight,
// such as the MS Sans Serif of Wine's fonts, which Qt does not embolden.
bool NeedsOverstrike(const QFont& font);

// The style of the dialog and the warning box, owned by owner: Qt's "Windows" style (or the one
// QT_STYLE_OVERRIDE names, when Qt has it), whatever style the host's application has, drawing the
// item texts of such fonts twice, one pixel apart, as the system does for bitmap fonts without a
// bold face.
QStyle* CreateOverstrikeStyle(QObject* owner);

// The property of an edit box that the style above reads: while it is true, the box is not drawn,
// and its text goes one pixel to the right, for its overstrike.
constexpr const char* TextOnlyProperty = "talverinTextOnly";
// The colour in which the style above fills an edit box's selection behind its text, when the box
// has one: its palette's own highlight is then transparent, so that the text drawn again for its
// overstrike does not hide the first stroke under a second highlight.
constexpr const char* SelectionProperty = "talverinSelection";

// Gives widget style, its standard palette and font as its own, shielded from what a host's
// QApplication sets for every widget: its style sheet, palette and font. Children made later get
// the same through their own call.
void ApplyOwnLook(QWidget& widget, QStyle* style, const QFont& font);

// The ratio of device pixels to logical ones on the screen that windows are placed on.
qreal ScreenPixelRatio();

// The colour of text: a fixed colour, or the palette's own for the window-text system colour.
std::optional<QColor> ToQColor(TColor color);

// A picture from its bitmap bytes, with its bottom-left pixel's colour made transparent; the two
// halves when it holds a normal and a disabled state side by side. Null pictures when bitmap is
// empty or not a bitmap.
QPixmap LoadTransparentBitmap(const TBitmapData& bitmap);
std::pair<QPixmap, QPixmap> LoadGlyphStates(const TBitmapData& bitmap, int numGlyphs);

// The centre of the screen that windows are placed on.
QPoint ScreenCentre();

// Moves window so that its frame, as far as it is known yet, is centred on that screen.
void CentreOnScreen(QWidget& window);

// While one stands (and is active), Qt's messages are dropped rather than written to standard
// error; the handler that was installed before comes back when it goes. Fatal messages still reach
// that handler.
class TQuietQt {
public:
    explicit TQuietQt(bool active = true);
    ~TQuietQt();
    TQuietQt(const TQuietQt&) = delete;
    TQuietQt& operator=(const TQuietQt&) = delete;

private:
    bool active_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace forms::qt
