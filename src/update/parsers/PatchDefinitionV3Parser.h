#pragma once

#include <string>
#include <boost/shared_ptr.hpp>

#include "core/Version.h"
#include "update/PatchDefinition.h"
#include "update/parsers/PatchDefinitionParser.h"

class TiXmlElement;

namespace Tirovander {

// Documents with root "update" version "1.1", an "updater" part and a "project" part whose
// translated names are Base64 and whose component list is "updates".
class PatchDefinitionV3Parser : public PatchDefinitionParser
{
public:
    boost::shared_ptr<PatchDefinition> parse(const std::string& document) override;

    // With `optional` set a reader fails silently; otherwise it logs as the first form does.
    static bool getAttribute(std::string& value, TiXmlElement* element, const char* name, int line, bool optional);
    static bool getAttribute(std::wstring& value, TiXmlElement* element, const char* name, int line, bool optional);
    static bool getAttribute(Version& value, TiXmlElement* element, const char* name, int line, bool optional);
    static bool getAttribute(bool& value, TiXmlElement* element, const char* name, int line, bool optional);
    static bool getAttribute(unsigned int& value, TiXmlElement* element, const char* name, int line, bool optional);

    static bool parseUpdaterData(TiXmlElement* updater, boost::shared_ptr<PatchDefinition> definition);
    static bool parseProjectData(TiXmlElement* project, boost::shared_ptr<PatchDefinition> definition);
    static bool parseProjectMetaData(TiXmlElement* meta, boost::shared_ptr<PatchDefinition> definition);
    static bool parseProjectUpdatesData(TiXmlElement* updates, boost::shared_ptr<PatchDefinition> definition);
};

} // namespace Tirovander
