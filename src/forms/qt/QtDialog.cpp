#include "QtDialog.h"

#include "QtSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <climits>

namespace forms::qt {

namespace {

// A push button that lays out its glyph and caption as bitmap buttons do: the glyph Margin pixels
// from the left edge, the caption centred between the glyph and the far edge.
class TGlyphButton : public QPushButton {
public:
    TGlyphButton(const TControlView& button, QWidget* parent) : QPushButton(parent), button_(button) {
        std::tie(normal_, disabled_) = LoadGlyphStates(button.Glyph.View(), button.NumGlyphs);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        option.icon = QIcon();
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

        const QPixmap& glyph = isEnabled() ? normal_ : disabled_;
        const int shift = isDown() ? 1 : 0;
        int textLeft = 0;
        if (!glyph.isNull()) {
            const int glyphLeft = button_.Margin >= 0 ? button_.Margin + 2 : (width() - glyph.width()) / 2;
            painter.drawPixmap(glyphLeft + shift, (height() - glyph.height()) / 2 + shift, glyph);
            textLeft = glyphLeft + glyph.width() + std::max(button_.Spacing, 0);
        }
        const QRect textRect(textLeft + shift, shift, width() - textLeft, height());
        style()->drawItemText(&painter, textRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                              isEnabled(), text(), QPalette::ButtonText);
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            // Shown from the start, not only once the keyboard has moved the focus.
            focus.state |= QStyle::State_KeyboardFocusChange;
            focus.rect = fontMetrics()
                             .boundingRect(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text())
                             .adjusted(-2, -1, 2, 1);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }

private:
    const TControlView& button_;
    QPixmap normal_;
    QPixmap disabled_;
};

// An edit box whose text is overstruck as the style overstrikes item texts: QLineEdit draws its text
// itself, not through the style, so it is drawn once more, one pixel to the right, without the box.
// The selection's highlight is then filled by the style behind both strokes.
class TOverstrikeEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    // Hands the selection's highlight to the style, once the box has its palette and font.
    void TakeOverSelection() {
        if (!NeedsOverstrike(font()))
            return;
        QPalette colours = palette();
        setProperty(SelectionProperty, colours.color(QPalette::Active, QPalette::Highlight));
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            colours.setColor(group, QPalette::Highlight, Qt::transparent);
        setPalette(colours);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QLineEdit::paintEvent(event);
        if (!NeedsOverstrike(font()))
            return;
        setProperty(TextOnlyProperty, true);
        QLineEdit::paintEvent(event);
        setProperty(TextOnlyProperty, false);
    }
};

// Accepts only text that code page 1252 can hold.
class TCp1252Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override { return FromQString(input) ? Acceptable : Invalid; }
};

// A control's hint, in a tooltip window of the dialog's own: the style's tooltip colours and frame
// and the form's face without bold, as the system draws hints, whatever the host's application sets
// for its own tooltips (a palette, a font, a style sheet rule). QToolTip would take those.
class THintWindow : public QLabel {
public:
    THintWindow(QWidget& dialog, QStyle* style, const QFont& font)
        : QLabel(&dialog, Qt::ToolTip | Qt::BypassGraphicsProxyWidget), dialog_(dialog) {
        setObjectName("Hint");
        setTextFormat(Qt::PlainText);
        ApplyOwnLook(*this, style, font);
        setLayoutDirection(Qt::LeftToRight);
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);
        setMargin(1 + style->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this));
        setIndent(1);
        expiry_.setSingleShot(true);
        QObject::connect(&expiry_, &QTimer::timeout, this, &QWidget::hide);
    }

    // Shows text just below control, on one line, or wrapped at the dialog's width when it is
    // wider; moved left as far as needed to stay within the dialog's edges.
    void ShowBelow(const QWidget& control, const QString& text) {
        setWordWrap(false);
        setText(text);
        const int room = dialog_.width();
        QSize size = sizeHint();
        if (size.width() > room) {
            setWordWrap(true);
            size = QSize(room, heightForWidth(room));
        }
        const QPoint below = control.mapToGlobal(QPoint(0, control.height()));
        const int left = dialog_.mapToGlobal(QPoint(0, 0)).x();
        // The window's own area, not a frame's, though a platform may give it one.
        setGeometry(std::max(left, std::min(below.x(), left + room - size.width())), below.y(), size.width(),
                    size.height());
        show();
        // As long as Qt keeps its own tooltips up: ten seconds, longer for a long text.
        expiry_.start(10000 + 40 * std::max(0, static_cast<int>(text.size()) - 100));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QStylePainter painter(this);
            QStyleOptionFrame frame;
            frame.initFrom(this);
            painter.drawPrimitive(QStyle::PE_PanelTipLabel, frame);
        }
        QLabel::paintEvent(event);
    }

private:
    QWidget& dialog_;
    QTimer expiry_;
};

