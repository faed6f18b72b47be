#include "core/LaunchParameters.h"
#include "core/Log.h"
#include "core/Singleton.h"

int main(int argc, char** argv)
{
    LaunchParameters parameters = {0, argc, argv};
    (void)parameters;

    Tirovander::Log* log = Tirovander::Singleton<Tirovander::Log>::getInstance();
    log->enable();

    Tirovander::Singleton<Tirovander::Log>::destroyInstance();
    return 0;
}
