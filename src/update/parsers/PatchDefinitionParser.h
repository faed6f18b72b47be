#pragma once

#include <string>
#include <boost/shared_ptr.hpp>

#include "update/PatchDefinition.h"

namespace Tirovander {

// Turns a patch-definition document (its UTF-8 bytes as downloaded) into a definition; null
// when the document does not follow its schema (the reason is in the log).
class PatchDefinitionParser
{
public:
    virtual ~PatchDefinitionParser() {}
    virtual boost::shared_ptr<PatchDefinition> parse(const std::string& document) = 0;
};

} // namespace Tirovander
