#pragma once

/* The one door between the library and a front-end (the Qt and terminal modules on Linux, the
 * Win32 front-end on Windows). It is plain C, so that nothing of either side's C++ runtime crosses
 * it: no class, no std:: object, no exception. A front-end sees a form only as the description
 * below, which the library owns and brings up to date before it hands it over and after every call
 * back; what the user does goes back through the form's table of calls, each of which answers
 * whether the form's event methods ran through or one of them failed. The library keeps what
 * failed and raises it again once the front-end has returned, the same way for every front-end.
 *
 * Each structure a side fills carries its size, its version: the reader takes the fields that fit
 * in that size and refuses what is too small to hold those it needs. A field is only ever added at
 * the end. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <span>
#include <string_view>
extern "C" {
#endif

/* Raised when a field changes its meaning or place; a field added at the end needs no new one. */
enum { TalverinFrontEndDoor = 10 };

/* 8-bit text in code page 1252, not terminated; Data may be null when Size is 0. Owned by the side
 * that filled it, and valid until the next call through the door. */
typedef struct TalverinText {
    const char* Data;
    size_t Size;
#ifdef __cplusplus
    operator std::string_view() const {
        return Size ? std::string_view(Data, Size) : std::string_view();
    }
#endif
} TalverinText;

/* Compiled-in bytes of a picture, as a Windows bitmap file; Size 0 for none. */
typedef struct TalverinBytes {
    const uint8_t* Data;
    size_t Size;
#ifdef __cplusplus
    std::span<const uint8_t> View() const {
        return Size ? std::span(Data, Size) : std::span<const uint8_t>();
    }
#endif
} TalverinBytes;

typedef struct TalverinFont {
    TalverinText Name;
    int32_t Height; /* negative: the character height in pixels, without internal leading */
    int32_t Bold;
    uint32_t Color; /* 0x00RRGGBB, or 0xFF000008 for the system's window text */
} TalverinFont;

enum { TalverinLabel = 0, TalverinEdit = 1, TalverinBitBtn = 2, TalverinCheckBox = 3 };

/* One control of a form, every kind in the same structure: the fields of other kinds are zero. */
typedef struct TalverinControl {
    int32_t Kind;
    TalverinText Name;
    int32_t Left, Top, Width, Height;
    int32_t Visible, Enabled;
    int32_t TabOrder; /* -1: not in the tab order */
    TalverinText Hint;
    int32_t ShowsHint; /* whether the control shows its hint now, as the form's rules say */
    int32_t HasFont;   /* else the control draws with the form's font */
    TalverinFont Font;
    /* A label's, a button's or a check box's; "&" marks the accelerator, "&&" shows one "&". */
    TalverinText Caption;
    /* A label's: the index of the control its accelerator focuses, or -1; how it lies. */
    int32_t FocusControl;
    int32_t WordWrap;
    int32_t Centred;     /* else left-justified */
    int32_t AlignBottom; /* spans the form's width along its bottom edge, keeping its height */
    /* An edit box's: its text, the most characters the user may type (0: no limit), and whether
     * the whole text is selected when the focus arrives. */
    TalverinText Text;
    uint32_t MaxLength;
    int32_t AutoSelect;
    /* A button's: two pictures side by side, normal and disabled (the bottom-left pixel's colour is
     * transparent); the pixels between the edge and the glyph, and between glyph and caption (-1:
     * the caption centred between the glyph and the far edge); Default, pressed by Enter when the
     * focus is not on a button, and Cancel, pressed by Escape. */
    TalverinBytes Glyph;
    int32_t NumGlyphs, Margin, Spacing;
    int32_t Default, Cancel;
    /* A check box's. */
    int32_t Checked;
} TalverinControl;

/* What a call back into the form answers. */
enum {
    TalverinDone = 0,        /* the form has acted; read its description again */
    TalverinEventFailed = 1, /* an event method failed: end the dialog, as by its close box */
    TalverinNotTaken = 2     /* AcceleratorPressed only: the key is no accelerator here */
};

/* The form's rules, as a front-end reports what the user did and asks what the keys mean. Every
 * call takes the form's Context; a control is given by its index in Controls. After a call that
 * answers TalverinDone, the focus, the modal result and any control may have changed. Once one has
 * answered TalverinEventFailed, every further event answers it too and changes nothing. */
