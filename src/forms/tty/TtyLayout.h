#pragma once

#include "forms/Form.h"

#include <algorithm>
#include <cmath>

// Where a form and its controls go on a terminal: the pixel layout scaled to cells, about four
// pixels a column and twelve a row, smaller when the terminal is too small to hold it, and the box
// centred. Shared with the tests, which click on controls by their cells.
namespace forms::tty {

struct TCells {
    int Column;
    int Row;
    int Width;
    int Height;
};

class TLayout {
public:
    TLayout(const TForm& form, int columns, int rows) {
        innerWidth_ = static_cast<int>(std::ceil(form.ClientWidth / scaleX_));
        innerHeight_ = static_cast<int>(std::ceil(form.ClientHeight / scaleY_));
        if (innerWidth_ + 2 > columns && columns > 12) {
            innerWidth_ = columns - 2;
            scaleX_ = static_cast<double>(form.ClientWidth) / innerWidth_;
        }
        if (innerHeight_ + 2 > rows && rows > 7) {
            innerHeight_ = rows - 2;
            scaleY_ = static_cast<double>(form.ClientHeight) / innerHeight_;
        }
        box_ = {std::max(0, (columns - innerWidth_ - 2) / 2), std::max(0, (rows - innerHeight_ - 2) / 2),
                innerWidth_ + 2, innerHeight_ + 2};
    }

    // The box with its frame.
    const TCells& Box() const { return box_; }

    // A control's cells. Labels keep their height in rows; the other controls take the one row
    // through their middle. A label docked to the bottom takes the last row across the box.
    TCells Place(const TControl& control) const {
        const int left = box_.Column + 1;
        const int top = box_.Row + 1;
        if (control.Kind == TControlKind::Label &&
            static_cast<const TLabel&>(control).Align == TAlign::Bottom)
            return {left, top + innerHeight_ - 1, innerWidth_, 1};
        const int column = left + static_cast<int>(std::lround(control.Left / scaleX_));
        const int width = std::max(1, static_cast<int>(std::lround(control.Width / scaleX_)));
        if (control.Kind == TControlKind::Label)
            return {column, top + static_cast<int>(std::lround(control.Top / scaleY_)), width,
                    std::max(1, static_cast<int>(std::lround(control.Height / scaleY_)))};
        const double middle = (control.Top + control.Height / 2.0) / scaleY_;
        return {column, std::min(top + static_cast<int>(std::lround(middle)), top + innerHeight_ - 1), width,
                1};
    }

private:
    double scaleX_ = 4.0;
    double scaleY_ = 12.0;
    int innerWidth_ = 0;
    int innerHeight_ = 0;
    TCells box_{};
};

} // namespace forms::tty
