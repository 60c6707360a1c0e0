// The look of the Qt front-end's dialog, its hints and the warning box where hosts differ: screens of
// other pixel ratios, a host's QApplication with its own style sheet, palette, fonts, style and
// layout direction, and the messages Qt writes. A ratio and a style override are fixed when Qt starts, so
// each such case runs in a fresh process of this program (--show), which prints what it measured.
#include "Dllform/ModuleState.h"
#include "Dllform/PasswordForm.h"
#include "forms/Application.h"
#include "forms/FrontEndSeam.h"
#include "forms/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>

using Dllform::TBoundedString;
using Dllform::TPasswordForm;
using Dllform::TSettingView;

namespace {

// The message of the warning box: one line even at 2x, where the headless screen of 800 x 600 device
// pixels is 400 logical pixels wide and the box wraps at half that.
constexpr const char* WarningText = "Modem: Port Does not Exist";

// Runs check on the modal window once it is up, then closes it.
void WhenModal(const std::function<void(QWidget&)>& check) {
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        QVERIFY(QTest::qWaitForWindowExposed(modal));
        check(*modal);
        modal->close();
    });
}

// How many pixels within area of a picture are dark, or of the colour ink when one is given.
int Inked(const QImage& picture, const QRect& area, std::optional<QRgb> ink) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += ink ? picture.pixel(x, y) == *ink : qGray(picture.pixel(x, y)) < 80;
    return count;
}

// The box, in device pixels, of the dark pixels (text in black) of a widget's picture; inset
// logical pixels of each edge are left out, for a frame.
QRect InkedBox(QWidget& widget, int inset = 0) {
    const QPixmap picture = widget.grab();
    const QImage image = picture.toImage();
    const int margin = qRound(inset * picture.devicePixelRatio());
    QRect box;
    for (int y = margin; y < image.height() - margin; ++y)
        for (int x = margin; x < image.width() - margin; ++x)
            if (qGray(image.pixel(x, y)) < 80)
                box |= QRect(x, y, 1, 1);
    return box;
}

void SavePicture(QWidget& widget, const QString& name) {
    QDir().mkpath(TALVERIN_SCREENSHOT_DIR);
    QVERIFY(widget.grab().save(QString(TALVERIN_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// The name of the style QStyleFactory makes for key.
QString StyleName(const char* key) {
    const std::unique_ptr<QStyle> style(QStyleFactory::create(key));
    return style ? style->name() : QString();
}

QString BaseStyleName(QWidget& widget) {
    QStyle* style = widget.style();
    if (auto* proxy = qobject_cast<QProxyStyle*>(style))
        style = proxy->baseStyle();
    return style->name();
}

// What a widget reports of its look: font, colours, geometry.
QString Look(QWidget& widget) {
    const QFont font = widget.font();
    const QPalette palette = widget.palette();
    const QRect geometry = widget.geometry();
    QString look = QString("%1 %2px %3pt bold=%4 geometry=%5,%6 %7x%8")
                       .arg(font.family())
                       .arg(font.pixelSize())
                       .arg(font.pointSizeF())
                       .arg(font.bold())
                       .arg(geometry.x())
                       .arg(geometry.y())
                       .arg(geometry.width())
                       .arg(geometry.height());
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text, QPalette::Button,
          QPalette::ButtonText, QPalette::Highlight, QPalette::ToolTipBase, QPalette::ToolTipText})
        look += " " + palette.color(role).name();
    return look + (widget.layoutDirection() == Qt::RightToLeft ? " right-to-left" : "");
}

// The tooltip window that is up, if one is.
QWidget* ShownHint() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowType() == Qt::ToolTip && window->isVisible())
            return window;
    return nullptr;
}

// Shows the hint of control, as Qt asks for it once the pointer has rested there, and returns its
// window.
QWidget* RestOn(QWidget& control) {
    QHelpEvent rest(QEvent::ToolTip, QPoint(2, 2), control.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&control, &rest);
    QWidget* hint = nullptr;
    return QTest::qWaitFor([&] { return (hint = ShownHint()) != nullptr; }, 2000) ? hint : nullptr;
}

struct TPictures {
    QImage Dialog;
    QImage Warning;
    QImage Hint;
    std::map<QString, QString> Looks;
};

