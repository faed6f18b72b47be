#include "core/LaunchParameters.h"
#include "core/Singleton.h"
#include "core/app/Core.h"
#include "core/app/HeadlessUICore.h"

int main(int argc, char** argv)
{
    LaunchParameters parameters = {0, argc, argv};
    Tirovander::Core* core = Tirovander::Singleton<Tirovander::Core>::getInstance();
    core->setUIStarter(&Tirovander::HeadlessUICore::startInstance, &Tirovander::HeadlessUICore::joinInstance);
    const int result = core->start(parameters);
    Tirovander::Singleton<Tirovander::Core>::destroyInstance();
    return result;
}
