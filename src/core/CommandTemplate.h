#pragma once

#include <string>
#include <vector>

namespace Tirovander {

// A program and its arguments built from a command template of the configuration (GAME_CMD,
// VARNU_ZUD_CMD). The template is cut into words first (blanks separate, double quotes group
// and are dropped) and each word's "{%NAME%}" placeholders are expanded afterwards, so a value
// holding blanks or quotes stays inside its own word and never changes the argument list.
struct ExpandedCommand
{
    std::string executable;             // UTF-8
    std::vector<std::string> arguments; // UTF-8, without the program
    std::wstring text;                  // the words joined by blanks, for the log

    // False when the template yields no word.
    static bool fromTemplate(const std::wstring& commandTemplate, ExpandedCommand& command);
};

} // namespace Tirovander
