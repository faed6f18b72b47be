// The guarded XML loader and the parser behind it over arbitrary bytes, on a thread with a small
// stack: a nesting the walk misjudged overflows it, and whatever the parser built must nest
// within the bound and weigh no more than the walk weighed.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tinyxml.h>

#include "FuzzSupport.h"
#include "support/HostileXml.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "system/XmlNestingScan.h"

namespace {

const size_t STACK_SIZE = 256 * 1024;

void* loadAndCheck(void* data)
{
    const std::string& text = *static_cast<const std::string*>(data);
    for (bool keepWhiteSpace : {false, true}) {
        TiXmlDocument document;
        const bool loaded = Tirovander::FilesystemUtility::loadXmlText(document, text, keepWhiteSpace);
        // An empty element (or one the parser gave up in) below the deepest open one adds a level.
        if (loaded == document.Error()
            || hostile_xml::elementDepth(&document) > Tirovander::FilesystemUtility::MAXIMUM_XML_NESTING + 1) {
            __builtin_trap();
        }
        // The walk may weigh more than the parser keeps (a blank text made of references), never less.
        using Tirovander::FilesystemUtility;
        const std::size_t weight = hostile_xml::treeWeight(&document);
        if (loaded && weight > 0 && StringHelper::isValidUtf8(text)
            && Tirovander::XmlNestingScan::scan(text.c_str(), {FilesystemUtility::MAXIMUM_XML_NESTING,
                                                               FilesystemUtility::MAXIMUM_XML_ATTRIBUTES, weight - 1,
                                                               nullptr})
                   != Tirovander::XmlNestingScan::TOO_MANY_NODES) {
            __builtin_trap();
        }
        TiXmlPrinter printer;
        document.Accept(&printer);
    }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::logToNowhere();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, STACK_SIZE);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &loadAndCheck, &text) != 0) {
        __builtin_trap();
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return 0;
}
