#include "QtWarningBox.h"

#include "QtSupport.h"

#include <QCloseEvent>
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

namespace {

// The box's dialog: what the user does goes to the form, which says when the box is dismissed.
// Enter (the default button), a click and the button's accelerator (Qt's mnemonic of the same
// caption) press the button; Escape is Escape; the close box is the close box.
class TWarningDialog : public QDialog {
public:
    explicit TWarningDialog(TFormDoor& form)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                               Qt::MSWindowsFixedSizeDialogHint),
          form_(form) {}

    template <typename TAction> void Dispatch(TAction&& action) {
        action();
        if (form_.Failed())
            done(QDialog::Rejected);
        else if (form_.ModalResult() != mrNone)
            done(form_.ModalResult());
    }

protected:
    void reject() override {
        Dispatch([&] { form_.EscapePressed(); });
    }
    void closeEvent(QCloseEvent* event) override {
        Dispatch([&] { form_.CloseRequested(); });
        event->setAccepted(!isVisible());
    }

private:
    TFormDoor& form_;
};

} // namespace

void ShowWarningBox(TFormDoor& form) {
    TWarningDialog box(form);
    box.setObjectName("WarningBox");
    box.setWindowTitle(ToQString(form.Caption()));
    box.setModal(true);
    QStyle* overstrike = CreateOverstrikeStyle(&box);
    const QFont font = ToQFont(form.Font(), ScreenPixelRatio());
    ApplyOwnLook(box, overstrike, font);
    // The sign on the left whatever direction the host lays its own windows out in.
    box.setLayoutDirection(Qt::LeftToRight);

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
    message->setText(ToQString(form.WarningText().Caption));
    message->setWordWrap(true);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int halfScreen = screen ? screen->availableGeometry().width() / 2 : 640;
    // Wraps at half the screen's width; shorter texts keep their own width.
    // Measured in fractions of a pixel: a scaled face's advances are not whole logical pixels.
    const int textWidth =
        static_cast<int>(std::ceil(QFontMetricsF(message->font()).horizontalAdvance(message->text())));
    message->setFixedWidth(std::min(textWidth + 2, halfScreen));

    auto* ok = new QPushButton(ToQString(form.WarningButton().Caption), &box);
    ApplyOwnLook(*ok, overstrike, font);
    ok->setObjectName("OK");
    ok->setDefault(true);
    ok->setAutoDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box,
                     [&] { box.Dispatch([&] { form.ButtonClicked(form.WarningButton()); }); });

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
    box.exec();
}

} // namespace forms::qt