typedef struct TalverinFormCalls {
    size_t Size;
    /* A click on a button: a closing button first marks the form to close, then runs its event. */
    int (*ButtonClicked)(void* context, int32_t control);
    /* A click that toggled a check box to checked. */
    int (*CheckBoxClicked)(void* context, int32_t control, int32_t checked);
    /* The user changed an edit box's text to text (1252). */
    int (*TextEdited)(void* context, int32_t control, TalverinText text);
    /* The keyboard focus moved to control. */
    int (*Focused)(void* context, int32_t control);
    /* Enter, Escape, the close box (or the system menu's Close, or Ctrl+C). */
    int (*EnterPressed)(void* context);
    int (*EscapePressed)(void* context);
    int (*CloseRequested)(void* context);
    /* Alt with key: the form's accelerator for it, if it has one (TalverinNotTaken if not). */
    int (*AcceleratorPressed)(void* context, uint32_t key);
    /* Queries, which change nothing: the control whose accelerator key is (any case), the one Tab
     * (forward) or Shift+Tab moves to from from (-1: before the first or after the last), and the
     * button Enter presses; -1 for none. */
    int32_t (*AcceleratorTarget)(void* context, uint32_t key);
    int32_t (*NextInTabOrder)(void* context, int32_t from, int32_t forward);
    int32_t (*EnterButton)(void* context);
} TalverinFormCalls;

/* A modal form, drawn as a dialog of fixed size with only the close box in its caption bar,
 * centred on the screen. A warning box's form has its text in the label Controls[0] (shown as it
 * is: an "&" there marks nothing) and its one button in Controls[1]. */
typedef struct TalverinForm {
    size_t Size;
    TalverinText Caption;
    int32_t ClientWidth, ClientHeight;
    TalverinFont Font;
    TalverinBytes Icon;
    /* Not 0 once the form is to close, with this result. */
    int32_t ModalResult;
    /* The control with the focus, or -1; the front-end shows the focus where this points. */
    int32_t ActiveControl;
    /* The controls, in the order they were inserted, each ControlSize bytes apart; where they lie
     * stays the same while the form is shown, what they hold changes with each call back. */
    const TalverinControl* Controls;
    uint32_t ControlCount;
    uint32_t ControlSize;
    /* The indices of the controls Tab visits, in its order. */
    const int32_t* TabOrder;
    uint32_t TabOrderCount;
    const TalverinFormCalls* Calls;
    void* Context;
} TalverinForm;

/* What RunModal answers. */
enum {
    TalverinShown = 0,         /* the form ran until its modal result was set or it failed */
    TalverinClosedUnseen = 1,  /* there was nowhere to draw it: it closed as by its close box */
    TalverinFrontEndFailed = 2 /* the front-end itself failed; the form may have been shown */
};

/* What ShowWarning answers. */
enum {
    TalverinWarningNotShown = 0, /* it could not be shown here: the library writes it out */
    TalverinWarningShown = 1,
    TalverinWarningLeftNoTrace = 2 /* shown, and gone with the screen put back: write it out too */
};

/* A front-end, as its factory gives it; it lives as long as its module, which stays loaded. */
typedef struct TalverinFrontEnd {
    size_t Size;
    /* Draws form and runs its modal loop until its modal result is set, it is closed, or a call
     * back answered TalverinEventFailed. */
    int (*RunModal)(const TalverinForm* form);
    /* The warning box of form (its text with a warning sign and its one button), run likewise. */
    int (*ShowWarning)(const TalverinForm* form);
    void (*Beep)(void);
} TalverinFrontEnd;

/* What the library hands a module that it loads. */
typedef struct TalverinFrontEndSetup {
    size_t Size;
    /* The Qt platform, with its options, that can start here, for an application object the Qt
     * module must create itself; empty when none can; null when not looked for yet, and then
     * ChooseQtPlatform finds it (it may wait for a display, so it is asked only when needed; what
     * it answers is valid until it is asked again). */
    const char* QtPlatform;
    const char* (*ChooseQtPlatform)(void);
    /* Whether the message bus of the accessibility bridge answers in time; asked only for an
     * application object the Qt module creates itself, whose bridge is then kept off a bus that
     * does not. */
    int (*AccessibilityBusAnswers)(void);
    /* Whether the X authority file may be read by Qt, asked likewise: one that the library's own
     * look at the display passed over (a FIFO, a device) is not handed to Qt either. */
    int (*AuthorityFileReadable)(void);
} TalverinFrontEndSetup;

/* The module's factory, the one symbol it exports: a front-end ready to show forms, or null when
 * it cannot run here (no display, no usable application object) or was built for another door. */
typedef const TalverinFrontEnd* (*TalverinCreateFrontEndProc)(int32_t door,
                                                              const TalverinFrontEndSetup* setup);

#ifdef __cplusplus
} /* extern "C" */

namespace forms {
// The name the factory is exported by.
constexpr const char* FrontEndFactoryName = "TalverinCreateFrontEnd";
} // namespace forms
#endif
