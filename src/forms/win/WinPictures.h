#pragma once

#include "forms/Controls.h"

#include <windows.h>
#undef WriteProfileString
#undef ReplaceFile

// The form's pictures as GDI objects: the bitmap bytes that the library holds compiled in, turned
// into a bitmap with the colour of its bottom-left pixel as the one drawn transparent.
namespace forms::win {

class TPicture {
public:
    TPicture() = default;
    // bitmap's picture; an empty picture (Bitmap() null) when bitmap is empty or is not a whole,
    // uncompressed Windows bitmap of 1, 4, 8, 24 or 32 bits a pixel, at most 1024 pixels a side.
    explicit TPicture(const TBitmapData& bitmap);
    ~TPicture();
    TPicture(TPicture&& other) noexcept;
    TPicture& operator=(TPicture&& other) noexcept;

    HBITMAP Bitmap() const { return bitmap_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    COLORREF Transparent() const { return transparent_; }

    // Draws the part of the picture from sourceLeft, width × Height() pixels, at left, top of dc,
    // stretched to drawnWidth × drawnHeight, leaving the pixels of the transparent colour as they
    // are. Nothing for an empty picture.
    void Draw(HDC dc, int left, int top, int sourceLeft, int width, int drawnWidth, int drawnHeight) const;

private:
    HBITMAP bitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    COLORREF transparent_ = 0;
};

} // namespace forms::win
