#pragma once

#include <cstdint>
#include <string>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "io/RepeatedLogLines.h"
#include "update/AbstractUpdateErrorNotifier.h"
#include "update/UpdateEventListener.h"
#include "varnu/remoteControl/AbstractComponentManagementFrame.h"
#include "varnu/remoteControl/generated/componentManagement/inputMessages/ContentPart.h"

namespace Tirovander {

// Shortest gap between two progress messages of one frame.
extern const boost::posix_time::time_duration MINIMUM_INTERVAL_BETWEEN_PROGRESSION_UPDATES;

// Answers the game's part requests on the remote-control network thread: lists the update
// engine's components, starts their updates and sets the process-wide download speed. As an
// update listener it is called on update threads, under the reporting process's listener
// lock: there it only reads what it needs and posts the rest to the network thread, where the
// messages to the game are sent (progress at most every 300 ms). The lines that every request
// logs are written at most once a second, with a count.
class ComponentManagementFrame : public VarnuRemoteControl::AbstractComponentManagementFrame,
                                 public UpdateEventListener,
                                 public AbstractUpdateErrorNotifier
{
public:
    // The UTC time that spaces the progress messages.
    typedef boost::function<boost::posix_time::ptime ()> Clock;

    explicit ComponentManagementFrame(RemoteControlProtocolHandler* protocolHandler, const Clock& clock = Clock());
    // Leaves every update process's listeners first.
    virtual ~ComponentManagementFrame();

    bool onGetPartsList(boost::shared_ptr<VarnuRemoteControl::GetPartsList> message) override;
    bool onDownloadPart(boost::shared_ptr<VarnuRemoteControl::DownloadPart> message) override;
    bool onGetPartInfo(boost::shared_ptr<VarnuRemoteControl::GetPartInfo> message) override;
    bool onDownloadGetCurrentSpeedRequest(boost::shared_ptr<VarnuRemoteControl::DownloadGetCurrentSpeedRequest> message) override;
    bool onDownloadSetSpeedRequest(boost::shared_ptr<VarnuRemoteControl::DownloadSetSpeedRequest> message) override;

    void onComponentUpdateStarted(Component* component) override;
    void onComponentUpdateFinished(Component* component, ComponentState state) override;
    void onComponentUpdateProgression(Component* component) override;
    void onComponentUpdateError(Component* component, boost::shared_ptr<AbstractUpdateError> error) override;
    void onComponentUpdateFreezed(Component* component, long seconds) override;
    void onTirovanderUpdated() override;
    void onTirovanderUpdateProgression(float progression) override;
    void onTirovanderUpdateError(boost::shared_ptr<AbstractUpdateError> error) override;

    void notifyErrorImpl(const FormattedError& error, AnswerCallback answer) override;

    // Speed levels of the game (1 slowest to 10 full speed) and the pause after each received
    // block of every download.
    static int8_t speedValue(unsigned int delayMs);
    static unsigned int delayOnData(char level);

private:
    // Network-thread halves of the listener operations; the component is named, not pointed
    // to, since the update engine owns it.
    void componentUpdateProgression(const std::wstring& name, float progression);
    void componentUpdateFinished(const std::wstring& name, ComponentState state);
    void componentUpdateError(Component* component, boost::shared_ptr<AbstractUpdateError> error);
    void sendPartInfo(const std::string& id, int32_t state, float percent);
    void sendError(VarnuRemoteControl::ErrorState error);
    void beforeDestroy();

    const Clock m_clock;
    boost::posix_time::ptime m_lastProgressionUpdate;
    RepeatedLogLines m_repeatedLines;
};

} // namespace Tirovander
