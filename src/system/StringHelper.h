#pragma once

#include <list>
#include <string>
#include <vector>

// Text moves between the program's wide strings and the UTF-8 bytes of every file,
// document, request, process argument and socket through here. Stateless.
class StringHelper
{
public:
    static std::wstring fromUtf8Str(const std::string& utf8);
    static std::string toUtf8Str(const std::wstring& text);
    // The bytes as fromUtf8Str then toUtf8Str give them back: each broken sequence replaced, so
    // every lead byte is followed by all its continuation bytes.
    static std::string validUtf8(const std::string& bytes);
    // Whether validUtf8 gives the bytes back unchanged (every sequence whole, in its shortest
    // form, at most U+10FFFF), found without building anything.
    static bool isValidUtf8(const std::string& bytes);

    // Splits a command line at blanks; double quotes group and are dropped. Appends to tokens.
    static void explodeStringToList(std::string commandLine, std::list<std::string>& tokens);

    static std::vector<std::wstring> tokenize(const std::wstring& text, const std::wstring& delimiters);

    static std::wstring fromUtf8AsBase64(const std::string& base64);

    // The value of a hexadecimal digit (either case), -1 for any other character.
    static int hexDigitValue(char c);
};
