/*
 * Builds an ExpandedCommand by splitting the template into UTF-8 words, then expanding each word's
 * placeholders through the configuration; the first word becomes the program, the rest its
 * arguments.
 */
#include "core/CommandTemplate.h"

#include <list>

#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "system/StringHelper.h"

namespace Tirovander {

bool ExpandedCommand::fromTemplate(const std::wstring& commandTemplate, ExpandedCommand& command)
{
    std::list<std::string> words;
    StringHelper::explodeStringToList(StringHelper::toUtf8Str(commandTemplate), words);
    if (words.empty())
        return false;
    const TirovanderConfiguration* configuration = Singleton<TirovanderConfiguration>::getInstance();
    // Resets the output so nothing from a previous use survives.
    command = ExpandedCommand();
    bool first = true;
    for (const std::string& word : words) {
        const std::wstring expanded = configuration->expand(StringHelper::fromUtf8Str(word));
        if (first)
            command.executable = StringHelper::toUtf8Str(expanded);
        else
            command.arguments.push_back(StringHelper::toUtf8Str(expanded));
        command.text += (first ? L"" : L" ") + expanded;
        first = false;
    }
    // A first word that expands to empty still fails, even with arguments.
    return !command.executable.empty();
}

} // namespace Tirovander
