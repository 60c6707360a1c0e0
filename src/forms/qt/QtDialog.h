#pragma once

#include "forms/FormDoor.h"

#include <QDialog>

#include <vector>

class QLabel;

namespace forms::qt {

// A QDialog that draws a form from its description and turns the user's keys and clicks back into it:
// Enter, Escape and the keys of the form's accelerators go to the form, which decides what they
// press; Tab, Space and typing are the widgets' own. After each action the widgets are brought up to
// date with the state the form left, so that a Reset, a Show Help or a focus moved by an accelerator
// shows at once.
class TQtDialog : public QDialog {
public:
    explicit TQtDialog(TFormDoor& form);
    ~TQtDialog() override;

    // Shows the dialog modally until the form's modal result is set, it is closed, or an event
    // method failed.
    void Run();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TBinding {
        const TControlView* Control;
        QWidget* Widget;
    };

    QWidget* CreateWidget(const TControlView& control);
    // Runs one of the form's reactions to the user; an error ends the loop, a modal result closes it.
    template <typename TAction> void Dispatch(TAction&& action);
    void Sync();
    const TBinding* Find(const QObject* widget) const;
    QWidget* WidgetOf(const TControlView* control) const;
    // Puts the keyboard focus where the form's ActiveControl points, if it can take it.
    void ShowFocus(Qt::FocusReason reason);
    // Gives Enter, Escape and accelerators to the form; false for the keys the widgets handle.
    bool HandleKey(QKeyEvent& event);
    // Whether event is Alt with the key of one of the form's accelerators.
    bool IsAccelerator(const QKeyEvent& event) const;

    TFormDoor& form_;
    std::vector<TBinding> bindings_;
    QStyle* overstrike_ = nullptr;
    QLabel* hint_ = nullptr;             // the hint window, a child of the dialog
    const QWidget* hintOwner_ = nullptr; // the control whose hint it shows
    bool finished_ = false;
};

} // namespace forms::qt
