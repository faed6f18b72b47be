#pragma once

namespace Tirovander {

// Computer restart and process liveness.
class SystemManager
{
public:
    // This platform offers the launcher no restart request: the refusal is logged and the
    // result is false. The computer is never restarted.
    static bool restartSystem();
    // True while the process exists and has not ended (a zombie has ended).
    static bool isProcessRunning(int pid);
};

} // namespace Tirovander
