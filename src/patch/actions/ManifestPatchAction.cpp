/*
 * Applies a VCDIFF delta from the patch directory to an installed file. execute checks the
 * target's CRC-32 to skip work already done, decodes into a temporary file of the patch directory,
 * checks that file's CRC-32 and size, and then puts it over the target. Progress is split into
 * three bands of the complexity c: the first CRC pass (0 to 0.3c), decoding (0.3c to 0.7c) and the
 * last CRC pass (0.7c to c). m_crcScale and m_crcOffset place CRC progress in its band, and
 * xdeltaPatchCallback routes decoder progress back through onXdeltaCallback. Interruption points
 * between steps let a stop request end the work.
 */
#include "patch/actions/ManifestPatchAction.h"

#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <tinyxml.h>

#include "core/Log.h"
#include "patch/ManifestActionBadCRCException.h"
#include "patch/ManifestActionFileLockedException.h"
#include "patch/ManifestActionManifestCorruptedException.h"
#include "patch/ManifestActionMissingFileException.h"
#include "patch/ManifestActionRuntimeException.h"
#include "patch/XdeltaApi.h"
#include "system/CheckSumToolkit.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"

namespace fs = boost::filesystem;

namespace Tirovander {

// Every patch action uses this one name in the patch directory, so a leftover from an earlier run
// is removed before decoding.
const wchar_t* const ManifestPatchAction::TEMPORARY_FILE = L"tempFileDiff.patch";

// Returns 0 to continue and 1 to stop. A false from onXdeltaCallback, as after a stop request,
// becomes 1. A null user pointer lets decoding run on.
int xdeltaPatchCallback(std::uint64_t bytesWritten, void* user)
{
    if (user == nullptr) {
        return 0;
    }
    try {
        return static_cast<ManifestPatchAction*>(user)->onXdeltaCallback(bytesWritten) ? 0 : 1;
    } catch (...) {
        // Nothing may cross the decoder; a failing listener stops the decoding.
        return 1;
    }
}

boost::shared_ptr<ManifestAction> ManifestPatchAction::create(const TiXmlElement* element)
{
    boost::shared_ptr<ManifestPatchAction> action(new ManifestPatchAction());
    if (!getCheckedFileAttributes(element, L"Patch", L"patch", action->m_nameFrom, action->m_nameTo, action->m_crc)) {
        return boost::shared_ptr<ManifestAction>();
    }

    boost::system::error_code ec;
    // Complexity is the size of the file named by the to attribute, taken as that path stands when
    // the manifest is read. When the size can't be read, it falls back to 1.
    const boost::uintmax_t size = fs::file_size(FilesystemUtility::toPath(action->m_nameTo), ec);
    action->setComplexity(ec ? 1.0 : static_cast<double>(size));
    return action;
}

// m_crcScale starts at 0.3, so the first CRC pass fills the band from 0 to 0.3c.
ManifestPatchAction::ManifestPatchAction()
    : ManifestAction(KIND), m_crc(0), m_sourceSize(0), m_listener(nullptr), m_crcScale(0.3), m_crcOffset(0.0)
{
}

ManifestPatchAction::~ManifestPatchAction() {}

std::wstring ManifestPatchAction::toString() const
{
    return L"Patch " + m_nameTo + L" with " + m_nameFrom;
}

void ManifestPatchAction::report(double done)
{
    if (m_listener != nullptr) {
        m_listener->OnActionProgression(done, getComplexity());
    }
}

// Maps checksum progress into the current band as done/total × m_crcScale × c + m_crcOffset. For
// example, 50 of 100 with scale 0.3, c 1000 and offset 700 reports 850. A total of 0 reports
// nothing, which avoids dividing by zero.
void ManifestPatchAction::onCheckSumProgress(std::uint64_t done, std::uint64_t total)
{
    if (total == 0) {
        return;
    }
    const double c = getComplexity();
    report(static_cast<double>(done) / static_cast<double>(total) * m_crcScale * c + m_crcOffset);
}

bool ManifestPatchAction::onXdeltaCallback(std::uint64_t bytesWritten)
{
    // Without a known source size no ratio can be formed, so decoding continues without reports.
    if (m_sourceSize == 0) {
        return true;
    }
    if (boost::this_thread::interruption_requested()) {
        return false;
    }
    const double c = getComplexity();
    // Decoding fills 0.3c to 0.7c. For example, with 500 of 1000 bytes written and c 2000, this
    // reports (0.5 × 0.4 + 0.3) × 2000 = 1000.
    report((static_cast<double>(bytesWritten) / static_cast<double>(m_sourceSize) * 0.4 + 0.3) * c);
    return true;
}

int ManifestPatchAction::execute(const ManifestActionContext& context)
{
    m_listener = context.listener;
    // CRC progress is wired in only when a listener exists.
    CheckSumListener* crcListener = m_listener != nullptr ? this : nullptr;
    const double c = getComplexity();

    const Path delta = join(context.patchDirectory, m_nameFrom);
    const Path target = installedPath(context.installDirectory, m_nameTo);
    const Path temporary = FilesystemUtility::toPath(context.patchDirectory) / FilesystemUtility::toPath(TEMPORARY_FILE);

    if (!FilesystemUtility::fileExists(target)) {
        TV_LOG(LOG_ERROR, L">> file %s missing", wide(target).c_str());
        throw ManifestActionMissingFileException(L"Installation corrupted : a file is missing", wide(target));
    }

    boost::this_thread::interruption_point();
    m_crcScale = 0.3;
    m_crcOffset = 0.0;

    // Both checks must agree before the target counts as already patched, which makes a rerun
    // after a finished patch a no-op.
    const unsigned long priorCRC = CheckSumToolkit::getCRC32Long(wide(target), crcListener);
    if (priorCRC == m_crc && CheckSumToolkit::checkCRC32(wide(target), m_crc, nullptr)) {
        TV_LOG(LOG_WARN, L">> file %s already patched (the last time)", wide(target).c_str());
        return 0;
    }
    // Marks the end of the first band.
    if (m_listener != nullptr) {
        m_crcOffset = 0.3 * c;
        report(0.3 * c);
    }

    boost::this_thread::interruption_point();

    if (!FilesystemUtility::fileExists(delta)) {
        TV_LOG(LOG_ERROR, L">> patching file, diff %s is missing", wide(delta).c_str());
        throw ManifestActionManifestCorruptedException(L"Manifest is corrupted");
    }
    if (FilesystemUtility::fileExists(temporary) && !FilesystemUtility::forcedRemove(temporary)) {
        TV_LOG(LOG_ERROR, L">> impossible de supprimer le fichier temporaire.Trying, anyway.");
    }

    int result = 0;
    try {
        boost::system::error_code ec;
        // A size that can't be read is treated as 0, which makes the callback report nothing.
        m_sourceSize = fs::file_size(target, ec);
        if (ec) {
            m_sourceSize = 0;
        }
        const std::string sourcePath = target.string();
        const std::string deltaPath = delta.string();
        const std::string outputPath = temporary.string();
        // The callback is used only with a listener and a target above 1024 bytes. Otherwise
        // decoding runs with no progress and no way to stop it midway.
        if (m_listener != nullptr && m_sourceSize > 1024) {
            result = xd3_api_decode_with_callback(sourcePath, deltaPath, outputPath, &xdeltaPatchCallback, this);
        } else {
            result = xd3_api_decode(sourcePath, deltaPath, outputPath);
        }
    } catch (...) {
        TV_LOG(LOG_ERROR, L">> probleme durant l'application du diff sur %s", wide(target).c_str());
        throw ManifestActionRuntimeException(L"Error while applying xdelta patch");
    }
    // A stop request that ended the decoding is no failure of the patch: the target is untouched.
    if (boost::this_thread::interruption_requested()) {
        // The partial output is removed first; interruption_point then throws
        // boost::thread_interrupted, since a stop was requested.
        FilesystemUtility::forcedRemove(temporary);
        boost::this_thread::interruption_point();
    }
    // Any nonzero decoder result is a failure, and the target has not been touched yet.
    if (result != 0) {
        TV_LOG(LOG_ERROR, L">> probleme détecté l'application du diff sur %s (retour : %i)", wide(target).c_str(), result);
        throw ManifestActionRuntimeException(L"Error while applying xdelta patch");
    }

    boost::this_thread::interruption_point();
    if (m_listener != nullptr) {
        // The last band starts at 0.7c with scale 0.3, so the CRC pass over the output ends at c.
        m_crcOffset = 0.7 * c;
        report(0.7 * c);
        m_crcScale = 0.3;
    }

    // priorCRC goes into the exception so the CRC the target had can be told apart from the one
    // wanted.
    if (!checkCRC32(wide(temporary), m_crc, crcListener)) {
        TV_LOG(LOG_ERROR, L">> bad check CRC apres tentative d'application du patch sur %s - CRC d'origine %lx",
               wide(target).c_str(), priorCRC);
        throw ManifestActionBadCRCException(L"Installation corrupted : invalid CRC32", wide(target), m_crc, priorCRC);
    }
    boost::system::error_code ec;
    // An empty output, or one whose size can't be read, is refused even when its CRC-32 matched.
    if (fs::file_size(temporary, ec) == 0 || ec) {
        TV_LOG(LOG_ERROR, L">> previous file %s is not the attempt one - CRC source %lx", wide(target).c_str(), priorCRC);
        throw ManifestActionBadCRCException(L"Installation corrupted : invalid CRC32", wide(target), m_crc, priorCRC);
    }

    boost::this_thread::interruption_point();

    // The target is replaced in one rename by the checked file and keeps its permission bits.
    if (!FilesystemUtility::replaceFile(temporary, target, true)) {
        TV_LOG(LOG_ERROR, L">> impossible de renommer le fichier %s -> %s", wide(temporary).c_str(), wide(target).c_str());
        TV_LOG(LOG_ERROR, L">> impossible d'accéder au fichier %ls, il est protégé ou lu par un autre process",
               wide(target).c_str());
        throw ManifestActionFileLockedException(L"File is locked", wide(target));
    }

    boost::this_thread::interruption_point();
    // After a successful replace, any temporary still present is removed without checking the
    // result.
    if (FilesystemUtility::fileExists(temporary)) {
        FilesystemUtility::forcedRemove(temporary);
    }
    boost::this_thread::interruption_point();
    return 0;
}

} // namespace Tirovander
