/*
 * Defines the three progress shares. Installation takes the remainder, 1.0 - 0.4 - 0.3 = 0.3, so
 * the three sum to one.
 */
#include "update/UpdateProgress.h"

namespace Tirovander {

const float UpdateProgress::DOWNLOAD_STEP_RATIO = 0.4f;
const float UpdateProgress::UNCOMPRESSION_STEP_RATIO = 0.3f;
const float UpdateProgress::INSTALLATION_STEP_RATIO =
    1.0f - UpdateProgress::DOWNLOAD_STEP_RATIO - UpdateProgress::UNCOMPRESSION_STEP_RATIO;

} // namespace Tirovander
