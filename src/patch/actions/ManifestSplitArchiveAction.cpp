/*
 * Parses a split-archive step from its XML element and, when run, copies listed entries of one
 * old-layout archive into several new archives. create() builds one ArchiveInfo per <dest> child,
 * all sharing one destFormat string, and weighs the action in bytes. execute() opens a single
 * Q3VOldReader and calls buildArchive() for each destination in manifest order. One CopyProgress
 * and two running bases pass through those calls, so copying fills 80% of the progress and
 * checking fills 20%. Each destination is written to a temporary file in the patch directory,
 * checked by CRC-32 and then moved into place; with no source, checkArchivesPresence() decides
 * instead.
 */
#include "patch/actions/ManifestSplitArchiveAction.h"

#include <boost/thread/thread.hpp>
#include <tinyxml.h>

#include "archive/q3v/Q3VWriter.h"
#include "archive/q3vold/Q3VOldReader.h"
#include "core/Log.h"
#include "patch/ManifestActionBadCRCException.h"
#include "patch/ManifestActionMissingFileException.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

namespace Tirovander {

// Every destination is built in this one file in the patch directory. execute() builds them one at
// a time, and each is moved to its destination before the next one starts.
const std::wstring ManifestSplitArchiveAction::TEMP_FILE_NAME = L"q3vSplitTreatmentTmp.q3v";

namespace {

// Shared by every missing-file exception thrown here, including those for failed reads and writes.
const wchar_t* const MISSING_FILE = L"Installation corrupted : a file is missing";

} // namespace

// The first missing attribute, invalid path or unnamed <f> child refuses the whole action with a
// null pointer. A <dest> with no <f> children is accepted with an empty file list.
boost::shared_ptr<ManifestAction> ManifestSplitArchiveAction::create(const TiXmlElement* element)
{
    boost::shared_ptr<ManifestSplitArchiveAction> action(new ManifestSplitArchiveAction());
    const boost::shared_ptr<ManifestAction> refused;
    if (!getHexLongAttribute(element, "sourceCrc", action->m_sourceCrc)) {
        TV_LOG(LOG_ERROR, L"No sourceCrc attribute in SplitArchive Action");
        return refused;
    }
    if (!getStringAttribute(element, "sourceFormat", action->m_sourceFormat)) {
        TV_LOG(LOG_ERROR, L"No sourceFormat attribute in SplitArchive Action");
        return refused;
    }
    // Checked on its own so that a missing source is logged here before getPathAttribute() judges
    // the value.
    if (element->Attribute("source") == nullptr) {
        TV_LOG(LOG_ERROR, L"No source attribute in SplitArchive Action");
        return refused;
    }
    if (!getPathAttribute(element, "source", action->m_source)) {
        return refused;
    }
    std::wstring destFormatText;
    if (!getStringAttribute(element, "destFormat", destFormatText)) {
        TV_LOG(LOG_ERROR, L"No destFormat attribute in SplitArchive Action");
        return refused;
    }
    // Held once in a shared pointer, so every ArchiveInfo points at this same string.
    const boost::shared_ptr<const std::wstring> destFormat(new std::wstring(std::move(destFormatText)));

    // <dest> children are kept in document order, and execute() builds them in that order.
    for (const TiXmlElement* dest = element->FirstChildElement("dest"); dest != nullptr;
         dest = dest->NextSiblingElement("dest")) {
        ArchiveInfo archive;
        if (dest->Attribute("path") == nullptr) {
            TV_LOG(LOG_ERROR, L"Dest archive without path in SplitArchive action");
            return refused;
        }
        if (!getPathAttribute(dest, "path", archive.path)) {
            return refused;
        }
        if (!getHexLongAttribute(dest, "crc", archive.crc)) {
            TV_LOG(LOG_ERROR, L"Dest archive %s without crc in SplitArchive Action", archive.path.c_str());
            return refused;
        }
        archive.format = destFormat;
        if (!readProperties(dest, archive.properties)) {
            return refused;
        }
        for (const TiXmlElement* file = dest->FirstChildElement("f"); file != nullptr;
             file = file->NextSiblingElement("f")) {
            if (file->GetText() == nullptr) {
                TV_LOG(LOG_ERROR, L"Dest archive %s : file without name in SplitArchive action", archive.path.c_str());
                return refused;
            }
            // Names are converted from UTF-8 and kept as written, duplicates included.
            archive.files.push_back(StringHelper::fromUtf8Str(file->GetText()));
        }
        TV_LOG(LOG_DEBUG, L" >>> Files in this archivbe : %i", static_cast<int>(archive.files.size()));
        action->m_archives.push_back(std::move(archive));
    }

    // Weighed by the bytes to copy: the source's size, else what is already in place.
    const FilesystemUtility::Path source = FilesystemUtility::toPath(action->m_source);
    uint64_t complexity = 0;
    if (FilesystemUtility::fileExists(source)) {
        complexity = sizeOf(source);
    } else {
        for (const ArchiveInfo& archive : action->m_archives) {
            complexity += sizeOf(FilesystemUtility::toPath(archive.path));
        }
    }
    action->setComplexity(static_cast<double>(complexity));
    return action;
}

ManifestSplitArchiveAction::ManifestSplitArchiveAction() : ManifestArchiveAction(KIND), m_sourceCrc(0) {}

ManifestSplitArchiveAction::~ManifestSplitArchiveAction()
{
    TV_LOG(LOG_DEBUG, L"Destructeur d'une action de split");
}

std::wstring ManifestSplitArchiveAction::toString() const
{
    return L"SplitArchive ";
}

// Each interruption_point() lets another thread cancel the step between stages, by throwing
// boost::thread_interrupted.
int ManifestSplitArchiveAction::execute(const ManifestActionContext& context)
{
    startProgress(context.listener);
    const Path source = installedPath(context.installDirectory, m_source);
    boost::this_thread::interruption_point();

    // With no source, either the split is already done and the step succeeds with 0, or the
    // installation is damaged and a missing file is reported.
    if (!FilesystemUtility::fileExists(source)) {
        if (checkArchivesPresence(context)) {
            return 0;
        }
        TV_LOG(LOG_ERROR,
               L"Unable to split file %s because it doesnt exists.Morevoer, at least one dest file doesn't exist, so "
               L"patch is not already installed.",
               m_source.c_str());
        throw ManifestActionMissingFileException(MISSING_FILE, m_source);
    }

    // A reader that failed to open yields no entry: the first entry to copy fails below.
    Q3VOldReader reader;
    reader.open(wide(source));

    // progress counts copied bytes against the complexity. copyBase and crcBase carry the progress
    // earned by earlier destinations into the next buildArchive() call.
    CopyProgress progress(getComplexity());
    double copyBase = 0.0;
    double crcBase = 0.0;
    for (const ArchiveInfo& archive : m_archives) {
        buildArchive(context, archive, reader, progress, copyBase, crcBase);
    }
    reader.close();
    return 0;
}

// Copies the entries of one destination, in the listed order and block by block, into the
// temporary writer. Then it checks the result and only after that moves it over the destination.
// An unknown entry, a refused entry, a short read or a failed write throws before the destination
// is touched.
void ManifestSplitArchiveAction::buildArchive(const ManifestActionContext& context, const ArchiveInfo& archive,
                                              Q3VOldReader& reader, CopyProgress& progress, double& copyBase,
                                              double& crcBase)
{
    boost::this_thread::interruption_point();
    TV_LOG(LOG_DEBUG, L"Writing new archive : %s", archive.path.c_str());
    const Path destination = installedPath(context.installDirectory, archive.path);

    boost::this_thread::interruption_point();
    const Path temporary = join(context.patchDirectory, TEMP_FILE_NAME);
    // A writer that failed to open refuses the first entry.
    Q3VWriter writer;
    writer.open(wide(temporary), true);

    std::vector<char> block(BLOCK_SIZE);
    char* const buffer = block.data();
    // One pass over the source's index for all the entries of this archive.
    reader.findEntries(archive.files);
    for (const std::wstring& name : archive.files) {
        const ArchiveEntry entry = reader.getEntryByName(name);
        if (!entry.isValid()) {
            TV_LOG(LOG_ERROR, L"Unknown file in input archive : %s", name.c_str());
            throw ManifestActionMissingFileException(MISSING_FILE, name);
        }
        if (!writer.addEntry(entry)) {
            TV_LOG(LOG_ERROR, L"Unable to add entry %s to the dest archive", entry.getName().c_str());
            throw ManifestActionMissingFileException(MISSING_FILE, name);
        }
        // Each pass copies at most BLOCK_SIZE bytes. For example, an entry of two and a half
        // blocks reads a full block, a full block and then half a block. An empty entry is added
        // but copies no data.
        int32_t left = entry.getSize();
        while (left > 0) {
            const int wanted = left < static_cast<int32_t>(BLOCK_SIZE) ? left : static_cast<int>(BLOCK_SIZE);
            const int count = reader.read(buffer, 0, wanted);
            // Zero or a negative count means the source ended before the entry did.
            if (count <= 0) {
                TV_LOG(LOG_ERROR,
                       L"EOF found while trying to read data in %s. Bytes read so far : %ui. Total bytes to be read : "
                       L"%li",
                       name.c_str(), static_cast<unsigned>(entry.getSize() - left), static_cast<long>(entry.getSize()));
                throw ManifestActionMissingFileException(MISSING_FILE, name);
            }
            if (!writer.appendEntryData(buffer, static_cast<uint32_t>(count))) {
                TV_LOG(LOG_ERROR, L"Error while trying to write data to %s", name.c_str());
                throw ManifestActionMissingFileException(MISSING_FILE, name);
            }
            left -= count;
            // Copied bytes count for 0.8 of their weight, plus crcBase. For example, take a
            // complexity of 1000 and a first archive of 400 bytes: copying it reports 320, and
            // after its check crcBase is 80. Copying 100 bytes of the next archive then reports
            // 0.8*500+80 = 480.
            if (m_listener != nullptr && progress.add(static_cast<uint64_t>(count))) {
                reportProgress(static_cast<double>(progress.copied()) * 0.8 + crcBase);
            }
            boost::this_thread::interruption_point();
        }
        // A failed close is only logged; the CRC check below still decides the outcome.
        if (!writer.closeEntry()) {
            TV_LOG(LOG_ERROR, L"Unable to close entry %s", entry.getName().c_str());
        }
        // Counts every byte copied so far across all destinations, not just this archive.
        copyBase = static_cast<double>(progress.copied()) * 0.8;
    }
    addProperties(writer, archive.properties);
    // The archive is checked by the CRC-32 of the bytes written to it, every write checked: the
    // file itself, without reading it back.
    const bool written = writer.close();

    // The check starts from the copy share plus the check share of earlier destinations.
    m_progressBase = crcBase + copyBase;
    m_progressRatio = shareOfComplexity(static_cast<double>(sizeOf(temporary)), 0.2);
    // The destination is replaced only after this check passes, so on failure whatever was there
    // stays untouched.
    if (!written || writer.getCRC32() != archive.crc) {
        TV_LOG(LOG_WARN, L">> file %s check CRC wrong - archive was wrong ? %lx expected", archive.path.c_str(),
               archive.crc);
        throw ManifestActionBadCRCException(L"Installation corrupted : invalid CRC32", archive.path, 0, 0);
    }
    reportProgress(m_progressBase + getComplexity() * m_progressRatio);
    // This is the 0.2 check share of every byte copied so far; for example, a copyBase of 320
    // gives 80.
    crcBase = copyBase / 0.8 * 0.2;
    putInPlace(temporary, destination);
}

// Works in two passes. First every destination must exist, so a missing one fails before any CRC
// is read, and their sizes add up to the new complexity. Then each is checked, with its progress
// starting at i/count of that complexity; three destinations start at 0, 1/3 and 2/3. An empty
// list succeeds at once.
bool ManifestSplitArchiveAction::checkArchivesPresence(const ManifestActionContext& context)
{
    if (m_archives.empty()) {
        return true;
    }
    const double count = static_cast<double>(m_archives.size());
    m_progressRatio = 1.0 / count;
    uint64_t total = 0;
    for (const ArchiveInfo& archive : m_archives) {
        const Path path = installedPath(context.installDirectory, archive.path);
        if (!FilesystemUtility::fileExists(path)) {
            TV_LOG(LOG_ERROR, L"File %s not present : '%s'", archive.path.c_str(), wide(path).c_str());
            return false;
        }
        total += sizeOf(path);
    }
    setComplexity(static_cast<double>(total));
    for (size_t i = 0; i < m_archives.size(); ++i) {
        m_progressBase = getComplexity() * static_cast<double>(i) / count;
        if (!checkCRC32(wide(installedPath(context.installDirectory, m_archives[i].path)), m_archives[i].crc, this)) {
            return false;
        }
    }
    return true;
}

} // namespace Tirovander
