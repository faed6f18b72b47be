/*
 * Picks the launcher's UI, windowed or headless, from the environment. It then runs the Core
 * singleton and destroys it once start returns.
 */
#include <cstdlib>
#include <cstring>

#include "core/LaunchParameters.h"
#include "core/Singleton.h"
#include "core/app/Core.h"
#include "core/app/HeadlessUICore.h"
#include "ui/wx/wxUICore.h"

int main(int argc, char** argv)
{
    LaunchParameters parameters = {0, argc, argv};
    Tirovander::Core* core = Tirovander::Singleton<Tirovander::Core>::getInstance();
    // TIROVANDER_HEADLESS=1 runs the launcher without its window (the process tests use it).
    const char* headless = std::getenv("TIROVANDER_HEADLESS");
    // Only the exact value "1" selects headless; "true" or "01" gives the window.
    if (headless != nullptr && std::strcmp(headless, "1") == 0)
        core->setUIStarter(&Tirovander::HeadlessUICore::startInstance, &Tirovander::HeadlessUICore::joinInstance);
    else
        core->setUIStarter(&Tirovander::wxUICore::startInstance, &Tirovander::wxUICore::joinInstance);
    const int result = core->start(parameters);
    // start has returned by here, and its result becomes the process exit code.
    Tirovander::Singleton<Tirovander::Core>::destroyInstance();
    return result;
}
