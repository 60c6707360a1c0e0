#pragma once

#include "forms/Caption.h"
#include "forms/FormDoor.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    TLayout(const TFormDoor& form, int columns, int rows) : columns_(columns), rows_(rows) {
        innerWidth_ = static_cast<int>(std::ceil(form.ClientWidth() / scaleX_));
        innerHeight_ = static_cast<int>(std::ceil(form.ClientHeight() / scaleY_));
        if (innerWidth_ + 2 > columns && columns > 12) {
            innerWidth_ = columns - 2;
            scaleX_ = static_cast<double>(form.ClientWidth()) / innerWidth_;
        }
        if (innerHeight_ + 2 > rows && rows > 7) {
            innerHeight_ = rows - 2;
            scaleY_ = static_cast<double>(form.ClientHeight()) / innerHeight_;
        }
        box_ = {std::max(0, (columns - innerWidth_ - 2) / 2), std::max(0, (rows - innerHeight_ - 2) / 2),
                innerWidth_ + 2, innerHeight_ + 2};
    }

    // The box with its frame.
    const TCells& Box() const { return box_; }
    // The last row inside the box, where a label docked to the bottom goes.
    int BottomRow() const { return box_.Row + innerHeight_; }

    // Whether the screen holds form as laid out: the box is on the screen, no two visible
    // controls share a cell, and each button's and check box's caption fits in its cells.
    bool Fits(const TFormDoor& form) const {
        if (box_.Column + box_.Width > columns_ || box_.Row + box_.Height > rows_)
            return false;
        std::vector<TCells> taken;
        for (const TControlView* control : form.Controls()) {
            if (!control->Visible)
                continue;
            const TCells cells = Place(*control);
            if (cells.Column + cells.Width > box_.Column + box_.Width - 1)
                return false;
            for (const TCells& other : taken)
                if (cells.Row < other.Row + other.Height && other.Row < cells.Row + cells.Height &&
                    cells.Column < other.Column + other.Width && other.Column < cells.Column + cells.Width)
                    return false;
            taken.push_back(cells);
            // A button's face: "[ ", the glyph, a blank, the caption and "]"; a check box's: "[x] ".
            const auto captionWidth = [](std::string_view caption) {
                return static_cast<int>(ParseCaption(caption).Text.size());
            };
            if (control->Kind == TalverinBitBtn &&
                captionWidth(control->Caption) + ButtonFrameWidth > cells.Width)
                return false;
            if (control->Kind == TalverinCheckBox && captionWidth(control->Caption) + 4 > cells.Width)
                return false;
        }
        return true;
    }

    // The smallest terminal, columns and rows, that holds form as laid out.
    static std::pair<int, int> SmallestFitting(const TFormDoor& form) {
        constexpr int Largest = 1000;
        int columns = 1;
        while (columns < Largest && !TLayout(form, columns, Largest).Fits(form))
            ++columns;
        int rows = 1;
        while (rows < Largest && !TLayout(form, columns, rows).Fits(form))
            ++rows;
        return {columns, rows};
    }

    // The cells of a button's face beside its caption, with a one-cell glyph.
    static constexpr int ButtonFrameWidth = 5;

    // A control's cells. Labels keep their height in rows; the other controls take the one row
    // through their middle. A label docked to the bottom takes the last row across the box.
    TCells Place(const TControlView& control) const {
        const int left = box_.Column + 1;
        const int top = box_.Row + 1;
        if (control.Kind == TalverinLabel && control.AlignBottom)
            return {left, top + innerHeight_ - 1, innerWidth_, 1};
        const int column = left + static_cast<int>(std::lround(control.Left / scaleX_));
        const int width = std::max(1, static_cast<int>(std::lround(control.Width / scaleX_)));
        if (control.Kind == TalverinLabel)
            return {column, top + static_cast<int>(std::lround(control.Top / scaleY_)), width,
                    std::max(1, static_cast<int>(std::lround(control.Height / scaleY_)))};
        const double middle = (control.Top + control.Height / 2.0) / scaleY_;
        return {column, std::min(top + static_cast<int>(std::lround(middle)), top + innerHeight_ - 1), width,
                1};
    }

private:
    int columns_;
    int rows_;
    double scaleX_ = 4.0;
    double scaleY_ = 12.0;
    int innerWidth_ = 0;
    int innerHeight_ = 0;
    TCells box_{};
};

} // namespace forms::tty
