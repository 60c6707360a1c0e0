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
#include <QToolTip>
#include <QValidator>

#include <algorithm>

namespace forms::qt {

namespace {

// A push button that lays out its glyph and caption as bitmap buttons do: the glyph Margin pixels
// from the left edge, the caption centred between the glyph and the far edge.
class TGlyphButton : public QPushButton {
public:
    TGlyphButton(const TBitBtn& button, QWidget* parent) : QPushButton(parent), button_(button) {
        std::tie(normal_, disabled_) = LoadGlyphStates(button.Glyph, button.NumGlyphs);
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
            focus.rect = fontMetrics()
                             .boundingRect(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text())
                             .adjusted(-2, -1, 2, 1);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }

private:
    const TBitBtn& button_;
    QPixmap normal_;
    QPixmap disabled_;
};

// Accepts only text that code page 1252 can hold.
class TCp1252Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override { return FromQString(input) ? Acceptable : Invalid; }
};

void ApplyFont(QWidget& widget, const TFont& font) {
    widget.setFont(ToQFont(font));
    if (const std::optional<QColor> color = ToQColor(font.Color)) {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::WindowText, *color);
        palette.setColor(QPalette::ButtonText, *color);
        palette.setColor(QPalette::Text, *color);
        widget.setPalette(palette);
    }
}

} // namespace

TQtDialog::TQtDialog(TForm& form) : QDialog(nullptr), form_(form) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setWindowTitle(ToQString(form.Caption));
    setFixedSize(form.ClientWidth, form.ClientHeight);
    if (const QPixmap icon = LoadTransparentBitmap(form.Icon); !icon.isNull())
        setWindowIcon(QIcon(icon));
    ApplyFont(*this, form.Font);
    overstrike_ = CreateOverstrikeStyle(this);

    for (TControl* control : form.Controls())
        bindings_.push_back({control, CreateWidget(*control)});

    std::vector<TBinding> tabOrder;
    std::copy_if(bindings_.begin(), bindings_.end(), std::back_inserter(tabOrder),
                 [](const TBinding& binding) { return binding.Control->TabOrder >= 0; });
    std::stable_sort(tabOrder.begin(), tabOrder.end(), [](const TBinding& a, const TBinding& b) {
        return a.Control->TabOrder < b.Control->TabOrder;
    });
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1].Widget, tabOrder[i].Widget);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (const TBinding* binding = Find(now))
            form_.ActiveControl = binding->Control;
    });
}

