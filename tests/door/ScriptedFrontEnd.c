/* A front-end module written in C, for the tests of the door: whatever the library's C++ puts in
 * a form's description or behind its calls must be readable and callable from plain C. It plays
 * the user from a script in the environment, one step after another, until the form closes or a
 * call answers that an event method failed:
 *   TALVERIN_DOOR_SCRIPT   steps, blank-separated: enter, escape, close, tab, alt:K (Alt with the
 *                          character K), click:NAME, toggle:NAME, focus:NAME, type:NAME=TEXT
 *   TALVERIN_DOOR_WARNING  the same for a warning box
 *   TALVERIN_DOOR_SIZE     the size its table claims, as a module built for another layout would
 * A script that ends with the form still open closes it as by the close box; a warning box left
 * so counts as not shown, so that the library writes its text out where a test sees it. A call
 * that answers "failed" must go on answering so, and the module says it did not when it does not. */
#include "forms/FrontEndDoor.h"

#include <stdlib.h>
#include <string.h>

static int32_t ControlNamed(const TalverinForm* form, const char* name, size_t length) {
    for (uint32_t i = 0; i < form->ControlCount; ++i) {
        const TalverinControl* control =
            (const TalverinControl*)((const unsigned char*)form->Controls + (size_t)i * form->ControlSize);
        if (control->Name.Size == length && memcmp(control->Name.Data, name, length) == 0)
            return (int32_t)i;
    }
    return -1;
}

/* Runs one step of length bytes at step; the answer of the call it made. */
static int Step(const TalverinForm* form, const char* step, size_t length) {
    const TalverinFormCalls* calls = form->Calls;
    void* context = form->Context;
    const char* colon = memchr(step, ':', length);
    const size_t verb = colon ? (size_t)(colon - step) : length;
    const char* argument = colon ? colon + 1 : step + length;
    const size_t rest = (size_t)(step + length - argument);
    if (verb == 5 && memcmp(step, "enter", 5) == 0)
        return calls->EnterPressed(context);
    if (verb == 6 && memcmp(step, "escape", 6) == 0)
        return calls->EscapePressed(context);
    if (verb == 5 && memcmp(step, "close", 5) == 0)
        return calls->CloseRequested(context);
    if (verb == 3 && memcmp(step, "tab", 3) == 0) {
        const int32_t next = calls->NextInTabOrder(context, form->ActiveControl, 1);
        return next < 0 ? TalverinDone : calls->Focused(context, next);
    }
    if (verb == 3 && memcmp(step, "alt", 3) == 0 && rest > 0)
        return calls->AcceleratorPressed(context, (unsigned char)argument[0]);
    if (verb == 5 && memcmp(step, "click", 5) == 0)
        return calls->ButtonClicked(context, ControlNamed(form, argument, rest));
    if (verb == 5 && memcmp(step, "focus", 5) == 0)
        return calls->Focused(context, ControlNamed(form, argument, rest));
    if (verb == 6 && memcmp(step, "toggle", 6) == 0) {
        const int32_t index = ControlNamed(form, argument, rest);
        if (index < 0)
            return TalverinDone;
        const TalverinControl* box = (const TalverinControl*)((const unsigned char*)form->Controls +
                                                              (size_t)index * form->ControlSize);
        return calls->CheckBoxClicked(context, index, !box->Checked);
    }
    if (verb == 4 && memcmp(step, "type", 4) == 0) {
        const char* equals = memchr(argument, '=', rest);
        if (!equals)
            return TalverinDone;
        TalverinText text = {equals + 1, (size_t)(argument + rest - equals - 1)};
        return calls->TextEdited(context, ControlNamed(form, argument, (size_t)(equals - argument)), text);
    }
    return TalverinDone;
}

static int Play(const TalverinForm* form, const char* variable) {
    if (!form || form->Size < sizeof(TalverinForm) || form->ControlSize < sizeof(TalverinControl) ||
        !form->Calls || form->Calls->Size < sizeof(TalverinFormCalls))
        return -1;
    const char* script = getenv(variable);
    const char* at = script ? script : "";
    while (form->ModalResult == 0) {
        while (*at == ' ')
            ++at;
        if (*at == '\0')
            return form->Calls->CloseRequested(form->Context) == TalverinEventFailed ? 1 : 2;
        const char* end = strchr(at, ' ');
        const size_t length = end ? (size_t)(end - at) : strlen(at);
        if (Step(form, at, length) == TalverinEventFailed)
            return 1;
        at += length;
    }
    return 0;
}

static int RunModal(const TalverinForm* form) {
    const int played = Play(form, "TALVERIN_DOOR_SCRIPT");
    if (played < 0)
        return TalverinClosedUnseen;
    /* After a failure every event answers "failed" and changes nothing. */
    if (played == 1 && (form->Calls->EnterPressed(form->Context) != TalverinEventFailed ||
                        form->Calls->CloseRequested(form->Context) != TalverinEventFailed))
        return TalverinFrontEndFailed;
    return TalverinShown;
}

static int ShowWarning(const TalverinForm* form) {
    return Play(form, "TALVERIN_DOOR_WARNING") == 0 ? TalverinWarningShown : TalverinWarningNotShown;
}

static void Beep(void) {}

static TalverinFrontEnd FrontEnd = {sizeof(TalverinFrontEnd), RunModal, ShowWarning, Beep};

__attribute__((visibility("default"))) const TalverinFrontEnd*
TalverinCreateFrontEnd(int32_t door, const TalverinFrontEndSetup* setup) {
    if (door != TalverinFrontEndDoor || !setup || setup->Size < sizeof(TalverinFrontEndSetup))
        return NULL;
    const char* size = getenv("TALVERIN_DOOR_SIZE");
    FrontEnd.Size = size ? (size_t)strtoul(size, NULL, 10) : sizeof(TalverinFrontEnd);
    return &FrontEnd;
}
