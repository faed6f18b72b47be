#pragma once

#include <string>
#include <boost/shared_ptr.hpp>

#include "core/Version.h"
#include "update/PatchDefinition.h"
#include "update/parsers/PatchDefinitionParser.h"

class TiXmlElement;

namespace Tirovander {

struct XmlKeptWeight;

// Documents with root "update" version "1.1", an "updater" part and a "game" part.
// Stateless: one object may parse any number of documents one after another.
class PatchDefinitionV2Parser : public PatchDefinitionParser
{
public:
    boost::shared_ptr<PatchDefinition> parse(const std::string& document) override;

    // Reads the form's own part of a document (the "game" part here).
    typedef bool (*PartReader)(TiXmlElement* part, boost::shared_ptr<PatchDefinition> definition);
    // Checks the "update" root and its version, reads the "updater" part, then the part named
    // `partElement` with `readPart`; null, with the reason logged (`missingPart` when that part
    // is absent), when any of it fails.
    static boost::shared_ptr<PatchDefinition> parseDocument(const std::string& document, const char* partElement,
                                                            const wchar_t* missingPart, PartReader readPart);
    // What a definition keeps of the elements of either form, weighed with the document.
    static const XmlKeptWeight* keptWeights();

    // Each reader leaves `value` unchanged and logs the reason when it returns false.
    // `line` is the caller's source line, for the log only.
    static bool getAttribute(std::string& value, TiXmlElement* element, const char* name, int line);
    static bool getAttribute(std::wstring& value, TiXmlElement* element, const char* name, int line);
    static bool getAttribute(Version& value, TiXmlElement* element, const char* name, int line);
    static bool getAttribute(bool& value, TiXmlElement* element, const char* name, int line);
    static bool getAttribute(unsigned int& value, TiXmlElement* element, const char* name, int line);

    static bool parseUpdaterData(TiXmlElement* updater, boost::shared_ptr<PatchDefinition> definition);
    static bool parseGameData(TiXmlElement* game, boost::shared_ptr<PatchDefinition> definition);

    // The "patch" children of a registered component, with their "file" archives.
    static bool parseComponentPatches(TiXmlElement* component, const std::wstring& name,
                                      boost::shared_ptr<PatchDefinition> definition);

    // Exactly "true" or "false".
    static bool toBool(const std::string& text, bool& value);
    // Only decimal digits and a value that fits: no sign, no blank, no wrap.
    static bool toUnsigned(const std::string& text, unsigned int& value);

    // The next sibling element of that name, `element` deleted from its tree: the definition
    // built from a read component reuses the memory of its elements.
    static TiXmlElement* nextAfterRead(TiXmlElement* element, const char* name);

    // The text of an element, empty when it holds none.
    static std::wstring elementText(TiXmlElement* element);
};

} // namespace Tirovander
