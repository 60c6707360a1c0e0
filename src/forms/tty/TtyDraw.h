#pragma once

#include "TtyCharset.h"
#include "TtyLayout.h"
#include "forms/FormDoor.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <curses.h>

// Drawing on the terminal with curses: the frame of a box, texts with their accelerator
// underlined, and the setting dialog's controls from the form's state.
namespace forms::tty {

constexpr short CreditColour = 1;
constexpr short OkColour = 2;
constexpr short CancelColour = 3;
constexpr short WarningColour = 4;

// What the caption bar says in place of a close box.
constexpr std::wstring_view CloseHint = L"Ctrl+C: close";
// What is drawn in place of a box that the screen is too small to hold.
constexpr std::string_view TooSmallText = "enlarge the terminal";

// Gives the colour pairs above their colours, where the terminal has colours.
void SetUpColours();
// The attribute of colour pair, or none on a terminal without colours.
attr_t Colour(short pair);

// text broken into lines of at most width characters at blanks, or anywhere in a longer word;
// one empty line for an empty text.
std::vector<std::wstring> Wrap(const std::wstring& text, int width);

// Writes text at row and column with attributes, the character at accelerator underlined, at most
// limit characters (-1: all), leaving out what falls off the screen.
void Put(int row, int column, std::wstring_view text, attr_t attributes = A_NORMAL, int accelerator = -1,
         int limit = -1);

// Clears box and draws its frame with caption on the top edge, and CloseHint at its right when
// there is room.
void Frame(const TCells& box, const std::wstring& caption);

// The focus as the dialog's loop keeps it, for drawing.
struct TFocusView {
    const TControlView* Focused = nullptr; // the control with the focus, if it can take it
    std::size_t Cursor = 0;                // in the focused edit box
    bool Selected = false;                 // the focused edit box's whole text
    bool ShowHint = false;                 // the focused control's hint, once the user has rested on it
};

// Clears the screen and draws TooSmallText alone on it, and refreshes the screen.
void DrawTooSmallScreen(const TCharset& charset);

// Draws form centred on the screen, its controls from their state, and refreshes the screen; its
// texts go through charset, the terminal's. Where the screen cannot hold it, TooSmallText stands
// in its place with the size that would, and the keys that close it.
void DrawForm(const TFormDoor& form, const TFocusView& focus, const TCharset& charset);

} // namespace forms::tty
