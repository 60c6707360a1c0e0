#include "QtWarningBox.h"

#include "QtSupport.h"
#include "forms/WarningBox.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace forms::qt {

void ShowWarningBox(std::string_view text) {
    QDialog box(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                             Qt::MSWindowsFixedSizeDialogHint);
    box.setObjectName("WarningBox");
    box.setWindowTitle(ToQString(WarningCaption));
    box.setModal(true);
    box.setFont(ToQFont(TFont{"MS Sans Serif", -11, true, ColorBlack}));
    QStyle* overstrike = CreateOverstrikeStyle(&box);

    auto* sign = new QLabel(&box);
    sign->setObjectName("Sign");
    const int iconSize = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    sign->setPixmap(box.style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, &box).pixmap(iconSize));
    sign->setAlignment(Qt::AlignTop);

    auto* message = new QLabel(&box);
    message->setObjectName("Message");
    message->setTextFormat(Qt::PlainText);
    message->setText(ToQString(text));
    message->setWordWrap(true);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int halfScreen = screen ? screen->availableGeometry().width() / 2 : 640;
    // Wraps at half the screen's width; shorter texts keep their own width.
    const int textWidth = message->fontMetrics().horizontalAdvance(message->text());
    message->setFixedWidth(std::min(textWidth + 2, halfScreen));

    message->setStyle(overstrike);
    auto* ok = new QPushButton(ToQString(WarningButtonCaption), &box);
    ok->setStyle(overstrike);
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
    box.move(ScreenCentre() - QPoint(box.width() / 2, box.height() / 2));
    ok->setFocus();
    // Escape and the close box reject, Enter and the button's accelerator accept: either dismisses
    // the box. The accelerator is Qt's own mnemonic of the same caption.
    box.exec();
}

} // namespace forms::qt
