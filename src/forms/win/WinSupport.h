#pragma once

#include "forms/Controls.h"

#include <windows.h>
#undef WriteProfileString
#undef ReplaceFile

#include <string>

// What the dialog and the warning box share: the module, fonts, colours, placement and the owner
// that a modal window disables while it runs.
namespace forms::win {

// The module that holds this code: the library itself, or the program it is linked into.
HINSTANCE ModuleInstance();

// The window class of a modal form, registered for as long as it stands: a dialog's class (the
// dialog manager's extra bytes, the face colour) whose procedure is procedure. A class outlives
// the library that registered it, and would name a procedure that is gone once the host has
// unloaded it; so each call registers its own, and it goes once its window has gone. One left
// behind by an earlier copy of the library is put aside first.
class TFormClass {
public:
    TFormClass(const wchar_t* name, WNDPROC procedure);
    ~TFormClass();
    TFormClass(const TFormClass&) = delete;
    TFormClass& operator=(const TFormClass&) = delete;
    // False when the class could not be registered.
    bool Registered() const { return registered_; }

private:
    const wchar_t* name_;
    bool registered_ = false;
};

// Makes the common controls' classes (tooltips) ready, once.
void InitCommonControlsOnce();

// A GDI font, deleted when it goes.
class TFontHandle {
public:
    TFontHandle() = default;
    // font at its pixel height (at 96 pixels per inch, scaled to pixelsPerInch) and weight, by its
    // face name (code page 1252), with the Western character set; a null handle when GDI cannot
    // make it. Where GDI makes a bitmap face of another size, another face or no bold (MS Sans
    // Serif above 96 pixels per inch), a scalable bold face stands in, no wider than that.
    TFontHandle(const TFont& font, int pixelsPerInch);
    ~TFontHandle();
    TFontHandle(TFontHandle&& other) noexcept;
    TFontHandle& operator=(TFontHandle&& other) noexcept;
    HFONT Get() const { return font_; }

private:
    HFONT font_ = nullptr;
};

// The pixels per inch of the screen as this process sees it: 96 unless the host is aware of the
// screen's resolution (or Wine is set to another); the forms' pixels are pixels at 96.
int ScreenPixelsPerInch();

// value, in pixels at 96 pixels per inch, in pixels at pixelsPerInch.
inline int ScaledPixels(int value, int pixelsPerInch) {
    return MulDiv(value, pixelsPerInch, 96);
}

// color as GDI's, with the window-text system colour as its present value.
COLORREF ToColorRef(TColor color);

// The text of window, in UTF-16, however long.
std::wstring WindowText(HWND window);

// The size of a window whose client area is clientWidth × clientHeight with style and exStyle.
SIZE WindowSizeFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle);

// Moves window so that it is centred on the work area of the primary screen.
void CentreOnScreen(HWND window);

// Leaves only Move and Close in window's system menu, as a dialog of fixed size has.
void TrimSystemMenu(HWND window);

// The host's window that a modal window of the library is owned by and disables while it runs:
// the calling thread's active window when it has one. Enabled again when the guard goes, if it was
// enabled when it began, before the modal window is destroyed, so that the activation goes back
// to it.
class TModalOwner {
public:
    TModalOwner() : owner_(GetActiveWindow()) {}
    ~TModalOwner() { Enable(); }
    TModalOwner(const TModalOwner&) = delete;
    TModalOwner& operator=(const TModalOwner&) = delete;

    HWND Get() const { return owner_; }
    // Disables the owner, once the modal window is there to take the activation.
    void Disable() {
        if (owner_ && !disabled_)
            disabled_ = !EnableWindow(owner_, FALSE);
    }
    void Enable() {
        if (owner_ && disabled_)
            EnableWindow(owner_, TRUE);
        disabled_ = false;
    }

private:
    HWND owner_;
    bool disabled_ = false;
};

} // namespace forms::win
