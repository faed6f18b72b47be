#pragma once

#include <list>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "patch/ManifestActionListener.h"
#include "patch/ManifestInstallationListener.h"

class TiXmlDocument;
class TiXmlElement;

namespace Tirovander {

struct XmlKeptWeight;

class ManifestAction;
class ManifestComponentRegistry;
class ManifestActionSetComponentVersionThenRestartException;

// The actions of one unpacked patch ("manifest.xml", root "modifications", one "file" element
// per action), installed in order against the working directory.
class Manifest : private ManifestActionListener
{
public:
    enum InstallResult
    {
        INSTALL_DONE = 0,
        INSTALL_STOPPED = 1,
        INSTALL_DONE_RESTART = 2
    };

    typedef boost::shared_ptr<ManifestAction> (*ActionFactory)(const TiXmlElement* element);

    Manifest();
    ~Manifest() override;

    bool load(const std::wstring& file);
    bool isLoaded() const { return m_loaded; }

    int install(const std::wstring& patchDirectory, ManifestInstallationListener* listener);

    double getGlobalComplexity() const;
    const std::list<boost::shared_ptr<ManifestAction>>& getActions() const { return m_actions; }

    // What the actions keep of the manifest's elements, weighed with the document when it loads.
    static const XmlKeptWeight* keptWeights();

    // Fills the action table; called once at start-up (load makes sure it was).
    static void initDecodeMap();

    // Where component registrations go; set by the update manager.
    static void setComponentRegistry(ManifestComponentRegistry* registry);

private:
    bool parse(TiXmlDocument& document);
    void OnActionProgression(double done, double complexity) override;
    // False when the installation must stop.
    bool registerComponent(const ManifestActionSetComponentVersionThenRestartException& request);

    static void fillDecodeMap();

    static std::map<std::wstring, ActionFactory> m_decodeMap;

    std::list<boost::shared_ptr<ManifestAction>> m_actions;
    bool m_loaded;
    double m_globalComplexity;
    double m_doneComplexity;
    ManifestInstallationListener* m_installationListener;
    bool m_registered;
};

} // namespace Tirovander