// Gives widget the dialog's own style, palette and font (at the screen's pixel ratio), and the
// font's colour for its texts.
void ApplyLook(QWidget& widget, QStyle* style, const TFont& font) {
    ApplyOwnLook(widget, style, ToQFont(font, ScreenPixelRatio()));
    if (const std::optional<QColor> color = ToQColor(font.Color)) {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::WindowText, *color);
        palette.setColor(QPalette::ButtonText, *color);
        palette.setColor(QPalette::Text, *color);
        widget.setPalette(palette);
    }
}

} // namespace

TQtDialog::TQtDialog(TFormDoor& form) : QDialog(nullptr), form_(form) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setWindowTitle(ToQString(form.Caption()));
    setFixedSize(form.ClientWidth(), form.ClientHeight());
    if (const QPixmap icon = LoadTransparentBitmap(form.Icon()); !icon.isNull())
        setWindowIcon(QIcon(icon));
    overstrike_ = CreateOverstrikeStyle(this);
    ApplyLook(*this, overstrike_, form.Font());
    // Its own direction, as its controls are placed: a right-to-left host would mirror its
    // labels, check box and the like, but not where they stand.
    setLayoutDirection(Qt::LeftToRight);
    TFont hintFont = form.Font();
    hintFont.Bold = false;
    hint_ = new THintWindow(*this, overstrike_, ToQFont(hintFont, ScreenPixelRatio()));

    for (const TControlView* control : form.Controls())
        bindings_.push_back({control, CreateWidget(*control)});

    const std::vector<const TControlView*> tabOrder = form.TabOrder();
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(WidgetOf(tabOrder[i - 1]), WidgetOf(tabOrder[i]));
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (const TBinding* binding = Find(now); binding && binding->Control != form_.ActiveControl())
            form_.Focus(*binding->Control);
    });
    // The form's keys reach the filter before any widget's own handling, the dialog's included.
    installEventFilter(this);
}

