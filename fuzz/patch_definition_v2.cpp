// Patch-definition documents of the "game" form, as the update server would send them.
#include <cstddef>
#include <cstdint>

#include "DefinitionsFuzzSupport.h"
#include "update/parsers/PatchDefinitionV2Parser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    defs_fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return defs_fuzz::parseAndCheck<Tirovander::PatchDefinitionV2Parser>(data, size);
}
