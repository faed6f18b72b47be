#pragma once

namespace Tirovander {

// Outcome of an update decision.
enum PatchDefinitionsLoadingResult
{
    // Either a newer launcher is needed, or every enabled component can reach the expected version.
    LOADING_OK = 0,
    LOADING_DOWNLOAD_FAILED = 1,
    // A definition does not parse, or names a component without a patch list.
    LOADING_DEFINITION_UNUSABLE = 2,
    // The walk revisited a version, went down, or left enabled components short of the target.
    LOADING_INCONSISTENT = 3
};

} // namespace Tirovander
