// Patch-definition documents of the "project" form, as the update server would send them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DefinitionsFuzzSupport.h"
#include "system/StringHelper.h"
#include "update/parsers/PatchDefinitionV3Parser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    defs_fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Tirovander::PatchDefinitionV3Parser parser;
    boost::shared_ptr<Tirovander::PatchDefinition> definition = parser.parse(StringHelper::fromUtf8Str(bytes));
    if (definition) {
        for (const std::wstring& name : definition->getComponentsList()) {
            auto list = definition->getComponentPatchesList(name);
            if (!list)
                std::abort();
            for (const auto& patch : list->getAllPatches()) {
                if (patch->getCompressedSize() < 0 || patch->getUncompressedSize() < 0 || patch->getWeight() < 0)
                    std::abort();
                list->getCompressedSize(patch->getVersionBeforePatch(), definition->getGameVersionAfterPatch());
            }
        }
    }
    return 0;
}
