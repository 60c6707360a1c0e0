#pragma once

#include <cstdint>
#include <string>

// The files the benchmarks work on, made the same way on every run.
namespace bench {

// About 40 lines, CRLF: 4 sections with comments, blank lines and "key = value" spacing; the key
// (Modem(Home) / Port) in the third section.
inline std::string SmallFile() {
    return "; Connection settings, one section per session\r\n"
           "[General]\r\n"
           "Version = 1.0\r\n"
           "Installed = 1996-04-12\r\n"
           "; the directory the client keeps its mail in\r\n"
           "MailDir = C:\\CLIENT\\MAIL\r\n"
           "Language = English\r\n"
           "Units = metric\r\n"
           "\r\n"
           "[Modem(Office)]\r\n"
           "; the office line\r\n"
           "Port = COM1\r\n"
           "Speed = 14400\r\n"
           "Init = AT&F&C1&D2\r\n"
           "Dial = ATDT\r\n"
           "Retries = 5\r\n"
           "Options = ECHO\r\n"
           "\r\n"
           "[Modem(Home)]\r\n"
           "; the line at home\r\n"
           "Speed = 9600\r\n"
           "Init = AT&F\r\n"
           "Dial = ATDP\r\n"
           "Retries = 3\r\n"
           "Port = COM2\r\n"
           "Options = ECHO\r\n"
           "Hangup = ATH0\r\n"
           "\r\n"
           "[Display]\r\n"
           "; how the client draws its windows\r\n"
           "Font = MS Sans Serif\r\n"
           "Size = 8\r\n"
           "Toolbar = 1\r\n"
           "StatusBar = 1\r\n"
           "Ribbon = 0\r\n"
           "Tips = 1\r\n"
           "Sound = 1\r\n"
           "Window = 0 0 640 480\r\n"
           "Maximized = 0\r\n";
}

// Sections of 20 keys, CRLF, until the file holds size bytes or sections sections, whichever
// comes first; the last section is named lastSection and ends with lastKey, on the file's last line.
inline std::string SectionsFile(std::size_t size, std::size_t sections, const std::string& lastSection,
                                const std::string& lastKey) {
    std::string text;
    text.reserve(size + 1024);
    for (std::size_t section = 0; section + 1 < sections && text.size() + 600 < size; ++section) {
        text += "[Section" + std::to_string(section) + "]\r\n";
        for (int key = 0; key < 20; ++key)
            text += "Key" + std::to_string(key) + "=the value of key " + std::to_string(key) + "\r\n";
    }
    text += "[" + lastSection + "]\r\n";
    for (int key = 0; key < 19; ++key)
        text += "Key" + std::to_string(key) + "=the value of key " + std::to_string(key) + "\r\n";
    return text + lastKey + "=COM2\r\n";
}

// size bytes or a little more, for the size sweep.
inline std::string SizedFile(std::size_t size, const std::string& lastSection, const std::string& lastKey) {
    return SectionsFile(size, SIZE_MAX, lastSection, lastKey);
}

// 2,000 sections of 20 keys, about 1 MiB; the key is the file's last line.
inline std::string LargeFile(const std::string& lastSection, const std::string& lastKey) {
    return SectionsFile(SIZE_MAX, 2000, lastSection, lastKey);
}

// 2,000 sections of 20 keys, about 1 MiB, each header "[Section<n>]", the last "[Section1999]"
// with Key19 on the file's last line: a header that starts as every other one does.
inline std::string SharedPrefixFile() {
    return SectionsFile(SIZE_MAX, 2000, "Section1999", "Key19");
}

// Sections of one key each ("[S<n>]\r\nK=V\r\n") until the file holds about size bytes; the
// last one is lastSection, with lastKey its only key.
inline std::string TinySectionsFile(std::size_t size, const std::string& lastSection, const std::string& lastKey) {
    std::string text;
    text.reserve(size + 64);
    for (std::size_t section = 0; text.size() + 64 < size; ++section)
        text += "[S" + std::to_string(section) + "]\r\nK=V\r\n";
    return text + "[" + lastSection + "]\r\n" + lastKey + "=COM2\r\n";
}

// firstSection with 20 keys, firstKey the last of them, and then sections of 20 keys until the
// file holds about size bytes: a key near the start of a file of any size.
inline std::string FirstSectionFile(std::size_t size, const std::string& firstSection, const std::string& firstKey) {
    std::string text = "[" + firstSection + "]\r\n";
    for (int key = 0; key < 19; ++key)
        text += "Key" + std::to_string(key) + "=the value of key " + std::to_string(key) + "\r\n";
    text += firstKey + "=COM2\r\n";
    return text + SectionsFile(size > text.size() ? size - text.size() : 0, SIZE_MAX, "Tail", "Last");
}

} // namespace bench
