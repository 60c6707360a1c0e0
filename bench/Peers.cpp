/*
 * Looks up or changes one INI key per call through inih or SimpleIni, keeping nothing between
 * calls. For inih, the reader and the handler share one search record: the handler marks the
 * match, and the reader then ends the input.
 */
#include "Peers.h"

#include <ini.h>
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cstdio>

#include <strings.h>

namespace bench {

namespace {

struct TInihSearch {
    const char* Section;
    const char* Key;
    // Opened and closed by InihRead; the reader only borrows it.
    FILE* File = nullptr;
    bool Found = false;
    std::string Value;
};

int InihHandler(void* user, const char* section, const char* name, const char* value) {
    auto* search = static_cast<TInihSearch*>(user);
    // Names match regardless of ASCII case, and the first of duplicate keys wins.
    if (!search->Found && strcasecmp(section, search->Section) == 0 && strcasecmp(name, search->Key) == 0) {
        search->Found = true;
        search->Value = value;
    }
    // Zero would tell inih that the line was an error.
    return 1;
}

// Reports the end of the file once the key is found, so that inih stops there.
char* InihReader(char* line, int size, void* stream) {
    auto* search = static_cast<TInihSearch*>(stream);
    return search->Found ? nullptr : std::fgets(line, size, search->File);
}

} // namespace

std::size_t InihRead(const std::string& path, const std::string& section, const std::string& key) {
    TInihSearch search{section.c_str(), key.c_str(), std::fopen(path.c_str(), "r"), false, {}};
    if (!search.File)
        return 0;
    // The same record goes in twice, as the reader's stream and as the handler's user data.
    ini_parse_stream(InihReader, &search, InihHandler, &search);
    std::fclose(search.File);
    return search.Value.size();
}

std::size_t SimpleIniRead(const std::string& path, const std::string& section, const std::string& key) {
    CSimpleIniA ini;
    ini.LoadFile(path.c_str());
    const char* value = ini.GetValue(section.c_str(), key.c_str());
    // An empty value also gives 0, just like a missing key.
    return value ? std::char_traits<char>::length(value) : 0;
}

bool SimpleIniWrite(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
    CSimpleIniA ini;
    ini.LoadFile(path.c_str());
    ini.SetValue(section.c_str(), key.c_str(), value.c_str());
    // SimpleIni's error codes are negative.
    return ini.SaveFile(path.c_str()) >= 0;
}

} // namespace bench
