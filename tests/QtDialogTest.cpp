// The setting dialog and the warning box through the Qt front-end, headless: the behaviour tables
// driven with QtTest's key and mouse events, the look checked on screenshots, the pictures and the
// module's loading.
#include "DialogBehaviour.h"
#include "WarningBehaviour.h"

#include "Dllform/ModuleState.h"
#include "Dllform/PasswordForm.h"
#include "Dllform/Resources.h"
#include "forms/Application.h"
#include "forms/MessageBox.h"
#include "forms/qt/QtSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <optional>

using dialog_behaviour::TInput;
using Dllform::TBoundedString;
using Dllform::TPasswordForm;
using Dllform::TSettingView;

namespace {

// Null both before a modal widget is up and after the last one has closed, so the tests use it to
// wait for a dialog and to tell whether an input closed it.
QWidget* ModalDialog() {
    return QApplication::activeModalWidget();
}

template <typename TWidget> TWidget* Child(const char* name) {
    QWidget* dialog = ModalDialog();
    return dialog ? dialog->findChild<TWidget*>(name) : nullptr;
}

// Runs check inside the dialog's modal loop once the dialog is up; form.ShowModal() returns
// when the dialog closes, which check may do itself or leave to the close box.
int ShowAndRun(forms::TForm& form, const std::function<void(QWidget&)>& check) {
    // The timer has to be set before ShowModal(), which blocks. It fires from the modal loop, and
    // the references it captures stay valid because this function does not return until that loop
    // ends.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = ModalDialog();
        if (!dialog) {
            QTimer::singleShot(10, [&] { check(*ModalDialog()); });
            return;
        }
        // Keys are sent to the focused widget, and Qt reports one only once a window of the
        // program is active, so check must not start earlier.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        check(*dialog);
        // check may already have closed the dialog. The pointer is only compared until it is known
        // to be the active modal widget, so a dialog that is gone is not touched.
        if (ModalDialog() == dialog)
            dialog->close();
    });
    return form.ShowModal();
}

// Carries out one step of a behaviour row. Keys go to whatever has the focus at that moment, or to
// the dialog if nothing has it, so a Tab step decides where the next step's key lands. Clicks
// ignore the focus and find their control by object name.
void Press(QWidget& dialog, const dialog_behaviour::TStep& step) {
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
    switch (step.Input) {
    case TInput::Enter:
        QTest::keyClick(focus, Qt::Key_Return);
        break;
    case TInput::Escape:
        QTest::keyClick(focus, Qt::Key_Escape);
        break;
    case TInput::Tab:
        QTest::keyClick(focus, Qt::Key_Tab);
        break;
    case TInput::End:
        QTest::keyClick(focus, Qt::Key_End);
        break;
    case TInput::Space:
        QTest::keyClick(focus, Qt::Key_Space);
        break;
    case TInput::AltO:
        QTest::keyClick(focus, Qt::Key_O, Qt::AltModifier);
        break;
    case TInput::AltC:
        QTest::keyClick(focus, Qt::Key_C, Qt::AltModifier);
        break;
    case TInput::AltR:
        QTest::keyClick(focus, Qt::Key_R, Qt::AltModifier);
        break;
    // The letter must match the accelerator in dialog_behaviour::Label, the text that behaviour()
    // gives the form.
    case TInput::AltLabel:
        QTest::keyClick(focus, Qt::Key_D, Qt::AltModifier);
        break;
    case TInput::CloseBox:
        // close() sends the dialog a close event, as the title bar's close box does.
        dialog.close();
        break;
    case TInput::ClickOk:
        QTest::mouseClick(dialog.findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
        break;
    case TInput::ClickCancel:
        QTest::mouseClick(dialog.findChild<QPushButton*>("BitBtn2"), Qt::LeftButton);
        break;
    case TInput::ClickReset:
        QTest::mouseClick(dialog.findChild<QPushButton*>("BitBtn3"), Qt::LeftButton);
        break;
    case TInput::ClickShowHelp: {
        auto* checkBox = dialog.findChild<QCheckBox*>("CheckBox1");
        // A click without a position goes to the middle of the widget, but a check box reacts only
        // on its mark and text. For a box of 153 by 17 the middle is about (76, 8), which can lie
        // past a short text; (8, 8) is on the mark.
        QTest::mouseClick(checkBox, Qt::LeftButton, {}, QPoint(8, checkBox->height() / 2));
        break;
    }
    case TInput::Type:
        // The step's text is decoded as UTF-8 and sent as one press and release for each
        // character.
        QTest::keyClicks(focus, QString::fromStdString(step.Text));
        break;
    }
    // A shortcut clicks its button after a short animation.
    QTest::qWait(step.Input == TInput::AltO || step.Input == TInput::AltC || step.Input == TInput::AltR ? 250
                                                                                                        : 0);
}

// The dialog's window for its controls' hints.
QLabel* HintWindow(QWidget& control) {
    // The hint is a label named "Hint" inside the dialog, not Qt's own tooltip window. The search
    // starts at the control's top-level window, so controls of one dialog get the same label; the
    // result is null if the dialog has none.
    return control.window()->findChild<QLabel*>("Hint");
}

// Whether the widget's hint appears when the pointer rests on it.
bool ShowsTooltip(QWidget* widget) {
    // widget must not be null. The tooltip event is sent directly, so the answer is there on
    // return, without the delay of a real pointer at rest.
    QLabel* hint = HintWindow(*widget);
    if (!hint)
        return false;
    // The label is shared, so a hint left from the control asked before would otherwise count for
    // this one.
    hint->hide();
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &event);
    return hint->isVisible() && !hint->text().isEmpty();
}

} // namespace

