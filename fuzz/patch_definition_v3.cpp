// Patch-definition documents of the "project" form, as the update server would send them.
#include <cstddef>
#include <cstdint>

#include "DefinitionsFuzzSupport.h"
#include "update/parsers/PatchDefinitionV3Parser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    defs_fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return defs_fuzz::parseAndCheck<Tirovander::PatchDefinitionV3Parser>(data, size);
}
