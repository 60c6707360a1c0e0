#include "BoundedString.h"

#include "profile/AsciiCase.h"

#include <algorithm>
#include <cstring>

namespace Dllform {

TBoundedString TBoundedString::FromArgument(const char* argument) {
    return TBoundedString(std::string_view(argument, strnlen(argument, MaxLength)));
}

void TBoundedString::CopyTo(char* buffer) const {
    std::memcpy(buffer, chars_.data(), length_);
    // length_ is at most 255, so the NUL lands within the 256 bytes.
    buffer[length_] = '\0';
}

std::size_t Pos(std::string_view pattern, const TBoundedString& text) {
    if (pattern.empty())
        return 0;
    const std::size_t found = text.View().find(pattern);
    return found == std::string_view::npos ? 0 : found + 1;
}

TBoundedString Delete(TBoundedString text, std::size_t position, std::size_t count) {
    const std::string_view view = text.View();
    if (position == 0 || count == 0 || position > view.size())
        return text;
    const std::size_t start = position - 1;
    // For "abcd", position 3 and count 255, start is 2 and removed is min(255, 2) = 2, which
    // leaves "ab".
    const std::size_t removed = std::min(count, view.size() - start);
    return TBoundedString(view.substr(0, start)) + view.substr(start + removed);
}

TBoundedString UpperCaseAscii(TBoundedString text) {
    std::string upper = text.Str();
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return profile::FoldAscii(c); });
    return TBoundedString(upper);
}

} // namespace Dllform
