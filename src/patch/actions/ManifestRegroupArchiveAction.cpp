/*
 * Packs installed files into one Q3V archive and puts it in place. create reads the destination
 * archive, its expected CRC-32, format and properties, plus one f child per input file. execute
 * returns at once when the destination already has that CRC-32. Otherwise checkInputs verifies
 * every input's CRC-32, and addInput streams each input into a Q3VWriter that writes a temporary
 * file of the patch directory. The archive goes in place only if closing succeeded and the written
 * CRC-32 matches. Progress uses m_progressBase and m_progressRatio from the base class: input
 * checks report in the first 0.4 of the complexity, and copying reports from there on.
 */
#include "patch/actions/ManifestRegroupArchiveAction.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>
#include <tinyxml.h>

#include "archive/q3v/Q3VWriter.h"
#include "core/Log.h"
#include "patch/ManifestActionBadCRCException.h"
#include "patch/ManifestActionFileLockedException.h"
#include "patch/ManifestActionMissingFileException.h"
#include "system/FilesystemUtility.h"

namespace Tirovander {

// The temporary archive is built under this name in the patch directory, and a leftover one is
// removed before writing.
const std::wstring ManifestRegroupArchiveAction::TEMP_FILE_NAME = L"q3vRegroupTreatmentTmp.q3v";

namespace {

const wchar_t* const MISSING_FILE = L"Installation corrupted : a file is missing";
const wchar_t* const FILE_LOCKED = L"File is locked";
const wchar_t* const INVALID_CRC = L"Installation corrupted : invalid CRC32";

// Closes the input on the ways out that throw.
class InputFile
{
public:
    // O_CLOEXEC keeps the descriptor out of any program started while the copy runs. A failed open
    // leaves -1, which the destructor skips.
    explicit InputFile(const FilesystemUtility::Path& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~InputFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int fd() const { return m_fd; }
    // m_fd is set to -1 before closing so the destructor never closes the descriptor a second
    // time. Returns whether close succeeded.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

} // namespace

boost::shared_ptr<ManifestAction> ManifestRegroupArchiveAction::create(const TiXmlElement* element)
{
    boost::shared_ptr<ManifestRegroupArchiveAction> action(new ManifestRegroupArchiveAction());
    const boost::shared_ptr<ManifestAction> refused;
    if (!getHexLongAttribute(element, "destCrc", action->m_destCrc)) {
        TV_LOG(LOG_ERROR, L"No sourceCrc attribute in RegroupArchive Action");
        return refused;
    }
    if (!getStringAttribute(element, "destFormat", action->m_destFormat)) {
        TV_LOG(LOG_ERROR, L"No sourceFormat attribute in RegroupArchive Action");
        return refused;
    }
    // A missing destArchive is logged here; a value that getPathAttribute refuses returns without
    // a log line of its own.
    if (element->Attribute("destArchive") == nullptr) {
        TV_LOG(LOG_ERROR, L"No source attribute in RegroupArchive Action");
        return refused;
    }
    if (!getPathAttribute(element, "destArchive", action->m_destArchive)) {
        return refused;
    }
    TV_LOG(LOG_DEBUG, L" >>> Splitting archive %s (format %s)", action->m_destArchive.c_str(),
           action->m_destFormat.c_str());

    if (!readProperties(element, action->m_properties)) {
        return refused;
    }
    for (const Properties::value_type& property : action->m_properties) {
        TV_LOG(LOG_DEBUG, L" >>>   Property : %s=%s", property.first.c_str(), property.second.c_str());
    }

    // Every f child needs pathOnDisk, pathInArchive and a hex crc, and one incomplete child
    // refuses the whole action. Zero children still yield an action.
    for (const TiXmlElement* f = element->FirstChildElement("f"); f != nullptr; f = f->NextSiblingElement("f")) {
        SubFileInfo file;
        if (f->Attribute("pathOnDisk") == nullptr) {
            TV_LOG(LOG_ERROR, L"Dest archive property without name in SplitArchive action");
            return refused;
        }
        if (!getPathAttribute(f, "pathOnDisk", file.pathOnDisk)) {
            return refused;
        }
        if (!getStringAttribute(f, "pathInArchive", file.pathInArchive) || !getHexLongAttribute(f, "crc", file.crc)) {
            TV_LOG(LOG_ERROR, L"Dest archive property without value in SplitArchive action");
            return refused;
        }
        action->m_files.push_back(file);
    }

    // Weighed by the bytes to handle: the archive in place, else the inputs.
    const FilesystemUtility::Path destination = FilesystemUtility::toPath(action->m_destArchive);
    if (FilesystemUtility::fileExists(destination)) {
        action->setComplexity(static_cast<double>(sizeOf(destination)));
    } else {
        // Starts at 1 so the complexity stays above zero with no inputs or empty ones. For
        // example, inputs of 100 and 300 bytes give 401.
        double complexity = 1.0;
        for (const SubFileInfo& file : action->m_files) {
            complexity += static_cast<double>(sizeOf(FilesystemUtility::toPath(file.pathOnDisk)));
        }
        action->setComplexity(complexity);
    }
    return action;
}

ManifestRegroupArchiveAction::ManifestRegroupArchiveAction() : ManifestArchiveAction(KIND), m_destCrc(0) {}

ManifestRegroupArchiveAction::~ManifestRegroupArchiveAction() {}

std::wstring ManifestRegroupArchiveAction::toString() const
{
    return L"RegroupArchive ";
}

int ManifestRegroupArchiveAction::execute(const ManifestActionContext& context)
{
    startProgress(context.listener);
    const Path destination = installedPath(context.installDirectory, m_destArchive);
    boost::this_thread::interruption_point();

    // When the destination is present with the right CRC-32, nothing is rebuilt, and the CRC pass
    // fills the whole progress (base 0, ratio 1). A wrong CRC-32 falls through to rebuilding the
    // archive.
    if (FilesystemUtility::fileExists(destination)) {
        m_progressBase = 0.0;
        m_progressRatio = 1.0;
        if (checkCRC32(wide(destination), m_destCrc, this)) {
            TV_LOG(LOG_INFO, L">> file %s check CRC - archive already done", m_destArchive.c_str());
            return 0;
        }
    }

    boost::this_thread::interruption_point();
    // Every input is verified before the temporary is touched, so a bad input throws before
    // anything is written.
    checkInputs(context);
    TV_LOG(LOG_DEBUG, L"Writing new archive : %s", m_destArchive.c_str());

    const Path temporary = join(context.patchDirectory, TEMP_FILE_NAME);
    // A temporary that can't be removed stops the action.
    if (FilesystemUtility::fileExists(temporary) && !FilesystemUtility::forcedRemove(temporary)) {
        TV_LOG(LOG_ERROR, L"Impossible d'utiliser le fichier temporaire");
        throw ManifestActionFileLockedException(FILE_LOCKED, wide(temporary));
    }
    // A writer that failed to open refuses the first entry.
    Q3VWriter writer;
    writer.open(wide(temporary), true);
    CopyProgress progress(getComplexity() + 1.0);
    // Copy progress starts from 0.4 of the complexity, after the input checks.
    m_progressBase = getComplexity() * 0.4;
    for (const SubFileInfo& file : m_files) {
        addInput(context, file, writer, progress);
    }
    addProperties(writer, m_properties);
    // The archive is checked by the CRC-32 of the bytes written to it, every write checked: the
    // file itself, without reading it back.
    const bool written = writer.close();

    if (!written || writer.getCRC32() != m_destCrc) {
        TV_LOG(LOG_WARN, L">> file %s check CRC wrong - archive was wrong ?", m_destArchive.c_str());
        throw ManifestActionBadCRCException(INVALID_CRC, m_destArchive, 0, 0);
    }
    // Progress is set to the full complexity before the archive is put in place.
    reportProgress(getComplexity());
    putInPlace(temporary, destination);
    return 0;
}

void ManifestRegroupArchiveAction::checkInputs(const ManifestActionContext& context)
{
    // Checksum progress is requested only when a listener exists.
    CheckSumListener* const crcListener = m_listener != nullptr ? this : nullptr;
    uint64_t sum = 0;
    for (const SubFileInfo& file : m_files) {
        const Path input = installedPath(context.installDirectory, file.pathOnDisk);
        if (!FilesystemUtility::fileExists(input)) {
            TV_LOG(LOG_ERROR, L"Fail to locate input file : %s", wide(input).c_str());
            throw ManifestActionMissingFileException(MISSING_FILE, wide(input));
        }
        const uint64_t size = sizeOf(input);
        // Before each input's check, base and ratio move so its CRC pass reports after the inputs
        // before it. For example, with inputs of 100 and 300 bytes, the second starts at base 100
        // × 0.4 = 40.
        m_progressRatio = shareOfComplexity(static_cast<double>(size), 0.4);
        m_progressBase = static_cast<double>(sum) * 0.4;
        if (!checkCRC32(wide(input), file.crc, crcListener)) {
            TV_LOG(LOG_ERROR, L">> file %s check CRC", wide(input).c_str());
            throw ManifestActionBadCRCException(INVALID_CRC, wide(input), 0, 0);
        }
        sum += size;
    }
}

void ManifestRegroupArchiveAction::addInput(const ManifestActionContext& context, const SubFileInfo& file,
                                            Q3VWriter& writer, CopyProgress& progress)
{
    const Path inputPath = installedPath(context.installDirectory, file.pathOnDisk);
    const std::wstring input = wide(inputPath);
    InputFile in(inputPath);
    if (in.fd() < 0) {
        TV_LOG(LOG_ERROR, L"Fail to open input file");
        throw ManifestActionMissingFileException(MISSING_FILE, input);
    }
    // Each entry is opened before its data. A refused entry, as from a writer that failed to open,
    // is reported as a missing file.
    if (!writer.addEntry(ArchiveEntry(file.pathInArchive, 0, true))) {
        TV_LOG(LOG_ERROR, L"Unable to add entry %s to the dest archive", file.pathInArchive.c_str());
        throw ManifestActionMissingFileException(MISSING_FILE, input);
    }
    // One buffer of BLOCK_SIZE bytes is allocated per input file and reused for every read.
    std::vector<char> block(BLOCK_SIZE);
    char* const buffer = block.data();
    for (;;) {
        const ssize_t count = ::read(in.fd(), buffer, BLOCK_SIZE);
        // A read cut short by a signal is retried; any other read error stops the action with
        // FILE_LOCKED.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            TV_LOG(LOG_ERROR, L"Error while reading data in %s", input.c_str());
            throw ManifestActionFileLockedException(FILE_LOCKED, input);
        }
        if (count == 0) {
            break;
        }
        if (!writer.appendEntryData(buffer, static_cast<uint32_t>(count))) {
            TV_LOG(LOG_ERROR, L"Error while trying to write data to %s", input.c_str());
            throw ManifestActionMissingFileException(MISSING_FILE, input);
        }
        // Progress is reported only when progress.add returns true, at copied × 0.4 past
        // m_progressBase.
        if (m_listener != nullptr && progress.add(static_cast<uint64_t>(count))) {
            reportProgress(static_cast<double>(progress.copied()) * 0.4 + m_progressBase);
        }
        // A stop request is honoured after each block, and the InputFile destructor then closes
        // the input.
        boost::this_thread::interruption_point();
    }
    // A failed closeEntry is only logged, and the copy goes on to the next step.
    if (!writer.closeEntry()) {
        TV_LOG(LOG_ERROR, L"Unable to close entry %s", file.pathInArchive.c_str());
    }
    // Closing is checked explicitly so a close error is reported rather than lost in the
    // destructor.
    if (!in.close()) {
        TV_LOG(LOG_ERROR, L"Fail to close file");
        throw ManifestActionFileLockedException(FILE_LOCKED, input);
    }
}

} // namespace Tirovander