TQtDialog::~TQtDialog() {
    // bindings_ goes before QWidget deletes the widgets, and a focused one still reports its focus
    // leaving then: the focus handler must not see that.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

QWidget* TQtDialog::CreateWidget(const TControlView& control) {
    QWidget* widget = nullptr;
    switch (control.Kind) {
    case TalverinLabel: {
        auto* qLabel = new QLabel(this);
        // Plain text: a section name from a file must not be read as markup.
        qLabel->setTextFormat(Qt::PlainText);
        qLabel->setWordWrap(control.WordWrap);
        qLabel->setAlignment((control.Centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        qLabel->setFocusPolicy(Qt::NoFocus);
        widget = qLabel;
        break;
    }
    case TalverinEdit: {
        auto* qEdit = new TOverstrikeEdit(this);
        if (control.MaxLength > 0)
            qEdit->setMaxLength(static_cast<int>(std::min<uint32_t>(control.MaxLength, INT_MAX)));
        qEdit->setValidator(new TCp1252Validator(qEdit));
        connect(qEdit, &QLineEdit::textEdited, this, [this, &control](const QString& text) {
            if (const std::optional<std::string> bytes = FromQString(text))
                form_.TextEdited(control, *bytes);
        });
        widget = qEdit;
        break;
    }
    case TalverinBitBtn: {
        auto* qButton = new TGlyphButton(control, this);
        qButton->setAutoDefault(true);
        qButton->setDefault(control.Default);
        connect(qButton, &QPushButton::clicked, this,
                [this, &control] { Dispatch([&] { form_.ButtonClicked(control); }); });
        widget = qButton;
        break;
    }
    case TalverinCheckBox: {
        auto* qCheckBox = new QCheckBox(this);
        connect(qCheckBox, &QCheckBox::clicked, this, [this, &control](bool checked) {
            Dispatch([&] { form_.CheckBoxClicked(control, checked); });
        });
        widget = qCheckBox;
        break;
    }
    }
    widget->setObjectName(ToQString(control.Name));
    // Every control takes the form's font unless it has its own, the edit box too.
    ApplyLook(*widget, overstrike_, form_.FontOf(control));
    if (auto* edit = dynamic_cast<TOverstrikeEdit*>(widget))
        edit->TakeOverSelection();
    if (control.Kind == TalverinLabel && control.AlignBottom)
        widget->setGeometry(0, form_.ClientHeight() - control.Height, form_.ClientWidth(), control.Height);
    else
        widget->setGeometry(control.Left, control.Top, control.Width, control.Height);
    widget->installEventFilter(this);
    return widget;
}

void TQtDialog::Sync() {
    for (const TBinding& binding : bindings_) {
        const TControlView& control = *binding.Control;
        QWidget& widget = *binding.Widget;
        widget.setEnabled(control.Enabled);
        switch (control.Kind) {
        case TalverinLabel: {
            auto& label = static_cast<QLabel&>(widget);
            label.setText(ToQString(control.Caption));
            if (QWidget* buddy = WidgetOf(form_.FocusControlOf(control)))
                label.setBuddy(buddy);
            break;
        }
        case TalverinEdit: {
            auto& edit = static_cast<QLineEdit&>(widget);
            const QString text = ToQString(control.Text);
            if (edit.text() != text)
                edit.setText(text);
            break;
        }
        case TalverinBitBtn:
            static_cast<QPushButton&>(widget).setText(ToQString(control.Caption));
            break;
        case TalverinCheckBox: {
            auto& checkBox = static_cast<QCheckBox&>(widget);
            checkBox.setText(ToQString(control.Caption));
            checkBox.setChecked(control.Checked != 0);
            break;
        }
        }
        widget.setVisible(control.Visible);
    }
    // A hint whose control has just lost its flag goes at once.
    if (hint_->isVisible()) {
        const bool anyShown = std::any_of(bindings_.begin(), bindings_.end(),
                                          [](const TBinding& b) { return b.Control->ShowsHint != 0; });
        if (!anyShown)
            hint_->hide();
    }
}

const TQtDialog::TBinding* TQtDialog::Find(const QObject* widget) const {
    for (const TBinding& binding : bindings_)
        if (binding.Widget == widget)
            return &binding;
    return nullptr;
}

QWidget* TQtDialog::WidgetOf(const TControlView* control) const {
    for (const TBinding& binding : bindings_)
        if (binding.Control == control)
            return binding.Widget;
    return nullptr;
}

void TQtDialog::ShowFocus(Qt::FocusReason reason) {
    const TControlView* control = form_.ActiveControl();
    QWidget* widget = WidgetOf(control);
    if (!widget || !CanFocus(*control))
        return;
    widget->setFocus(reason);
    if (reason == Qt::OtherFocusReason && control->Kind == TalverinEdit && control->AutoSelect)
        static_cast<QLineEdit*>(widget)->selectAll();
}

template <typename TAction> void TQtDialog::Dispatch(TAction&& action) {
    if (finished_)
        return;
    const TControlView* focused = form_.ActiveControl();
    action();
    if (form_.Failed()) {
        finished_ = true;
        done(QDialog::Rejected);
        return;
    }
    Sync();
    if (form_.ModalResult() != mrNone) {
        finished_ = true;
        done(form_.ModalResult());
    } else if (form_.ActiveControl() != focused) {
        // An accelerator moved the focus; an edit box selects its text as when tabbed into.
        ShowFocus(Qt::ShortcutFocusReason);
    }
}

void TQtDialog::Run() {
    Sync();
    ShowFocus(Qt::OtherFocusReason);
    CentreOnScreen(*this);
    exec();
    hint_->hide();
}

bool TQtDialog::HandleKey(QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        Dispatch([&] { form_.EnterPressed(); });
        return true;
    }
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        Dispatch([&] { form_.EscapePressed(); });
        return true;
    }
    if (IsAccelerator(event)) {
        Dispatch([&] { form_.AcceleratorPressed(static_cast<char32_t>(key)); });
        return true;
    }
    return false;
}

bool TQtDialog::IsAccelerator(const QKeyEvent& event) const {
    // Qt's key codes of characters are their code points, in upper case; the rest lie beyond Unicode.
    // Alt with any other key is left to the widgets, as it always was.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    return modifiers == Qt::AltModifier && event.key() > Qt::Key_Space && event.key() <= 0x10FFFF &&
           form_.AcceleratorTarget(static_cast<char32_t>(event.key())) != nullptr;
}

void TQtDialog::closeEvent(QCloseEvent* event) {
    event->accept();
    reject();
}

void TQtDialog::reject() {
    // The close box and the system menu's Close.
    Dispatch([&] { form_.CloseRequested(); });
    if (!finished_) {
        finished_ = true;
        done(QDialog::Rejected);
    }
}

bool TQtDialog::eventFilter(QObject* watched, QEvent* event) {
    // A hint goes, as a tooltip does, once the user acts or the pointer leaves its control.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
        hint_->hide();
        break;
    case QEvent::Leave:
        if (watched == hintOwner_)
            hint_->hide();
        break;
    default:
        break;
    }
    if (event->type() == QEvent::ShortcutOverride && IsAccelerator(static_cast<QKeyEvent&>(*event))) {
        // Taken from Qt's mnemonics, so that the key arrives as a key press for the form to decide.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress)
        return HandleKey(static_cast<QKeyEvent&>(*event)) || QDialog::eventFilter(watched, event);
    if (event->type() != QEvent::ToolTip || watched == this)
        return QDialog::eventFilter(watched, event);
    const TBinding* binding = Find(watched);
    // A control that shows its hint shows it just below itself.
    if (binding && binding->Control->ShowsHint) {
        hintOwner_ = binding->Widget;
        static_cast<THintWindow*>(hint_)->ShowBelow(*binding->Widget, ToQString(binding->Control->Hint));
    } else {
        hint_->hide();
    }
    return true;
}

} // namespace forms::qt
