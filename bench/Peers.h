#pragma once

#include <string>

// The INI libraries a user might reach for, doing the work of one call: inih and SimpleIni.
namespace bench {

// The value of key in section of path through inih, which stops reading once the key is found;
// its length, or 0 when missing.
std::size_t InihRead(const std::string& path, const std::string& section, const std::string& key);

// The value through SimpleIni, which loads the whole file on each call; its length, or 0.
std::size_t SimpleIniRead(const std::string& path, const std::string& section, const std::string& key);

// Loads path with SimpleIni, sets the key and saves the file in SimpleIni's own layout, not
// durably (it flushes nothing). False when it could not save.
bool SimpleIniWrite(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value);

} // namespace bench
