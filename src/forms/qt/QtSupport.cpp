#include "QtSupport.h"

#include "profile/Cp1252.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QStyleOptionFrame>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>

#include <cmath>
#include <cstdlib>

#include <dlfcn.h>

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

// The text the stand-in face is fitted on: every printable ASCII character, so that any text is
// about as wide as with the bitmap face.
QString FittingSample() {
    QString sample;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        sample += QChar(c);
    return sample;
}

// A scalable bold sans-serif in place of the bitmap face of font: the largest size, in quarters of a
// logical pixel, whose sample is no wider than the bitmap face's at 1x, and whose line is at most a
// pixel taller (the two lines of Label1 have a pixel and a half to spare each; Label2 is in Arial).
QFont ScalableStandIn(const QFont& bitmap) {
    const QString sample = FittingSample();
    const QFontMetricsF target(bitmap);
    const qreal targetWidth = target.horizontalAdvance(sample);
    QFont standIn(FamilyInstalled(QStringLiteral("Liberation Sans")) ? QStringLiteral("Liberation Sans")
                                                                     : QStringLiteral("DejaVu Sans"));
    standIn.setStyleHint(QFont::SansSerif);
    standIn.setBold(bitmap.bold());
    standIn.setItalic(bitmap.italic());
    // Points, since a pixel size is whole; the dots per inch that turn one into the other.
    QFont inch = standIn;
    inch.setPointSizeF(72);
    const qreal dpi = QFontInfo(inch).pixelSize();
    // Measured without hinting, as Qt draws at a ratio other than 1.
    QFont measured = standIn;
    measured.setHintingPreference(QFont::PreferNoHinting);
    for (qreal pixels = std::ceil(target.height()) + 1; pixels > 4; pixels -= 0.25) {
        measured.setPointSizeF(pixels * 72 / dpi);
        const QFontMetricsF metrics(measured);
        if (metrics.height() <= target.height() + 1 && metrics.horizontalAdvance(sample) <= targetWidth) {
            standIn.setPointSizeF(pixels * 72 / dpi);
            return standIn;
        }
    }
    standIn.setPixelSize(bitmap.pixelSize());
    return standIn;
}

// Where QApplication keeps its style sheet, a variable of Qt's private interface, looked up by its
// name so that a Qt without it still loads the module. A widget that is given a style while the
// application has a style sheet gets the sheet's rules drawn over that style; given it while the
// sheet reads empty, it keeps the style as it is. Qt offers no public way to keep a widget out of
// the application's style sheet. Null where this Qt has no such variable: the sheet then reaches
// the dialog.
QString* ApplicationStyleSheet() {
    static QString* const sheet = [] {
        void* widgets = dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!widgets)
            return static_cast<QString*>(nullptr);
        auto* found = static_cast<QString*>(dlsym(widgets, "_ZN19QApplicationPrivate10styleSheetE"));
        dlclose(widgets);
        return found;
    }();
    return sheet;
}

// Makes the application's style sheet read empty while it stands, for the widgets given a style then.
class THiddenStyleSheet {
public:
    THiddenStyleSheet() {
        const QString current = qApp ? qApp->styleSheet() : QString();
        sheet_ = current.isEmpty() ? nullptr : ApplicationStyleSheet();
        // Only when the variable is the one the application reads.
        if (sheet_ && *sheet_ == current)
            sheet_->swap(saved_);
        else
            sheet_ = nullptr;
    }
    ~THiddenStyleSheet() {
        if (sheet_)
            sheet_->swap(saved_);
    }
    THiddenStyleSheet(const THiddenStyleSheet&) = delete;
    THiddenStyleSheet& operator=(const THiddenStyleSheet&) = delete;

private:
    QString* sheet_ = nullptr;
    QString saved_;
};

// Moves a window to the centre of the screen again once it is painted, when its frame is known.
class TCentreWhenFramed : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            if (auto* window = qobject_cast<QWidget*>(watched))
                CentreOnScreen(*window);
            deleteLater();
        }
        return false;
    }
};

QtMessageHandler PreviousHandler = nullptr;

void DropMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt ends the process after a fatal message: its reason still goes where it went before.
    if (type == QtFatalMsg && PreviousHandler)
        PreviousHandler(type, context, message);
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
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // An edit box's text drawn again for its overstrike comes without the box.
        if (element == PE_PanelLineEdit && widget && widget->property(TextOnlyProperty).toBool())
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_PanelLineEdit)
            if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
                FillSelection(*edit, *option, *painter);
    }
    void FillSelection(const QLineEdit& edit, const QStyleOption& option, QPainter& painter) const {
        const QVariant colour = edit.property(SelectionProperty);
        if (!colour.isValid() || !edit.hasSelectedText())
            return;
        // Qt centres the rectangles of the cursor and of the selection's other end on their
        // positions, and makes them a pixel taller than the line.
        const QRect cursor = edit.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QRect anchor = edit.inputMethodQuery(Qt::ImAnchorRectangle).toRect();
        const int cursorX = cursor.x() + cursor.width() / 2;
        const int anchorX = anchor.x() + anchor.width() / 2;
        QStyleOptionFrame panel;
        panel.QStyleOption::operator=(option);
        const QRect contents = QProxyStyle::subElementRect(SE_LineEditContents, &panel, &edit);
        const QRect selection(std::min(cursorX, anchorX), cursor.y(), std::abs(cursorX - anchorX),
                              cursor.height() - 1);
        painter.fillRect(selection & contents, colour.value<QColor>());
    }
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override {
        const QRect rect = QProxyStyle::subElementRect(element, option, widget);
        // ... and one pixel to the right.
        if (element == SE_LineEditContents && widget && widget->property(TextOnlyProperty).toBool())
            return rect.translated(1, 0);
        return rect;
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
    QStyle* base = nullptr;
    if (const char* override = std::getenv("QT_STYLE_OVERRIDE"); override && *override)
        base = QStyleFactory::create(QString::fromLocal8Bit(override));
    if (!base)
        base = QStyleFactory::create(QStringLiteral("Windows"));
    auto* style = new TOverstrikeStyle(base);
    style->setParent(owner);
    return style;
}

void ApplyOwnLook(QWidget& widget, QStyle* style, const QFont& font) {
    {
        const THiddenStyleSheet hidden;
        widget.setStyle(style);
    }
    QPalette palette = style->standardPalette();
    palette.setResolveMask(~QPalette::ResolveMask(0));
    widget.setPalette(palette);
    widget.setFont(font);
}

qreal ScreenPixelRatio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1;
}

QString ToQString(std::string_view text) {
    const std::u32string unicode = profile::cp1252::Decode(text);
    return QString::fromUcs4(unicode.data(), static_cast<qsizetype>(unicode.size()));
}

std::optional<std::string> FromQString(const QString& text) {
    const QList<uint> codePoints = text.toUcs4();
    std::u32string unicode(codePoints.begin(), codePoints.end());
    return profile::cp1252::Encode(unicode);
}

QFont ToQFont(const TFont& font, qreal devicePixelRatio) {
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
    if (devicePixelRatio != 1 && !QFontDatabase::isSmoothlyScalable(QFontInfo(result).family())) {
        result = ScalableStandIn(result);
        result.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    }
    result.setResolveMask(QFont::AllPropertiesResolved);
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

void CentreOnScreen(QWidget& window) {
    const QSize frame = window.frameGeometry().size();
    // A top-level widget's position is its frame's.
    window.move(ScreenCentre() - QPoint(frame.width() / 2, frame.height() / 2));
    if (!window.isVisible())
        window.installEventFilter(new TCentreWhenFramed(&window));
}

TQuietQt::TQuietQt(bool active) : active_(active) {
    if (!active_)
        return;
    previous_ = qInstallMessageHandler(DropMessage);
    if (previous_ != DropMessage)
        PreviousHandler = previous_;
}

TQuietQt::~TQuietQt() {
    if (!active_)
        return;
    qInstallMessageHandler(previous_);
    if (previous_ != DropMessage)
        PreviousHandler = nullptr;
}

} // namespace forms::qt
