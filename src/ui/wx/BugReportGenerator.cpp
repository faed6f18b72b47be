/*
 * Packs a bug report into a zip in the working directory. It holds the log file, the options file
 * with every proxy password emptied, a components file, an optional screenshot as PNG, a
 * properties listing and a system summary. Each entry is read or made on its own and left out when
 * that fails, so the report is written with whatever could be gathered. create stores the zip path
 * before writing and returns whether the write succeeded.
 */
#include "ui/wx/BugReportGenerator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/format.hpp>
#include <tinyxml.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "core/Log.h"
#include "core/TirovanderConfiguration.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "system/XmlFilePrinter.h"
#include "system/ZipWriter.h"
#include "system/hardwareInfos/HardwareInformationProxy.h"

namespace Tirovander {

namespace {

// The zip's file name, the components file looked up by this relative name, and the XML tag whose
// contents are emptied.
const char ZIP_NAME[] = "updater_bug_report.zip";
const char COMPONENTS_FILE[] = "tirovanderComponents.xml";
const char PROXY_PASSWORD_ELEMENT[] = "proxy-password";

// The whole file, false when it cannot be opened or read.
bool readFile(const std::string& file, std::string& bytes)
{
    // O_CLOEXEC keeps the descriptor from passing to programs started while it is open. When the
    // open fails, bytes is left untouched.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    bytes.clear();
    char buffer[65536];
    ssize_t count;
    // A read that returns 0 means end of file. A negative count caused by a signal interruption is
    // retried; any other error closes the file and fails, leaving a partial read in bytes.
    while ((count = ::read(descriptor, buffer, sizeof buffer)) != 0) {
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            ::close(descriptor);
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return true;
}

void emptyPasswords(TiXmlElement* element)
{
    // Walks the tree depth-first. A proxy-password element has its children removed, keeping the
    // empty tag, and is not descended into.
    for (TiXmlElement* child = element->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
        if (child->ValueStr() == PROXY_PASSWORD_ELEMENT) {
            child->Clear();
        } else {
            emptyPasswords(child);
        }
    }
}

// The entry name of a file property: its last element.
std::string entryName(const std::string& file)
{
    // For example, "logs/run.txt" gives "run.txt", so entries sit at the zip's top level without
    // their directories.
    return boost::filesystem::path(file).filename().string();
}

std::string pngOf(const wxImage& image)
{
    // The PNG handler is registered on first use and stays registered for the rest of the process.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        wxImage::AddHandler(new wxPNGHandler);
    }
    wxMemoryOutputStream stream;
    // A picture the encoder refuses is only left out: no toolkit error box.
    wxLogNull quiet;
    if (!image.SaveFile(stream, wxBITMAP_TYPE_PNG)) {
        return std::string();
    }
    const wxStreamBuffer* buffer = stream.GetOutputStreamBuffer();
    // Takes exactly GetLength() bytes from the start of the stream's buffer; an empty result tells
    // the caller to leave the picture out.
    return std::string(static_cast<const char*>(buffer->GetBufferStart()), stream.GetLength());
}

} // namespace

bool BugReportGenerator::create(const wxImage& screenshot, std::wstring& path)
{
    const FilesystemUtility::Path directory = FilesystemUtility::getWorkingDirectory();
    const FilesystemUtility::Path zipFile = directory / ZIP_NAME;
    // Set before anything is written, so the caller has the path even when create returns false.
    path = FilesystemUtility::toWide(zipFile);

    // An entry that cannot be read or made is left out; the others are still written.
    ZipWriter zip;
    const std::string logFile = StringHelper::toUtf8Str(property(L"TIROVANDER_LOGGING_FILE"));
    const std::string optionsFile = StringHelper::toUtf8Str(property(L"CONFIGURATION_FILE"));
    // Shared by the entries: a successful readFile clears it before filling it.
    std::string bytes;
    if (FilesystemUtility::fileExists(logFile) && readFile(logFile, bytes)) {
        zip.addEntry(entryName(logFile), bytes);
    }
    if (FilesystemUtility::fileExists(optionsFile)) {
        std::wstring reason;
        // When the options cannot be cleaned, the uncleaned file is not added at all; only the
        // reason is logged.
        if (optionsWithoutPassword(optionsFile, bytes, reason)) {
            zip.addEntry(entryName(optionsFile), bytes);
        } else {
            TV_LOG(LOG_WARN, L"Options file left out of the bug report: %s", reason.c_str());
        }
    }
    if (FilesystemUtility::fileExists(COMPONENTS_FILE) && readFile(COMPONENTS_FILE, bytes)) {
        zip.addEntry(COMPONENTS_FILE, bytes);
    }
    // A screenshot that is not OK, or that fails to encode, adds no entry.
    if (screenshot.IsOk()) {
        const std::string png = pngOf(screenshot);
        if (!png.empty()) {
            zip.addEntry("screen.png", png);
        }
    }
    // Always added, as is the system summary.
    zip.addEntry("_properties.txt", propertiesListing());

    HardwareInformationProxy facts;
    facts.collectInfos();
    uint64_t freeBytes = 0;
    try {
        freeBytes = FilesystemUtility::getEmptyPlace(directory);
    } catch (const std::exception&) {
        // Reported as 0.
    }
    // A free-space value of 0 means either a full disk or a failed query.
    zip.addEntry("_system.txt", StringHelper::validUtf8(systemSummary(facts, freeBytes)));
    // Whether the zip was closed and put in place.
    return zip.writeTo(zipFile, 0644);
}

std::string BugReportGenerator::systemSummary(const HardwareInformationProxy& facts, uint64_t freeBytes)
{
    // The nine %N% slots take the nine values in the order they are fed; str() throws if a slot is
    // added without a value.
    return (boost::format("CPU freq: %1% cores: %2% \t(%3%)\nMemory: %4%\nDisk: %5% (free: %6%)\nOS: %7% / %8% / %9%") %
            facts.getCPUfreq() % facts.getCPUcoreNb() % facts.getCPUdetected() % facts.getMainMemory() %
            facts.getMainDiskSize() % freeBytes % facts.getOsName() % facts.getOsVersion() % facts.getOsSubVersion())
        .str();
}

bool BugReportGenerator::optionsWithoutPassword(const std::string& file, std::string& text, std::wstring& reason)
{
    TiXmlDocument document;
    // A missing root element also counts as not readable.
    if (!FilesystemUtility::loadXmlFile(document, file, true) || document.RootElement() == nullptr) {
        reason = L"not readable";
        return false;
    }
    emptyPasswords(document.RootElement());
    // Printed as the store saves it, or not at all: never past what the store would write.
    std::wstring refusal;
    boost::system::error_code error;
    // The file's current size on disk, or 0 passed to the printer when the size cannot be read.
    const boost::uintmax_t size = boost::filesystem::file_size(file, error);
    if (!XmlFilePrinter::print(document, text, refusal, nullptr, error ? 0 : static_cast<std::size_t>(size))) {
        reason = L"printed copy refused (" + refusal + L")";
        return false;
    }
    return true;
}

} // namespace Tirovander