// Shows the view dialog and the warning box and takes their pictures and their widgets' looks.
TPictures ShowBoth() {
    TPictures pictures;
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::View, TBoundedString("Modem(Home): Port"), TBoundedString("COM2"));
    WhenModal([&](QWidget& dialog) {
        pictures.Dialog = dialog.grab().toImage();
        pictures.Looks["dialog"] = Look(dialog) + " " + BaseStyleName(dialog);
        for (QWidget* child : dialog.findChildren<QWidget*>())
            pictures.Looks[child->objectName()] = Look(*child) + " " + BaseStyleName(*child);
    });
    form.ShowModal();
    // The longest hint, Cancel's, with Show Help turned on in the modify dialog.
    TPasswordForm modify(&forms::Application);
    modify.Configure(TSettingView::Modify, TBoundedString("Modem(Home): Port"), TBoundedString("COM2"));
    WhenModal([&](QWidget& dialog) {
        auto* checkBox = dialog.findChild<QCheckBox*>("CheckBox1");
        QTest::mouseClick(checkBox, Qt::LeftButton, {}, QPoint(8, checkBox->height() / 2));
        QWidget* hint = RestOn(*dialog.findChild<QWidget*>("BitBtn2"));
        QVERIFY(hint);
        pictures.Hint = hint->grab().toImage();
        pictures.Looks["hint"] = Look(*hint) + " " + BaseStyleName(*hint);
        // In the dialog's face, not bold, and across no more than the dialog's width.
        QCOMPARE(hint->font().family(), dialog.font().family());
        QVERIFY(!hint->font().bold());
        const QRect within = dialog.geometry();
        QVERIFY2(hint->geometry().left() >= within.left() && hint->geometry().right() <= within.right(),
                 qPrintable(QString("the hint spans %1 to %2, the dialog %3 to %4")
                                .arg(hint->geometry().left())
                                .arg(hint->geometry().right())
                                .arg(within.left())
                                .arg(within.right())));
    });
    modify.ShowModal();
    WhenModal([&](QWidget& box) {
        pictures.Warning = box.grab().toImage();
        pictures.Looks["box"] = Look(box);
        for (QWidget* child : box.findChildren<QWidget*>())
            pictures.Looks["box " + child->objectName()] = Look(*child);
    });
    forms::ShowWarning(WarningText);
    return pictures;
}

// The fresh process: shows the dialog and the warning box on the screen Qt found, saves their
// pictures under name and prints, one per line, the inked boxes of their texts and the style.
int ShowAndMeasure(int argc, char** argv, const char* name) {
    QApplication application(argc, argv);
    const forms::TFrontEndSeam seam(forms::TFrontEndHooks{.ModuleDirectory = TALVERIN_MODULE_DIR});
    TPasswordForm form(&forms::Application);
    form.Configure(TSettingView::View, TBoundedString("Modem(Home): Port"), TBoundedString("COM2"));
    WhenModal([&](QWidget& dialog) {
        SavePicture(dialog, QString("dialog-") + name);
        for (const auto& [control, inset] : {std::pair{"Label1", 0}, {"Edit1", 3}}) {
            const QRect box = InkedBox(*dialog.findChild<QWidget*>(control), inset);
            std::printf("%s %d %d\n", control, box.width(), box.height());
        }
        std::printf("style %s\n", qPrintable(BaseStyleName(dialog)));
        std::printf("ratio %g\n", dialog.devicePixelRatioF());
        // How far the frame's centre is from the screen's, and how much the frame adds to the size.
        const QRect frame = dialog.frameGeometry();
        const QPoint offset = frame.center() - QGuiApplication::primaryScreen()->availableGeometry().center();
        std::printf("frame %d %d %d %d\n", offset.x(), offset.y(), frame.width() - dialog.width(),
                    frame.height() - dialog.height());
    });
    form.ShowModal();
    TPasswordForm modify(&forms::Application);
    modify.Configure(TSettingView::Modify, TBoundedString("Modem(Home): Port"), TBoundedString("COM2"));
    WhenModal([&](QWidget& dialog) {
        auto* checkBox = dialog.findChild<QCheckBox*>("CheckBox1");
        QTest::mouseClick(checkBox, Qt::LeftButton, {}, QPoint(8, checkBox->height() / 2));
        QWidget* hint = RestOn(*dialog.findChild<QWidget*>("BitBtn2"));
        QVERIFY(hint);
        SavePicture(*hint, QString("hint-") + name);
    });
    modify.ShowModal();
    WhenModal([&](QWidget& box) {
        SavePicture(box, QString("warning-") + name);
        const QRect inked = InkedBox(*box.findChild<QWidget*>("Message"));
        std::printf("Message %d %d\n", inked.width(), inked.height());
    });
    forms::ShowWarning(WarningText);
    std::fflush(stdout);
    return 0;
}

