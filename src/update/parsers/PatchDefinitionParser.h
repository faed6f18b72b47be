#pragma once

#include <string>
#include <boost/shared_ptr.hpp>

#include "update/PatchDefinition.h"

namespace Tirovander {

// Turns the text of a patch-definition document into a definition; null when the document
// does not follow its schema (the reason is in the log).
class PatchDefinitionParser
{
public:
    virtual ~PatchDefinitionParser() {}
    virtual boost::shared_ptr<PatchDefinition> parse(std::wstring text) = 0;
};

} // namespace Tirovander
