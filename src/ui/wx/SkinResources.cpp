/*
 * Registers embedded resource sets in the toolkit's memory file system and loads each set's XRC
 * document into the XRC registry. Every file of a set is stored under "XRC_resource/<set>$" plus
 * its own name, so two sets may reuse a file name. The set's pictures are added before its
 * document is loaded.
 */
#include "ui/wx/SkinResources.h"

#include <cstring>
#include <memory>

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/xrc/xmlres.h>

#include "ui/wx/EmbeddedFiles.h"

namespace {

const char* const RESOURCE_PREFIX = "XRC_resource/";

// The first registration installs the memory handler; the others find it.
void ensureMemoryHandler()
{
    // The probe file is opened through the "memory:" scheme. If the open fails, no memory handler
    // is installed yet, so one is added. The probe is removed before that check either way.
    const wxString probe = wxString(RESOURCE_PREFIX) + "dummy_file";
    wxMemoryFSHandler::AddFile(probe, wxString("dummy one"));
    wxFileSystem fileSystem;
    std::unique_ptr<wxFSFile> opened(fileSystem.OpenFile("memory:" + probe));
    wxMemoryFSHandler::RemoveFile(probe);
    if (!opened)
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
}

bool endsWith(const char* text, const char* suffix)
{
    const std::size_t length = std::strlen(text);
    const std::size_t suffixLength = std::strlen(suffix);
    // Checking the length first keeps the unsigned subtraction from wrapping when the suffix is
    // longer than the text.
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

// Registers every picture of the set as "XRC_resource/<set>$<file>", then its document under
// documentName, and loads that document into the XRC registry.
void registerSet(const char* set, const char* documentName)
{
    ensureMemoryHandler();
    std::size_t count = 0;
    const EmbeddedFile* files = embeddedResourceSet(set, count);
    const wxString prefix = wxString(RESOURCE_PREFIX) + set + "$";
    const EmbeddedFile* document = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        // The .xrc file is kept aside rather than registered as a picture. If a set holds several,
        // the last one is used.
        if (endsWith(files[i].name, ".xrc")) {
            document = &files[i];
            continue;
        }
        // Every other file of the set is registered as a PNG.
        wxMemoryFSHandler::AddFileWithMimeType(prefix + files[i].name, files[i].data, files[i].size, "image/png");
    }
    // A set without a document keeps its pictures registered, but nothing is loaded into the
    // registry.
    if (document == nullptr)
        return;
    const wxString documentPath = prefix + documentName;
    wxMemoryFSHandler::AddFileWithMimeType(documentPath, document->data, document->size, "text/xml");
    wxXmlResource::Get()->Load("memory:" + documentPath);
}

} // namespace

void initCommonXmlResource()
{
    registerSet("commonAssets", "._assets.xrc");
}

void initFlagsXmlResource()
{
    registerSet("flagsAssets", "assetsFlags.xrc");
}

void initGameSpecificXmlResource()
{
    // This reuses the common set's document name, but the set prefix keeps the two paths distinct.
    registerSet("gameSpecificAssets", "._assets.xrc");
}

void initBugReportXmlResource()
{
    registerSet("bugReportAssets", "._assetsBugReport.xrc");
}
