#include "WinButton.h"

#include "WinText.h"

#include <algorithm>
#include <string>

namespace forms::win {

void DrawBitBtn(const DRAWITEMSTRUCT& item, const TControlView& button, const TPicture& glyph,
                bool isEnterButton, HFONT font, TColor color, int pixelsPerInch) {
    const auto scaled = [pixelsPerInch](int value) { return ScaledPixels(value, pixelsPerInch); };
    const HDC dc = item.hDC;
    RECT rect = item.rcItem;
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    const bool enabled = (item.itemState & ODS_DISABLED) == 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;

    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    // The button that Enter would press has a dark frame of its own around the bevel.
    if (isEnterButton) {
        FrameRect(dc, &rect, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&rect, -1, -1);
    }
    if (pushed)
        FrameRect(dc, &rect, GetSysColorBrush(COLOR_BTNSHADOW));
    else
        DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH);

    const int width = item.rcItem.right - item.rcItem.left;
    const int height = item.rcItem.bottom - item.rcItem.top;
    const int shift = pushed ? 1 : 0;
    int textLeft = 0;
    if (glyph.Bitmap()) {
        const int states = std::max(button.NumGlyphs, 1);
        const int glyphWidth = glyph.Width() / states;
        const int drawnWidth = scaled(glyphWidth);
        const int drawnHeight = scaled(glyph.Height());
        // The bevel is 2 pixels wide; the margin is counted inside it.
        const int glyphLeft = button.Margin >= 0 ? scaled(button.Margin + 2) : (width - drawnWidth) / 2;
        const int source = !enabled && states >= 2 ? glyphWidth : 0;
        glyph.Draw(dc, glyphLeft + shift, (height - drawnHeight) / 2 + shift, source, glyphWidth, drawnWidth,
                   drawnHeight);
        textLeft = glyphLeft + drawnWidth + scaled(std::max(button.Spacing, 0));
    }
    const std::wstring caption = ToWide(button.Caption);
    RECT textRect{textLeft + shift, shift, width + shift, height + shift};
    const HGDIOBJ previousFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, enabled ? (color == ColorWindowText ? GetSysColor(COLOR_BTNTEXT) : ToColorRef(color))
                             : GetSysColor(COLOR_GRAYTEXT));
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &textRect, format);
    if (focused) {
        RECT bounds = textRect;
        DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &bounds, format | DT_CALCRECT);
        const int textWidth = bounds.right - bounds.left;
        const int textHeight = bounds.bottom - bounds.top;
        RECT focus{textRect.left + (textRect.right - textRect.left - textWidth) / 2,
                   textRect.top + (textRect.bottom - textRect.top - textHeight) / 2, 0, 0};
        focus.right = focus.left + textWidth;
        focus.bottom = focus.top + textHeight;
        InflateRect(&focus, scaled(2), scaled(1));
        DrawFocusRect(dc, &focus);
    }
    SelectObject(dc, previousFont);
}

} // namespace forms::win