TQtDialog::~TQtDialog() {
    // bindings_ goes before QWidget deletes the widgets, and a focused one still reports its focus
    // leaving then: the focus handler must not see that.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

QWidget* TQtDialog::CreateWidget(TControl& control) {
    QWidget* widget = nullptr;
    switch (control.Kind) {
    case TControlKind::Label: {
        auto& label = static_cast<TLabel&>(control);
        auto* qLabel = new QLabel(this);
        // Plain text: a section name from a file must not be read as markup.
        qLabel->setTextFormat(Qt::PlainText);
        qLabel->setWordWrap(label.WordWrap);
        qLabel->setAlignment((label.Alignment == TAlignment::Center ? Qt::AlignHCenter : Qt::AlignLeft) |
                             Qt::AlignTop);
        qLabel->setFocusPolicy(Qt::NoFocus);
        widget = qLabel;
        break;
    }
    case TControlKind::Edit: {
        auto& edit = static_cast<TEdit&>(control);
        auto* qEdit = new QLineEdit(this);
        if (edit.MaxLength > 0)
            qEdit->setMaxLength(static_cast<int>(edit.MaxLength));
        qEdit->setValidator(new TCp1252Validator(qEdit));
        connect(qEdit, &QLineEdit::textEdited, this, [&edit](const QString& text) {
            if (const std::optional<std::string> bytes = FromQString(text))
                edit.Text = *bytes;
        });
        widget = qEdit;
        break;
    }
    case TControlKind::BitBtn: {
        auto& button = static_cast<TBitBtn&>(control);
        auto* qButton = new TGlyphButton(button, this);
        qButton->setAutoDefault(true);
        qButton->setDefault(button.Default);
        connect(qButton, &QPushButton::clicked, this,
                [this, &button] { Dispatch([&] { form_.ButtonClicked(button); }); });
        widget = qButton;
        break;
    }
    case TControlKind::CheckBox: {
        auto& checkBox = static_cast<TCheckBox&>(control);
        auto* qCheckBox = new QCheckBox(this);
        connect(qCheckBox, &QCheckBox::clicked, this, [this, &checkBox](bool checked) {
            Dispatch([&] {
                checkBox.Checked = checked;
                form_.CheckBoxClicked(checkBox);
            });
        });
        widget = qCheckBox;
        break;
    }
    }
    widget->setObjectName(ToQString(control.Name));
    widget->setStyle(overstrike_);
    if (control.Font)
        ApplyFont(*widget, *control.Font);
    if (control.Kind == TControlKind::Label && static_cast<TLabel&>(control).Align == TAlign::Bottom)
        widget->setGeometry(0, form_.ClientHeight - control.Height, form_.ClientWidth, control.Height);
    else
        widget->setGeometry(control.Left, control.Top, control.Width, control.Height);
    widget->installEventFilter(this);
    return widget;
}

void TQtDialog::Sync() {
    for (const TBinding& binding : bindings_) {
        TControl& control = *binding.Control;
        QWidget& widget = *binding.Widget;
        widget.setEnabled(control.Enabled);
        switch (control.Kind) {
        case TControlKind::Label: {
            auto& label = static_cast<QLabel&>(widget);
            const auto& state = static_cast<TLabel&>(control);
            label.setText(ToQString(state.Caption));
            for (const TBinding& other : bindings_)
                if (other.Control == state.FocusControl)
                    label.setBuddy(other.Widget);
            break;
        }
        case TControlKind::Edit: {
            auto& edit = static_cast<QLineEdit&>(widget);
            const QString text = ToQString(static_cast<TEdit&>(control).Text);
            if (edit.text() != text)
                edit.setText(text);
            break;
        }
        case TControlKind::BitBtn:
            static_cast<QPushButton&>(widget).setText(ToQString(static_cast<TBitBtn&>(control).Caption));
            break;
        case TControlKind::CheckBox: {
            auto& checkBox = static_cast<QCheckBox&>(widget);
            const auto& state = static_cast<TCheckBox&>(control);
            checkBox.setText(ToQString(state.Caption));
            checkBox.setChecked(state.Checked);
            break;
        }
        }
        widget.setVisible(control.Visible);
    }
    // A tooltip whose control has just lost its flag goes at once.
    if (QToolTip::isVisible()) {
        const bool anyShown = std::any_of(bindings_.begin(), bindings_.end(), [](const TBinding& b) {
            return b.Control->ShowHint && b.Control->Kind != TControlKind::Label;
        });
        if (!anyShown)
            QToolTip::hideText();
    }
}

const TQtDialog::TBinding* TQtDialog::Find(const QObject* widget) const {
    for (const TBinding& binding : bindings_)
        if (binding.Widget == widget)
            return &binding;
    return nullptr;
}

template <typename TAction> void TQtDialog::Dispatch(TAction&& action) {
    if (finished_)
        return;
    try {
        action();
    } catch (...) {
        error_ = std::current_exception();
        finished_ = true;
        done(QDialog::Rejected);
        return;
    }
    Sync();
    if (form_.ModalResult != mrNone) {
        finished_ = true;
        done(form_.ModalResult);
    }
}

void TQtDialog::Run() {
    Sync();
    // The focus starts on the first control in tab order that can take it.
    std::vector<const TBinding*> candidates;
    for (const TBinding& binding : bindings_)
        if (binding.Control->TabOrder >= 0 && binding.Control->Visible && binding.Control->Enabled)
            candidates.push_back(&binding);
    std::stable_sort(candidates.begin(), candidates.end(), [](const TBinding* a, const TBinding* b) {
        return a->Control->TabOrder < b->Control->TabOrder;
    });
    if (!candidates.empty()) {
        const TBinding& first = *candidates.front();
        first.Widget->setFocus(Qt::OtherFocusReason);
        if (first.Control->Kind == TControlKind::Edit && static_cast<TEdit&>(*first.Control).AutoSelect)
            static_cast<QLineEdit*>(first.Widget)->selectAll();
    }
    move(ScreenCentre() - QPoint(width() / 2, height() / 2));
    exec();
    if (error_)
        std::rethrow_exception(error_);
}

void TQtDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape presses the cancel button while it can be pressed, and does nothing otherwise.
        for (const TBinding& binding : bindings_) {
            if (binding.Control->Kind != TControlKind::BitBtn)
                continue;
            auto& button = static_cast<TBitBtn&>(*binding.Control);
            if (button.Cancel && button.Visible && button.Enabled) {
                Dispatch([&] { form_.ButtonClicked(button); });
                break;
            }
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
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
    if (event->type() != QEvent::ToolTip)
        return QDialog::eventFilter(watched, event);
    const TBinding* binding = Find(watched);
    // Only a control whose own flag is on shows its hint, just below it; a label never does.
    if (binding && binding->Control->ShowHint && binding->Control->Kind != TControlKind::Label &&
        !binding->Control->Hint.empty()) {
        QWidget* widget = binding->Widget;
        QToolTip::showText(widget->mapToGlobal(QPoint(0, widget->height())),
                           ToQString(binding->Control->Hint), widget);
    } else {
        QToolTip::hideText();
    }
    return true;
}

} // namespace forms::qt
