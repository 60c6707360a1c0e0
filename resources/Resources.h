#pragma once

#include <cstddef>
#include <cstdint>

// The dialog's pictures, compiled into the library from the .bmp files beside this header
// (drawn by make_pictures.py), so that nothing is looked up on disk at run time.
namespace resources {

extern const std::uint8_t GlyphOkBmp[];
extern const std::size_t GlyphOkBmpSize;
extern const std::uint8_t GlyphCancelBmp[];
extern const std::size_t GlyphCancelBmpSize;
extern const std::uint8_t GlyphResetBmp[];
extern const std::size_t GlyphResetBmpSize;
extern const std::uint8_t IconBmp[];
extern const std::size_t IconBmpSize;

} // namespace resources
