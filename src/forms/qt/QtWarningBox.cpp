#include "QtWarningBox.h"

#include "QtSupport.h"
#include "forms/WarningBox.h"

#include <QDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace forms::qt {

void ShowWarningBox(std::string_view text) {
    QDialog box(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                             Qt::MSWindowsFixedSizeDialogHint);
    box.setObjectName("WarningBox");
    box.setWindowTitle(ToQString(WarningCaption));
    box.setModal(true);
    QStyle* overstrike = CreateOverstrikeStyle(&box);
    const QFont font = ToQFont(TFont{"MS Sans Serif", -11, true, ColorBlack}, ScreenPixelRatio());
    ApplyOwnLook(box, overstrike, font);

    auto* sign = new QLabel(&box);
    sign->setObjectName("Sign");
    ApplyOwnLook(*sign, overstrike, font);
    const int iconSize = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    sign->setPixmap(box.style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, &box).pixmap(iconSize));
    sign->setAlignment(Qt::AlignTop);

    auto* message = new QLabel(&box);
    message->setObjectName("Message");
    ApplyOwnLook(*message, overstrike, font);
    message->setTextFormat(Qt::PlainText);
    message->setText(ToQString(text));
    message->setWordWrap(true);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int halfScreen = screen ? screen->availableGeometry().width() / 2 : 640;
    // Wraps at half the screen's width; shorter texts keep their own width.
    // Measured in fractions of a pixel: a scaled face's advances are not whole logical pixels.
    const int textWidth =
        static_cast<int>(std::ceil(QFontMetricsF(message->font()).horizontalAdvance(message->text())));
    message->setFixedWidth(std::min(textWidth + 2, halfScreen));

    auto* ok = new QPushButton(ToQString(WarningButtonCaption), &box);
    ApplyOwnLook(*ok, overstrike, font);
    ok->setObjectName("OK");
    ok->setDefault(true);
    ok->setAutoDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(sign);
    row->addSpacing(12);
    row->addWidget(message, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(&box);
    layout->addLayout(row);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    box.adjustSize();
    CentreOnScreen(box);
    ok->setFocus();
    // Escape and the close box reject, Enter and the button's accelerator accept: either dismisses
    // the box. The accelerator is Qt's own mnemonic of the same caption.
    box.exec();
}

} // namespace forms::qt
