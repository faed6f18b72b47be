#pragma once

#include <cstdint>
#include <string>

namespace VarnuRemoteControl {

enum PartState
{
    PART_NOT_UP_TO_DATE = 0,
    PART_UPDATING = 1,
    PART_UP_TO_DATE = 2
};

// Carried by ErrorMessage; only the low byte travels.
enum ErrorState
{
    ERROR_COMPONENT_UNAVAILABLE = 0,
    ERROR_UNKNOWN_COMPONENT = 1
};

// One optional part of the game: the component's internal name (UTF-8) and its state.
struct ContentPart
{
    std::string id;
    int32_t state = PART_NOT_UP_TO_DATE;

    template <class Visitor, class Self>
    static void fields(Visitor& visitor, Self& part)
    {
        visitor.string("id", part.id);
        visitor.byte("state", part.state);
    }
};

} // namespace VarnuRemoteControl
