#pragma once

#include <cstddef>
#include <cstdint>

// The dialog's pictures, compiled into the library from the .bmp files in resources/ (drawn by
// make_pictures.py there), so that nothing is looked up on disk at run time. The namespace is that
// of the generated source (cmake/EmbedFiles.cmake).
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