// QtTest runs the private slots as tests: initTestCase() once at the start, init() and cleanup()
// around each test and each of its data rows. A slot ending in _data supplies the rows for the
// slot of the same name. The tests share forms::Application and the globals of Dllform, which is
// why both are put right or checked between rows.
class TestPasswordForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Kept in a member so that the hooks last beyond this slot and hold for the tests that
        // follow.
        seam_.emplace(forms::TFrontEndHooks{.ModuleDirectory = TALVERIN_MODULE_DIR});
        // A failure in initTestCase() makes QtTest skip the tests, so a front-end that cannot be
        // loaded is reported once here.
        QVERIFY(forms::Application.FrontEnd() != nullptr);
    }

    void init() {
        // These globals outlive the forms, so without the reset a row that requests a save would
        // leave SaveRequested set for the next one.
        Dllform::SavedSetting = TBoundedString(dialog_behaviour::Saved);
        Dllform::SaveRequested = false;
    }

    void cleanup() {
        // The forms are locals of the test methods and are destroyed by now, so a count above zero
        // means that one was not taken off the application's list.
        QCOMPARE(forms::Application.FormCount(), std::size_t(0));
        QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty() ||
                    std::none_of(QApplication::topLevelWidgets().begin(),
                                 QApplication::topLevelWidgets().end(),
                                 [](QWidget* w) { return w->isVisible() && w->inherits("QDialog"); }));
    }

    void behaviour_data() {
        // Only the row's index is passed on: an int is a type QtTest can store as it is, while the
        // table's own struct would have to be registered with Qt first. behaviour() looks the row
        // up again by this index.
        QTest::addColumn<int>("row");
        const auto& rows = dialog_behaviour::Rows();
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            QTest::newRow(rows[i].Name) << i;
    }

    void behaviour() {
        QFETCH(int, row);
        const dialog_behaviour::TRow& expected = dialog_behaviour::Rows()[row];
        TPasswordForm form(&forms::Application);
        form.Configure(expected.View, TBoundedString(dialog_behaviour::Label),
                       TBoundedString(dialog_behaviour::Value));

        // Starts true and is cleared only when the steps have run out with the dialog still open.
        // The state after ShowAndRun() could not tell, because ShowAndRun() itself closes a dialog
        // that is left open.
        bool closedBySteps = true;
        QString focus;
        std::optional<bool> hintsOn;
        bool labelsSilent = true;
        ShowAndRun(form, [&](QWidget& dialog) {
            for (const dialog_behaviour::TStep& step : expected.Steps) {
                Press(dialog, step);
                // Once a step has closed the dialog, the remaining steps and the probes below must
                // not touch it. Returning here leaves closedBySteps true.
                if (ModalDialog() != &dialog)
                    return;
            }
            closedBySteps = false;
            // Read before the hints are probed and before ShowAndRun() closes the dialog, so it is
            // the focus that the steps left behind.
            focus = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            const char* controls[] = {"Edit1", "BitBtn1", "BitBtn2", "BitBtn3", "CheckBox1"};
            const bool first = ShowsTooltip(dialog.findChild<QWidget*>(controls[0]));
            // Holds the common answer of the five controls, or nothing if they differ. If Edit1
            // shows its hint and BitBtn2 does not, reset() empties it and the QVERIFY2 below
            // fails, instead of one control speaking for the rest.
            hintsOn = first;
            for (const char* name : controls)
                if (ShowsTooltip(dialog.findChild<QWidget*>(name)) != first)
                    hintsOn.reset();
            // The labels must show no hint whatever the state of the others. A row that closes the
            // dialog does not get here and keeps the initial true.
            labelsSilent = !ShowsTooltip(dialog.findChild<QWidget*>("Label1")) &&
                           !ShowsTooltip(dialog.findChild<QWidget*>("Label2"));
        });

        QCOMPARE(closedBySteps, expected.Closed);
        QCOMPARE(Dllform::SaveRequested, expected.SaveRequested);
        // fromLatin1 turns each byte into one character, so bytes above 0x7F are compared exactly
        // and can be printed on a failure.
        QCOMPARE(QString::fromLatin1(form.Edit1.Text), QString::fromLatin1(expected.Edit1Text));
        QVERIFY(labelsSilent);
        if (!expected.Closed && expected.Focus)
            QCOMPARE(focus, QString(expected.Focus));
        // A row without HintsOn makes no claim about hints. A row whose steps close the dialog
        // must leave it unset, because hintsOn then stays empty and the check below fails.
        if (expected.HintsOn) {
            QVERIFY2(hintsOn.has_value(), "the five controls disagree about their tooltips");
            QCOMPARE(*hintsOn, *expected.HintsOn);
        }
    }

    void warningBehaviour_data() {
        QTest::addColumn<int>("row");
        const auto& rows = warning_behaviour::Rows();
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            QTest::newRow(rows[i].Name) << i;
    }

    void warningBehaviour() {
        using warning_behaviour::TInput;
        QFETCH(int, row);
        const warning_behaviour::TRow& expected = warning_behaviour::Rows()[row];
        // A failed QVERIFY inside the lambda leaves only the lambda, so came records separately
        // that the box appeared and became active.
        bool came = false;
        bool open = false;
        QString focus;
        // Queued before ShowWarning(), which does not return until the box is closed; the lambda
        // runs inside the box's own loop.
        QTimer::singleShot(0, [&] {
            QWidget* box = ModalDialog();
            QVERIFY(box);
            QVERIFY(QTest::qWaitForWindowActive(box));
            came = true;
            QWidget* on = QApplication::focusWidget();
            switch (expected.Input) {
            case TInput::Enter:
                QTest::keyClick(on, Qt::Key_Return);
                break;
            case TInput::Escape:
                QTest::keyClick(on, Qt::Key_Escape);
                break;
            case TInput::Space:
                QTest::keyClick(on, Qt::Key_Space);
                break;
            case TInput::AltO:
                QTest::keyClick(on, Qt::Key_O, Qt::AltModifier);
                break;
            case TInput::AltM:
                QTest::keyClick(on, Qt::Key_M, Qt::AltModifier);
                break;
            case TInput::CloseBox:
                box->close();
                break;
            case TInput::ClickOk:
                QTest::mouseClick(box->findChild<QPushButton*>("OK"), Qt::LeftButton);
                break;
            case TInput::TypeX:
                QTest::keyClick(on, Qt::Key_X);
                break;
            case TInput::Tab:
                QTest::keyClick(on, Qt::Key_Tab);
                break;
            }
            // A mnemonic's click comes after a short animation.
            QTest::qWait(250);
            // The input did not dismiss the box. This is noted along with the focus, and the box
            // is closed here so that ShowWarning() can return.
            if (ModalDialog() == box) {
                open = true;
                focus = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
                box->close();
            }
        });
        forms::ShowWarning(warning_behaviour::Text);
        QVERIFY(came);
        QCOMPARE(!open, expected.Dismissed);
        // An input that leaves the box open, such as a Tab or a stray letter, must also leave the
        // focus on the OK button.
        if (open)
            QCOMPARE(focus, QString("OK"));
        QVERIFY(ModalDialog() == nullptr);
    }

    // A hint stays until the user acts: the pointer leaving its control, a key, a click.
    void hintGoesWhenTheUserActs_data() {
        QTest::addColumn<int>("action");
        QTest::newRow("the pointer leaves") << 0;
        QTest::newRow("a key") << 1;
        QTest::newRow("a click elsewhere") << 2;
    }

    void hintGoesWhenTheUserActs() {
        QFETCH(int, action);
        TPasswordForm form(&forms::Application);
        form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
        ShowAndRun(form, [&](QWidget& dialog) {
            auto* checkBox = dialog.findChild<QCheckBox*>("CheckBox1");
            // CheckBox1 starts clear, as freshDialogStartsUnchecked() verifies, so this click
            // ticks it before a hint is asked for.
            QTest::mouseClick(checkBox, Qt::LeftButton, {}, QPoint(8, checkBox->height() / 2));
            auto* ok = dialog.findChild<QWidget*>("BitBtn1");
            QVERIFY(ShowsTooltip(ok));
            QCOMPARE(HintWindow(*ok)->text(), QString("Save setting and exit."));
            if (action == 0) {
                // The tooltip event was sent without moving a pointer, so no leave event would
                // come by itself.
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(ok, &leave);
            } else if (action == 1) {
                // The key goes to the focused widget, not to the button whose hint is showing: a
                // key anywhere in the dialog has to remove the hint.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            } else {
                QTest::mouseClick(dialog.findChild<QWidget*>("Edit1"), Qt::LeftButton);
            }
            // There is no wait before this check, so the hint must already be hidden when the
            // event has been handled.
            QVERIFY(!HintWindow(*ok)->isVisible());
        });
    }

    void closingButtonMarksTheFormBeforeItsClickMethod() {
        TPasswordForm form(&forms::Application);
        form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
        int resultSeenByClick = -1;
        // This takes the place of the button's click method, so the result it sees was set by the
        // button's own handling. The initial -1 would show that the method had not run.
        form.BitBtn1.OnClick = [&] { resultSeenByClick = form.ModalResult; };
        const int result = ShowAndRun(form, [](QWidget& dialog) {
            QTest::mouseClick(dialog.findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
        });
        // The same 5 twice: ModalResult was already set when OnClick ran, and ShowModal() then
        // returned it unchanged.
        QCOMPARE(resultSeenByClick, 5);
        QCOMPARE(result, 5);
    }

    void errorInAnEventMethodEndsTheLoopAndLeaves() {
        TPasswordForm form(&forms::Application);
        form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
        // Qt does not support exceptions passing through its event delivery, yet this one, thrown
        // during a click, must come out of ShowModal() with its type and text intact.
        form.BitBtn3.OnClick = [] { throw std::runtime_error("reset failed"); };
        bool thrown = false;
        try {
            ShowAndRun(form, [](QWidget& dialog) {
                QTest::mouseClick(dialog.findChild<QPushButton*>("BitBtn3"), Qt::LeftButton);
            });
        } catch (const std::runtime_error& error) {
            thrown = std::string(error.what()) == "reset failed";
        }
        QVERIFY(thrown);
        // The error must also have ended the dialog; one left modal would block the tests after
        // it.
        QVERIFY(ModalDialog() == nullptr);
    }

    void freshDialogStartsUnchecked() {
        // The first round ticks the box and the second checks that a new form does not inherit the
        // tick.
        for (int i = 0; i < 2; ++i) {
            TPasswordForm form(&forms::Application);
            form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("v"));
            // Starts with the failing value, so the test cannot pass if the lambda does not run.
            bool checkedAtStart = true;
            ShowAndRun(form, [&](QWidget& dialog) {
                auto* checkBox = dialog.findChild<QCheckBox*>("CheckBox1");
                checkedAtStart = checkBox->isChecked();
                QTest::mouseClick(checkBox, Qt::LeftButton, {}, QPoint(8, checkBox->height() / 2));
            });
            QVERIFY(!checkedAtStart);
            // Read after the dialog has closed: the tick must have reached the form's own field,
            // not just Qt's check box.
            QVERIFY(form.CheckBox1.Checked);
        }
    }

    void looksAsLaidOut() {
        TPasswordForm form(&forms::Application);
        form.Configure(TSettingView::Modify, TBoundedString("Dial(Home)&&Co: &Phone"),
                       TBoundedString("555-0142"));
        ShowAndRun(form, [&](QWidget& dialog) {
            QCOMPARE(dialog.windowTitle(), QString("Modify Setting"));
            QCOMPARE(dialog.size(), QSize(259, 142));
            // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
            QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
            QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
            // Positions are in pixels within the dialog. The edit field ends at 10 + 239 = 249,
            // and so does BitBtn2 at 176 + 73; Label2 ends at 128 + 14 = 142, the dialog's bottom
            // edge. Moving one control usually means changing its neighbours' numbers too.
            QCOMPARE(dialog.findChild<QLineEdit*>("Edit1")->geometry(), QRect(10, 52, 239, 20));
            QCOMPARE(dialog.findChild<QWidget*>("BitBtn1")->geometry(), QRect(94, 82, 77, 27));
            QCOMPARE(dialog.findChild<QWidget*>("BitBtn2")->geometry(), QRect(176, 82, 73, 27));
            QCOMPARE(dialog.findChild<QWidget*>("BitBtn3")->geometry(), QRect(11, 82, 77, 27));
            QCOMPARE(dialog.findChild<QWidget*>("CheckBox1")->geometry(), QRect(16, 112, 153, 17));
            QCOMPARE(dialog.findChild<QWidget*>("Label1")->geometry(), QRect(10, 12, 239, 29));
            QCOMPARE(dialog.findChild<QWidget*>("Label2")->geometry(), QRect(0, 128, 259, 14));
            auto* label2 = dialog.findChild<QLabel*>("Label2");
            QCOMPARE(label2->text(), QString("by Merrowick"));
            QCOMPARE(label2->palette().color(QPalette::WindowText), QColor(Qt::red));
            QVERIFY(label2->font().bold());
            QCOMPARE(label2->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
            QVERIFY(dialog.font().bold());
            QCOMPARE(dialog.findChild<QPushButton*>("BitBtn1")->text(), QString("&OK"));
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            // The frame includes title bar and borders, and the available area leaves out panels.
            // The three pixels allow for rounding when odd sizes are halved.
            QVERIFY(qAbs(dialog.frameGeometry().center().x() - screen.center().x()) <= 3);
            QVERIFY(qAbs(dialog.frameGeometry().center().y() - screen.center().y()) <= 3);
            Screenshot(dialog, "modify");
        });
        TPasswordForm view(&forms::Application);
        view.Configure(TSettingView::View, TBoundedString("Modem(Home): Port"), TBoundedString("COM2"));
        ShowAndRun(view, [&](QWidget& dialog) {
            QCOMPARE(dialog.windowTitle(), QString("View Setting"));
            // The two buttons still exist in this view and are only hidden. The check has to run
            // while the dialog is up, since children of a hidden window count as not visible too.
            QVERIFY(!dialog.findChild<QWidget*>("BitBtn2")->isVisible());
            QVERIFY(!dialog.findChild<QWidget*>("BitBtn3")->isVisible());
            QVERIFY(!dialog.findChild<QLineEdit*>("Edit1")->isEnabled());
            QCOMPARE(dialog.findChild<QLineEdit*>("Edit1")->text(), QString("COM2"));
            Screenshot(dialog, "view");
        });
    }

    void labelShowsAccelerators() {
        TPasswordForm form(&forms::Application);
        // A section from a file is text, never markup.
        form.Configure(TSettingView::Modify, TBoundedString("<b>A&&B</b>: &Key"), TBoundedString("v"));
        ShowAndRun(form, [&](QWidget& dialog) {
            auto* label = dialog.findChild<QLabel*>("Label1");
            // With Qt's automatic format a section name holding tags could be shown as rich text.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            // A QLabel has no use for the focus itself: its accelerator passes it to the buddy, so
            // without one Alt+K would do nothing.
            QCOMPARE(label->buddy(), dialog.findChild<QWidget*>("Edit1"));
            // Moves the focus off Edit1 first, otherwise the check below would hold even if Alt+K
            // did nothing. K is the accelerator because "&&" stands for a plain ampersand and only
            // "&Key" marks a letter.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::AltModifier);
            QCOMPARE(QApplication::focusWidget()->objectName(), QString("Edit1"));
        });
    }

    // The form keeps single bytes while Qt keeps Unicode, so both directions are checked: 0x80
    // must appear as U+20AC, and a typed U+2019 must come back as 0x92.
    void textIsCodePage1252() {
        TPasswordForm form(&forms::Application);
        form.Configure(TSettingView::Modify, TBoundedString("S: K"), TBoundedString("\x80 caf\xE9"));
        ShowAndRun(form, [&](QWidget& dialog) {
            auto* edit = dialog.findChild<QLineEdit*>("Edit1");
            QCOMPARE(edit->text(), QString::fromUtf8("\u20AC caf\u00E9"));
            // Puts the cursor at the end and drops any selection, which the first typed character
            // would otherwise replace.
            edit->end(false);
            for (const QChar c : QString::fromUtf8("\u2019\u0416x")) {
                // The events are built by hand because they must carry characters outside Latin-1.
                // Each of the three fits in a single QChar, so going through the string by QChar
                // does not split one.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(edit, &press);
            }
            QTest::keyClick(edit, Qt::Key_Return);
        });
        // The curly quote is in 1252; the Cyrillic letter is not and was refused.
        QCOMPARE(form.Edit1.Text, std::string("\x80 caf\xE9\x92x"));
    }

    void warningBox() {
        // The run of 120 letters has no place to break, which puts the width limit checked below
        // to the test.
        const std::string text =
            "Modem(Home): Port could not be saved in /home/user/.wine/drive_c/CLIENT/CIS.INI "
            "(permission denied) " +
            std::string(120, 'w');
        // Each way of dismissing gets a box of its own, since a box can be closed only once.
        for (const auto& dismiss : std::vector<std::function<void(QWidget&)>>{
                 [](QWidget&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); },
                 [](QWidget&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
                 [](QWidget&) {
                     QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
                     QTest::qWait(250);
                 },
                 [](QWidget& box) { box.close(); },
             }) {
            bool checked = false;
            QTimer::singleShot(0, [&] {
                QWidget* box = ModalDialog();
                QVERIFY(box);
                QVERIFY(QTest::qWaitForWindowActive(box));
                QCOMPARE(box->windowTitle(), QString("Warning"));
                QCOMPARE(box->findChild<QPushButton*>("OK")->text(), QString("&OK"));
                QVERIFY(box->findChild<QLabel*>("Sign")->pixmap().width() > 0);
                // The limit is taken from the screen at run time, so the test does not depend on
                // one resolution.
                const int halfScreen = QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
                QVERIFY(box->findChild<QLabel*>("Message")->width() <= halfScreen);
                QVERIFY(box->font().bold());
                Screenshot(*box, "warning");
                // Reached only if the checks above passed, because a failing one returns from the
                // lambda. It comes before dismiss(), after which the box may be gone.
                checked = true;
                dismiss(*box);
            });
            forms::ShowWarning(text);
            QVERIFY(checked);
            QVERIFY(ModalDialog() == nullptr);
        }
    }

    void glyphsLoadWithTransparency() {
        const std::pair<const std::uint8_t*, std::size_t> glyphs[] = {
            {resources::GlyphOkBmp, resources::GlyphOkBmpSize},
            {resources::GlyphCancelBmp, resources::GlyphCancelBmpSize},
            {resources::GlyphResetBmp, resources::GlyphResetBmpSize},
        };
        for (const auto& [data, size] : glyphs) {
            const auto [normal, disabled] = forms::qt::LoadGlyphStates({data, size}, 2);
            QCOMPARE(normal.size(), QSize(18, 18));
            QCOMPARE(disabled.size(), QSize(18, 18));
            const QImage image = normal.toImage();
            // Row 0 is the top of a QImage, so (0, 17) is the bottom-left corner, part of the
            // background that must be fully transparent.
            QCOMPARE(qAlpha(image.pixel(0, 17)), 0);
            int opaque = 0;
            int coloured = 0;
            for (int y = 0; y < 18; ++y)
                for (int x = 0; x < 18; ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Each comparison adds 0 or 1. Saturation runs from 0 for grey to 255, so more
                    // than 100 counts only clearly coloured pixels.
                    opaque += pixel.alpha() == 255;
                    coloured += pixel.alpha() == 255 && pixel.saturation() > 100;
                }
            // More than 20 of the 18 * 18 = 324 pixels is a low bar, meant to catch a picture that
            // came out empty or without colour, not to compare its drawing.
            QVERIFY(opaque > 20);
            QVERIFY(coloured > 20);
            // The disabled state is grey.
            const QImage grey = disabled.toImage();
            for (int y = 0; y < 18; ++y)
                for (int x = 0; x < 18; ++x)
                    QVERIFY(grey.pixelColor(x, y).alpha() == 0 || grey.pixelColor(x, y).saturation() == 0);
        }
        const QPixmap icon = forms::qt::LoadTransparentBitmap({resources::IconBmp, resources::IconBmpSize});
        QCOMPARE(icon.size(), QSize(32, 32));
    }

private:
    // The front-end module is looked for in the build tree, for every test of the program.
    std::optional<forms::TFrontEndSeam> seam_;

    // Saves pictures for a person to look at; nothing is compared with a stored image. "modify"
    // gives modify.png and modify-x3.png, the second 777 by 426 for a grab of 259 by 142. A
    // repeated name overwrites, so warningBox() leaves the picture of its last round.
    static void Screenshot(QWidget& widget, const char* name) {
        // Creates missing parent directories as well, and succeeds if the directory is already
        // there.
        QDir().mkpath(TALVERIN_SCREENSHOT_DIR);
        const QPixmap picture = widget.grab();
        QVERIFY(picture.save(QString(TALVERIN_SCREENSHOT_DIR) + "/" + name + ".png"));
        // Three times the size, pixel for pixel, for looking at the details.
        QVERIFY(picture.scaled(picture.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                    .save(QString(TALVERIN_SCREENSHOT_DIR) + "/" + name + "-x3.png"));
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc file has to be included after
// the class because a Q_OBJECT class defined in a .cpp file has no header for its generated code
// to include.
QTEST_MAIN(TestPasswordForm)
#include "QtDialogTest.moc"
