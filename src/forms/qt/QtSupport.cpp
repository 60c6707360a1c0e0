#include "QtSupport.h"

#include "forms/Cp1252.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>

namespace forms::qt {

namespace {

// Debian's fonts-wine ships MS Sans Serif outside the font path; it is added when it is asked for.
constexpr const char* WineFontDirectory = "/usr/share/wine/fonts/";

bool FamilyInstalled(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

void AddWineFont(const QString& family) {
    static bool tried = false;
    if (tried || family.compare("MS Sans Serif", Qt::CaseInsensitive) != 0)
        return;
    tried = true;
    QFontDatabase::addApplicationFont(QString(WineFontDirectory) + "ms_sans_serif.ttf");
}

class TOverstrikeStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole role) const override {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
        if (NeedsOverstrike(painter->font()))
            QProxyStyle::drawItemText(painter, rect.translated(1, 0), flags, palette, enabled, text, role);
    }
};

} // namespace

bool NeedsOverstrike(const QFont& font) {
    if (!font.bold())
        return false;
    const QFontInfo info(font);
    return !QFontDatabase::isSmoothlyScalable(info.family()) &&
           !QFontDatabase::styles(info.family()).contains(QStringLiteral("Bold"), Qt::CaseInsensitive);
}

QStyle* CreateOverstrikeStyle(QObject* owner) {
    auto* style = new TOverstrikeStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(owner);
    return style;
}

QString ToQString(std::string_view text) {
    const std::u32string unicode = cp1252::Decode(text);
    return QString::fromUcs4(unicode.data(), static_cast<qsizetype>(unicode.size()));
}

std::optional<std::string> FromQString(const QString& text) {
    const QList<uint> codePoints = text.toUcs4();
    std::u32string unicode(codePoints.begin(), codePoints.end());
    return cp1252::Encode(unicode);
}

QFont ToQFont(const TFont& font) {
    const QString family = ToQString(font.Name);
    if (!FamilyInstalled(family))
        AddWineFont(family);
    QFont result(family);
    result.setPixelSize(font.Height < 0 ? -font.Height : font.Height);
    result.setBold(font.Bold);
    result.setStyleHint(QFont::SansSerif);
    // Neither the face nor a metric-compatible alias (Arial is Liberation Sans): a plain sans-serif.
    if (!FamilyInstalled(family) && QFontInfo(result).family().compare(family, Qt::CaseInsensitive) != 0 &&
        family.compare("Arial", Qt::CaseInsensitive) != 0)
        result.setFamilies(
            {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    // Bold drawn twice a pixel apart is a pixel wider, as the system widens such fonts. Set either
    // way, so that a control's own font does not inherit the spacing of its form's.
    result.setLetterSpacing(QFont::AbsoluteSpacing, NeedsOverstrike(result) ? 1 : 0);
    return result;
}

std::optional<QColor> ToQColor(TColor color) {
    if (color == ColorWindowText)
        return std::nullopt;
    return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

QPixmap LoadTransparentBitmap(const TBitmapData& bitmap) {
    if (bitmap.empty())
        return {};
    QImage image = QImage::fromData(bitmap.data(), static_cast<int>(bitmap.size()), "BMP");
    if (image.isNull())
        return {};
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == transparent)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return QPixmap::fromImage(image);
}

std::pair<QPixmap, QPixmap> LoadGlyphStates(const TBitmapData& bitmap, int numGlyphs) {
    const QPixmap all = LoadTransparentBitmap(bitmap);
    if (all.isNull() || numGlyphs < 2)
        return {all, all};
    const int width = all.width() / numGlyphs;
    return {all.copy(0, 0, width, all.height()), all.copy(width, 0, width, all.height())};
}

QPoint ScreenCentre() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().center() : QPoint(0, 0);
}

} // namespace forms::qt
