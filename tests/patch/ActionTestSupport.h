#pragma once

// An installation in a scratch folder with the log written beside it, for the actions that
// remove, move, link and run things.

#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "PatchTestSupport.h"
#include "core/AbstractCore.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "patch/Manifest.h"
#include "patch/ManifestActionManifestCorruptedException.h"
#include "patch/ManifestComponentRegistry.h"

namespace patchtest {

// InstallFixture with "outside/" beside the bundle (what a manifest must never reach) and a log.
class ActionFixture : public InstallFixture
{
public:
    ActionFixture()
    {
        writeFile(outside() / "keep.txt", "outside");
        writeFile(outside() / "deep/x.tmp", "outside tmp");
        config().setProperty(L"TIROVANDER_LOGGING_FILE", wideOf(root() / "test.log"));
        Tirovander::Singleton<Tirovander::Log>::destroyInstance();
        Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
    }
    ~ActionFixture()
    {
        Tirovander::Singleton<Tirovander::Log>::destroyInstance();
        config().setProperty(L"TIROVANDER_LOGGING_FILE", L"tirovander.log");
        config().setProperty(L"OS_NAME", L"MACOS");
    }

    static Tirovander::TirovanderConfiguration& config()
    {
        return *Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance();
    }

    fs::path outside() const { return root() / "outside"; }

    bool logged(const std::string& text) const
    {
        return readFile(root() / "test.log").find(text) != std::string::npos;
    }

    // Loads the manifest body from the patch folder; false when it is refused.
    bool load(Tirovander::Manifest& manifest, const std::string& body) const
    {
        writeFile(patch() / "manifest.xml", manifestOf(body));
        return manifest.load(patchW() + L"/manifest.xml");
    }

    // Loads and installs; the install result, or -1 when the manifest was refused.
    int apply(const std::string& body) const
    {
        Tirovander::Manifest manifest;
        if (!load(manifest, body)) {
            return -1;
        }
        return manifest.install(patchW(), nullptr);
    }
};

// How installing the body ended: "" when it returned done, "stopped" when it returned otherwise,
// "corrupted" when the manifest was found corrupted, or what `describe` says of an `Expected`.
template <class Expected, class Describe>
std::string outcomeOf(const ActionFixture& f, const std::string& body, Describe describe)
{
    try {
        return f.apply(body) == Tirovander::Manifest::INSTALL_DONE ? "" : "stopped";
    } catch (const Expected& e) {
        return describe(e);
    } catch (const Tirovander::ManifestActionManifestCorruptedException&) {
        return "corrupted";
    }
}

// An executable shell script.
inline void writeScript(const fs::path& path, const std::string& body)
{
    writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// Every entry below a folder, links not followed: relative path -> kind and content or target.
inline std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    if (!fs::exists(fs::symlink_status(root))) {
        return entries;
    }
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const fs::path relative = fs::relative(it->path(), root);
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            entries[relative.string()] = "link " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            entries[relative.string()] = "dir";
        } else {
            entries[relative.string()] = "file " + readFile(it->path());
        }
    }
    return entries;
}

// The file element of an action with its attributes, written as given.
inline std::string element(const std::string& action, const std::vector<std::pair<std::string, std::string>>& attributes,
                           const std::string& children = "")
{
    std::string text = "<file action=\"" + action + "\"";
    for (const auto& attribute : attributes) {
        text += " " + attribute.first + "=\"" + attribute.second + "\"";
    }
    return children.empty() ? text + "/>" : text + ">" + children + "</file>";
}

// A core that records what the lower layers ask of it.
class StandInCore : public Tirovander::AbstractCore
{
public:
    explicit StandInCore(bool ui) : m_ui(ui) { Tirovander::AbstractCore::setInstance(this); }
    ~StandInCore() override { Tirovander::AbstractCore::setInstance(nullptr); }

    bool hasUI() const override { return m_ui; }
    bool postEventToUI(boost::shared_ptr<Tirovander::Event> e) override
    {
        if (!m_ui || m_windowGone) {
            return false;
        }
        toUI.push_back(e->getType());
        return true;
    }
    void postEvent(boost::shared_ptr<Tirovander::Event> e) override { toCore.push_back(e->getType()); }
    void finishCoreEventLoop() override { ++finished; }
    Tirovander::AbstractUpdateErrorNotifier* uiErrorNotifier() override { return nullptr; }

    bool m_ui;
    bool m_windowGone = false;
    std::vector<int> toUI;
    std::vector<int> toCore;
    int finished = 0;
};

// Components by name, as the update manager would keep them.
class StandInRegistry : public Tirovander::ManifestComponentRegistry
{
public:
    StandInRegistry() { Tirovander::Manifest::setComponentRegistry(this); }
    ~StandInRegistry() override { Tirovander::Manifest::setComponentRegistry(nullptr); }

    bool componentExists(const std::wstring& name) override { return versions.count(name) > 0; }
    Tirovander::Version getComponentVersion(const std::wstring& name) override
    {
        return componentExists(name) ? versions[name] : Tirovander::Version();
    }
    bool setComponentVersion(const std::wstring& name, const Tirovander::Version& version) override
    {
        calls.push_back(L"set " + name + L" " + version.normalizedString());
        if (!componentExists(name)) {
            return false;
        }
        versions[name] = version;
        return true;
    }
    bool registerNewComponent(const std::wstring& name, const Tirovander::Version& version) override
    {
        calls.push_back(L"new " + name + L" " + version.normalizedString());
        versions[name] = version;
        return true;
    }
    bool flushFile() override
    {
        calls.push_back(L"flush");
        return true;
    }

    std::map<std::wstring, Tirovander::Version> versions;
    std::vector<std::wstring> calls;
};

} // namespace patchtest
