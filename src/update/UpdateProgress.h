#pragma once

namespace Tirovander {

// Shares of one archive's progress: download with check, unpacking, installation.
class UpdateProgress
{
public:
    static const float DOWNLOAD_STEP_RATIO;
    static const float UNCOMPRESSION_STEP_RATIO;
    static const float INSTALLATION_STEP_RATIO;
};

} // namespace Tirovander