// Runs this program's --show in a fresh process with environment added; what it printed, by its
// first word.
std::map<QString, QStringList> ShowInFreshProcess(const QString& name, const QStringList& environment) {
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment)
        variables.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(variables);
    process.start(QCoreApplication::applicationFilePath(), {"--show", name});
    std::map<QString, QStringList> lines;
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("%s", process.readAllStandardError().constData());
        return lines;
    }
    for (const QString& line : QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n'))
        if (QStringList words = line.split(' '); words.size() > 1)
            lines[words.takeFirst()] = words;
    return lines;
}

// An X server of the test's own, with resources such as "Xft.dpi:\t192\n" set on it as xrdb
// leaves them on a high-DPI desktop. Display is empty when Xvfb is missing or did not start.
class TXServer {
public:
    explicit TXServer(const char* resources = nullptr) {
#ifdef TALVERIN_XVFB
        // It writes its display number on standard output once it takes clients; -noreset keeps
        // the resources after the client that set them has gone.
        server_.start(TALVERIN_XVFB,
                      {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x960x24"});
        QString number;
        while (!number.endsWith('\n') && server_.waitForReadyRead(10000))
            number += QString::fromLatin1(server_.readAllStandardOutput());
        number = number.trimmed();
        if (number.isEmpty())
            return;
        ::Display* display = XOpenDisplay(qPrintable(":" + number));
        if (!display)
            return;
        if (resources)
            XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(resources),
                            static_cast<int>(std::strlen(resources)));
        XSync(display, False);
        XCloseDisplay(display);
        Display = ":" + number;
#endif
    }
    ~TXServer() {
        // Asked to end, the server removes its socket and lock file in /tmp; killed, it leaves them
        // behind, stale, for every later server to step over.
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    QString Display;

private:
    QProcess server_;
};

// Whether a window manager has taken the root window of display.
bool WindowManagerRuns(const QString& display) {
    ::Display* connection = XOpenDisplay(qPrintable(display));
    if (!connection)
        return false;
    XWindowAttributes root;
    const bool taken = XGetWindowAttributes(connection, DefaultRootWindow(connection), &root) &&
                       (root.all_event_masks & SubstructureRedirectMask);
    XCloseDisplay(connection);
    return taken;
}

} // namespace

class TestDialogLook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        seam_.emplace(forms::TFrontEndHooks{.ModuleDirectory = TALVERIN_MODULE_DIR});
        QVERIFY(forms::Application.FrontEnd() != nullptr);
        atOne_ = ShowInFreshProcess("1x", {"QT_SCALE_FACTOR=1"});
        QVERIFY(atOne_.count("Label1"));
    }

    void cleanup() {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
        QToolTip::setPalette(QPalette());
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    void scaledScreenShowsTheDialogScaled_data() {
        QTest::addColumn<QString>("factor");
        QTest::newRow("1.5x") << "1.5";
        QTest::newRow("2x") << "2";
    }

    // A bitmap face stays at its 1x size while the spacing grows; the texts must grow with the rest.
    void scaledScreenShowsTheDialogScaled() {
        QFETCH(QString, factor);
        const std::map<QString, QStringList> scaled =
            ShowInFreshProcess(factor + "x", {"QT_SCALE_FACTOR=" + factor});
        const double ratio = factor.toDouble();
        for (const char* text : {"Label1", "Edit1", "Message"}) {
            QVERIFY2(scaled.count(text) && atOne_.count(text), text);
            for (int axis = 0; axis < 2; ++axis) {
                const double one = atOne_.at(text)[axis].toDouble();
                const double grown = scaled.at(text)[axis].toDouble() / one;
                QVERIFY2(one > 0 && grown > ratio * 0.85 && grown < ratio * 1.15,
                         qPrintable(QString("%1 %2 grew %3 times at %4x")
                                        .arg(text, axis == 0 ? "width" : "height")
                                        .arg(grown)
                                        .arg(ratio)));
            }
        }
    }

    // Xft.dpi: 192 on the X server makes Qt scale by 2, as QT_SCALE_FACTOR=2 does.
    void highDpiXServerShowsTheDialogScaled() {
        const TXServer server("Xft.dpi:\t192\n");
        if (server.Display.isEmpty())
            QSKIP("no Xvfb to run (scripts/install-deps.sh installs it)");
        const std::map<QString, QStringList> scaled =
            ShowInFreshProcess("xft-dpi-192", {"DISPLAY=" + server.Display, "QT_QPA_PLATFORM=xcb",
                                               // In the sanitized build: xkbcommon-x11 copies
                                               // unterminated strings of a known length with strndup
                                               // (valid, but what the strict string checks report),
                                               // and libdbus keeps a buffer for good.
                                               "ASAN_OPTIONS=strict_string_checks=0",
                                               "LSAN_OPTIONS=suppressions=" TALVERIN_XCB_SUPPRESSIONS});
        QCOMPARE(scaled.count("ratio") ? scaled.at("ratio").value(0) : QString(), QString("2"));
        for (const char* text : {"Label1", "Edit1", "Message"}) {
            QVERIFY2(scaled.count(text), text);
            for (int axis = 0; axis < 2; ++axis) {
                const double grown = scaled.at(text)[axis].toDouble() / atOne_.at(text)[axis].toDouble();
                QVERIFY2(grown > 1.7 && grown < 2.3,
                         qPrintable(QString("%1 grew %2 times").arg(text).arg(grown)));
            }
        }
    }

    // A window manager frames the dialog: the frame, not the client area, is centred on the screen.
    void dialogIsCentredByItsFrame() {
        const QString twm = QStandardPaths::findExecutable("twm");
        const TXServer server;
        if (twm.isEmpty() || server.Display.isEmpty())
            QSKIP("no Xvfb or twm to run (scripts/install-deps.sh installs them)");
        // Windows go where they ask to; the fonts are the X server's own.
        QTemporaryDir directory;
        QFile settings(directory.filePath("twmrc"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("RandomPlacement\nUsePPosition \"on\"\n");
        for (const char* font : {"TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont"})
            settings.write(QByteArray(font) + " \"fixed\"\n");
        settings.close();
        QProcess manager;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", server.Display);
        manager.setProcessEnvironment(environment);
        manager.setStandardErrorFile(QProcess::nullDevice());
        manager.start(twm, {"-f", settings.fileName()});
        if (!QTest::qWaitFor([&] { return WindowManagerRuns(server.Display); }, 10000))
            QSKIP("twm does not run here");
        const std::map<QString, QStringList> framed =
            ShowInFreshProcess("framed", {"DISPLAY=" + server.Display, "QT_QPA_PLATFORM=xcb",
                                          "ASAN_OPTIONS=strict_string_checks=0",
                                          "LSAN_OPTIONS=suppressions=" TALVERIN_XCB_SUPPRESSIONS});
        manager.terminate();
        manager.waitForFinished();
        QVERIFY(framed.count("frame"));
        const QStringList frame = framed.at("frame");
        QVERIFY2(frame[2].toInt() > 0 || frame[3].toInt() > 0, "the window manager drew no frame");
        // Within a pixel, for a frame of odd size.
        QVERIFY2(qAbs(frame[0].toInt()) <= 1 && qAbs(frame[1].toInt()) <= 1,
                 qPrintable("the frame's centre is off the screen's by " + frame[0] + ", " + frame[1]));
    }

    void styleIsWindowsUnlessOverridden() {
        QCOMPARE(atOne_["style"].value(0), StyleName("Windows"));
        const std::map<QString, QStringList> overridden =
            ShowInFreshProcess("fusion", {"QT_SCALE_FACTOR=1", "QT_STYLE_OVERRIDE=Fusion"});
        QCOMPARE(overridden.at("style").value(0), StyleName("Fusion"));
    }

    // The host's own look goes to its own windows, never to the dialog, its hints or the warning box:
    // neither its style sheet, palette and fonts (its tooltips' too) nor its right-to-left layout.
    void hostsStyleSheetPaletteAndFontLeaveTheDialogAsItIs() {
        QPushButton hostWindow("Host");
        const QString hostStyle = BaseStyleName(hostWindow);
        const TPictures plain = ShowBoth();
        // The host's window keeps its style; the dialog's is not the host's.
        QCOMPARE(BaseStyleName(hostWindow), hostStyle);
        QCOMPARE(QApplication::style()->name(), hostStyle);
        QVERIFY(plain.Looks.at("dialog").endsWith(" " + StyleName("Windows")));

        qApp->setStyleSheet("QLabel, QLineEdit { font-family: serif; font-size: 14pt } "
                            "QPushButton { background: orange } QDialog { background: #303030 } "
                            "QToolTip { color: yellow; background: black; font-size: 15pt }");
        QPalette dark;
        for (const auto& [role, colour] : {std::pair{QPalette::Window, QColor("#303030")},
                                           {QPalette::WindowText, QColor(Qt::white)},
                                           {QPalette::Base, QColor("#202020")},
                                           {QPalette::Text, QColor(Qt::white)},
                                           {QPalette::Button, QColor("#404040")},
                                           {QPalette::ButtonText, QColor(Qt::white)}})
            dark.setColor(role, colour);
        QApplication::setPalette(dark);
        const QFont hostFont = QApplication::font();
        QFont serif("serif");
        serif.setPointSize(15);
        serif.setItalic(true);
        QApplication::setFont(serif);
        QToolTip::setFont(serif);
        QToolTip::setPalette(dark);
        QApplication::setLayoutDirection(Qt::RightToLeft);
        const TPictures styled = ShowBoth();
        QApplication::setFont(hostFont);

        for (const auto& [widget, look] : plain.Looks)
            QCOMPARE(styled.Looks.at(widget), look);
        QCOMPARE(styled.Dialog, plain.Dialog);
        QCOMPARE(styled.Warning, plain.Warning);
        QCOMPARE(styled.Hint, plain.Hint);
        // The style's own tooltip colours, the pale yellow of the system's.
        const std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
        QCOMPARE(plain.Hint.pixelColor(plain.Hint.width() / 2, 2),
                 windows->standardPalette().color(QPalette::ToolTipBase));
        // The style sheet still reaches the host's own window.
        hostWindow.ensurePolished();
        QCOMPARE(hostWindow.style()->metaObject()->className(), "QStyleSheetStyle");
        SavePicture(hostWindow, "styled-host-window");
        QDir().mkpath(TALVERIN_SCREENSHOT_DIR);
        QVERIFY(styled.Dialog.save(QString(TALVERIN_SCREENSHOT_DIR) + "/dialog-in-styled-host.png"));
        QVERIFY(styled.Warning.save(QString(TALVERIN_SCREENSHOT_DIR) + "/warning-in-styled-host.png"));
        QVERIFY(styled.Hint.save(QString(TALVERIN_SCREENSHOT_DIR) + "/hint-in-styled-host.png"));
    }

    // A host that loads the library, with a dark palette, a 15-point serif font and a right-to-left
    // layout of its own, gets the warning box in its own look, left to right.
    void hostThatLoadsTheLibraryKeepsItsLookToItself() {
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        host.setProcessEnvironment(environment);
        host.start(TALVERIN_QT_HOST, {"styled"});
        QVERIFY(host.waitForFinished(60000));
        QCOMPARE(host.exitCode(), 0);
        const std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
        const QString output = QString::fromLocal8Bit(host.readAllStandardOutput());
        QVERIFY2(output.startsWith("left-to-right window " +
                                   windows->standardPalette().color(QPalette::Window).name() + " font "),
                 qPrintable(output));
        QVERIFY2(!output.contains(" 15pt"), qPrintable(output));
    }

    // Edit1 takes the form's bold font as every other control does, and is drawn bold as the label
    // is, selected or not: the same text inks as many pixels in both.
    void editTextIsBold_data() {
        QTest::addColumn<bool>("view");
        QTest::newRow("unselected, in the view dialog") << true;
        QTest::newRow("selected, in the modify dialog") << false;
    }

    void editTextIsBold() {
        QFETCH(bool, view);
        TPasswordForm form(&forms::Application);
        form.Configure(view ? TSettingView::View : TSettingView::Modify, TBoundedString("COM2"),
                       TBoundedString("COM2"));
        WhenModal([&](QWidget& dialog) {
            auto* edit = dialog.findChild<QLineEdit*>("Edit1");
            auto* label = dialog.findChild<QLabel*>("Label1");
            QCOMPARE(edit->font(), label->font());
            QVERIFY(edit->font().bold());
            QCOMPARE(edit->hasSelectedText(), !view);
            const int inLabel = Inked(label->grab().toImage(), QRect(QPoint(), label->size()), std::nullopt);
            const QImage picture = edit->grab().toImage();
            int inEdit = 0;
            if (view) {
                inEdit = Inked(picture, QRect(QPoint(), edit->size()).adjusted(3, 3, -3, -3), std::nullopt);
            } else {
                // The selected text's pixels within the selection, drawn in the dialog's highlight.
                const QPalette colours = dialog.palette();
                QRect selection;
                for (int y = 0; y < picture.height(); ++y)
                    for (int x = 0; x < picture.width(); ++x)
                        if (picture.pixel(x, y) == colours.color(QPalette::Highlight).rgb())
                            selection |= QRect(x, y, 1, 1);
                inEdit = Inked(picture, selection, colours.color(QPalette::HighlightedText).rgb());
            }
            QVERIFY2(
                inLabel > 0 && qAbs(inEdit - inLabel) <= inLabel / 10,
                qPrintable(QString("the label inks %1 pixels, the edit box %2").arg(inLabel).arg(inEdit)));
        });
        form.ShowModal();
    }

    // Qt's own messages ("XDG_RUNTIME_DIR not set", the "C" locale it switched) stay off the host's
    // standard error while the application is the library's; the host's handler is back afterwards,
    // and a host's own application keeps its handler throughout.
    void qtMessagesStayOffTheHostsStandardError_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the library's application") << "no-app"
                                                   << "the host's own message\n";
        QTest::newRow("the host's application") << "own-app"
                                                << "host handler: the host's own message\n";
    }

    void qtMessagesStayOffTheHostsStandardError() {
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("XDG_RUNTIME_DIR");
        environment.remove("LANGUAGE");
        environment.insert("LC_ALL", "C");
        environment.insert("LANG", "C");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // In the sanitized build, the leak checker's count of suppressed leaks is no message of Qt's.
        environment.insert("LSAN_OPTIONS", "print_suppressions=0");
        host.setProcessEnvironment(environment);
        host.start(TALVERIN_QT_HOST, {mode});
        QVERIFY(host.waitForFinished(60000));
        QCOMPARE(host.exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(host.readAllStandardError());
        // A host's own application speaks through its own handler, the library's through none.
        QVERIFY2(errors.endsWith(expected), qPrintable(errors));
        if (mode == "own-app")
            for (const QString& line : errors.split('\n', Qt::SkipEmptyParts))
                QVERIFY2(line.startsWith("host handler: "), qPrintable(errors));
        else
            QCOMPARE(errors, expected);
    }

    // On a Wayland desktop, with no X display, the library's own application runs on the compositor.
    void warningRunsNativelyOnWayland() {
        const QString weston = QStandardPaths::findExecutable("weston");
        if (weston.isEmpty())
            QSKIP("no weston to run (scripts/install-deps.sh installs it)");
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess compositor;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        compositor.setProcessEnvironment(environment);
        compositor.setProcessChannelMode(QProcess::MergedChannels);
        compositor.start(weston,
                         {"--backend=headless-backend.so", "--socket=talverin-look", "--idle-time=0"});
        const QString socket = runtime.filePath("talverin-look");
        if (!QTest::qWaitFor(
                [&] { return QFileInfo(socket).exists() || compositor.state() == QProcess::NotRunning; },
                10000) ||
            !QFileInfo(socket).exists())
            QSKIP(qPrintable("weston cannot run here: " +
                             QString::fromLocal8Bit(compositor.readAll()).right(400)));

        QProcess host;
        environment.remove("DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("WAYLAND_DISPLAY", "talverin-look");
        environment.insert("XDG_SESSION_TYPE", "wayland");
        host.setProcessEnvironment(environment);
        host.start(TALVERIN_QT_HOST, {"no-app"});
        const bool finished = host.waitForFinished(60000);
        if (!finished)
            host.kill();
        compositor.terminate();
        compositor.waitForFinished();
        QVERIFY(finished);
        QCOMPARE(host.exitCode(), 0);
        // Only Wayland can start: there is no X display, and the host names no platform.
        QCOMPARE(QString::fromLocal8Bit(host.readAllStandardOutput()),
                 QString("closed Warning\napplication created\n"));
    }

private:
    std::optional<forms::TFrontEndSeam> seam_;
    std::map<QString, QStringList> atOne_;
};

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--show") == 0)
        return ShowAndMeasure(argc, argv, argv[2]);
    QApplication application(argc, argv);
    TestDialogLook test;
    return QTest::qExec(&test, argc, argv);
}

#include "QtLookTest.moc"
