/*
 * Turns the bytes of an uncompressed Windows bitmap into a GDI bitmap and paints upright strips of
 * it with one colour left out. The constructor checks the headers against the length of the data
 * before it hands the pixels to GDI, and sets the size once the bitmap exists. Rejected input
 * therefore leaves a null handle, which Draw takes as nothing to paint. The object owns its
 * handle: moving passes it on and leaves the source empty.
 */
#include "WinPictures.h"

#include <cstring>
#include <utility>
#include <vector>

namespace forms::win {

namespace {

constexpr int MaxSide = 1024;

// The offset is compared first, so the subtraction cannot wrap below zero. Copying works at any
// alignment, which the info header needs: it starts at byte 14. A failed read leaves value
// untouched.
template <typename T> bool ReadAt(const TBitmapData& bytes, std::size_t offset, T& value) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

// A memory DC with one bitmap selected into it, for as long as it stands.
class TMemoryDc {
public:
    explicit TMemoryDc(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)) {
        if (dc_)
            previous_ = SelectObject(dc_, bitmap);
    }
    ~TMemoryDc() {
        if (dc_) {
            // The bitmap has to come out of the DC before it can be selected into another one or
            // deleted, so the previous object goes back first.
            SelectObject(dc_, previous_);
            DeleteDC(dc_);
        }
    }
    TMemoryDc(const TMemoryDc&) = delete;
    TMemoryDc& operator=(const TMemoryDc&) = delete;
    HDC Get() const { return dc_; }

private:
    HDC dc_;
    HGDIOBJ previous_ = nullptr;
};

} // namespace

TPicture::TPicture(const TBitmapData& bitmap) {
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    if (!ReadAt(bitmap, 0, file) || file.bfType != 0x4D42 || !ReadAt(bitmap, sizeof file, info))
        return;
    if (info.biSize < sizeof info || info.biWidth <= 0 || info.biWidth > MaxSide || info.biHeight == 0 ||
        info.biHeight < -MaxSide || info.biHeight > MaxSide || info.biPlanes != 1 ||
        info.biCompression != BI_RGB)
        return;
    const unsigned bits = info.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return;
    // A palette bitmap has at most 2^bits colours, 16 for 4 bits, and a zero biClrUsed means that
    // full number. At 24 and 32 bits a table is optional, so its size is whatever biClrUsed says.
    const std::size_t maxColours = bits <= 8 ? std::size_t(1) << bits : 0;
    const std::size_t colours = info.biClrUsed == 0 ? maxColours : info.biClrUsed;
    if (colours > maxColours && bits <= 8)
        return;
    const std::size_t headerEnd = sizeof file + info.biSize;
    const std::size_t tableEnd = headerEnd + colours * sizeof(RGBQUAD);
    // A negative height marks rows stored from the top down. The size uses the absolute value,
    // while the header passed to GDI keeps the sign.
    const int height = info.biHeight < 0 ? -info.biHeight : info.biHeight;
    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 is 8, so
    // the stride is 32 bytes.
    const std::size_t stride = ((std::size_t(info.biWidth) * bits + 31) / 32) * 4;
    if (tableEnd > bitmap.size() || file.bfOffBits < tableEnd || file.bfOffBits > bitmap.size() ||
        bitmap.size() - file.bfOffBits < stride * std::size_t(height))
        return;

    // The header and its colour table in a block of their own, properly aligned, with the header
    // cut to the size this code knows.
    std::vector<std::uint8_t> header(sizeof info + colours * sizeof(RGBQUAD));
    BITMAPINFOHEADER known = info;
    known.biSize = sizeof known;
    known.biClrUsed = static_cast<DWORD>(colours);
    std::memcpy(header.data(), &known, sizeof known);
    std::memcpy(header.data() + sizeof known, bitmap.data() + headerEnd, colours * sizeof(RGBQUAD));
    const auto* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(header.data());

    const HDC screen = GetDC(nullptr);
    if (!screen)
        return;
    bitmap_ =
        CreateDIBitmap(screen, &known, CBM_INIT, bitmap.data() + file.bfOffBits, bitmapInfo, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (!bitmap_)
        return;
    width_ = info.biWidth;
    height_ = height;
    const TMemoryDc dc(bitmap_);
    // Read back from the GDI bitmap, so it is the colour as the screen's format holds it. GDI
    // counts rows from the top, which makes height_ - 1 the bottom one.
    transparent_ = dc.Get() ? GetPixel(dc.Get(), 0, height_ - 1) : 0;
}

TPicture::~TPicture() {
    if (bitmap_)
        DeleteObject(bitmap_);
}

TPicture::TPicture(TPicture&& other) noexcept
    : bitmap_(std::exchange(other.bitmap_, nullptr)), width_(other.width_), height_(other.height_),
      transparent_(other.transparent_) {}

TPicture& TPicture::operator=(TPicture&& other) noexcept {
    // Without this test, assigning a picture to itself would delete the bitmap it keeps.
    if (this != &other) {
        if (bitmap_)
            DeleteObject(bitmap_);
        bitmap_ = std::exchange(other.bitmap_, nullptr);
        width_ = other.width_;
        height_ = other.height_;
        transparent_ = other.transparent_;
    }
    return *this;
}

void TPicture::Draw(HDC dc, int left, int top, int sourceLeft, int width, int drawnWidth,
                    int drawnHeight) const {
    // The strip must lie within the picture: with width_ 64, a width of 16 at sourceLeft 48 is
    // drawn, at 49 nothing is.
    if (!bitmap_ || sourceLeft < 0 || width <= 0 || sourceLeft + width > width_ || drawnWidth <= 0 ||
        drawnHeight <= 0)
        return;
    const TMemoryDc source(bitmap_);
    if (source.Get())
        TransparentBlt(dc, left, top, drawnWidth, drawnHeight, source.Get(), sourceLeft, 0, width, height_,
                       transparent_);
}

} // namespace forms::win
