/*
 * Shared machinery of the archive-building actions. CopyProgress paces reports during a copy, and
 * startProgress and reportProgress turn done amounts into listener calls that never go backwards.
 * onCheckSumProgress maps a CRC pass into the slice of the complexity described by m_progressBase
 * and m_progressRatio, so subclasses set those two before checking. Properties read from the
 * manifest are later written to a Q3VWriter.
 */
#include "patch/actions/ManifestArchiveAction.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/filesystem/operations.hpp>
#include <tinyxml.h>

#include "archive/q3v/Q3VWriter.h"
#include "core/Log.h"
#include "patch/ManifestActionFileLockedException.h"
#include "system/FilesystemUtility.h"

namespace Tirovander {

ManifestArchiveAction::CopyProgress::CopyProgress(double amount) : m_step(0), m_sinceReport(0), m_copied(0)
{
    if (amount > 0.0) {
        const double largest = static_cast<double>(std::numeric_limits<uint64_t>::max());
        // One step is a 400th of the amount; for example, 4,000,000 bytes give a step of 10,000.
        // Amounts under 400, or not positive, give step 0, so every add reports.
        m_step = amount >= largest ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(amount) / 400;
    }
    // Starting at a full step makes the first add report at once.
    m_sinceReport = m_step;
}

bool ManifestArchiveAction::CopyProgress::add(uint64_t count)
{
    m_copied += count;
    m_sinceReport += count;
    if (m_sinceReport < m_step) {
        return false;
    }
    // Only one step is removed, so a count worth several steps reports once and carries the rest
    // towards the next call.
    m_sinceReport -= m_step;
    return true;
}

ManifestArchiveAction::ManifestArchiveAction(int kind)
    : ManifestAction(kind), m_listener(nullptr), m_progressRatio(0.0), m_progressBase(0.0),
      m_reported(0.0)
{
}

bool ManifestArchiveAction::readProperties(const TiXmlElement* parent, Properties& properties)
{
    for (const TiXmlElement* property = parent->FirstChildElement("property"); property != nullptr;
         property = property->NextSiblingElement("property")) {
        std::wstring name;
        std::wstring value;
        if (!getStringAttribute(property, "name", name)) {
            TV_LOG(LOG_ERROR, L"Dest archive property without name in SplitArchive action");
            return false;
        }
        if (!getStringAttribute(property, "value", value)) {
            TV_LOG(LOG_ERROR, L"Dest archive property without value in SplitArchive action");
            return false;
        }
        // Appends without clearing; after a failure, the properties already read stay in the
        // vector.
        properties.push_back(std::make_pair(name, value));
    }
    return true;
}

void ManifestArchiveAction::addProperties(Q3VWriter& writer, const Properties& properties)
{
    for (const Properties::value_type& property : properties) {
        if (property.first.empty() || property.second.empty()) {
            continue;
        }
        writer.addProperty(property.first == L"q3vLink" ? std::wstring(L"link") : property.first, property.second);
    }
}

uint64_t ManifestArchiveAction::sizeOf(const Path& path)
{
    boost::system::error_code ec;
    const uint64_t size = boost::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

double ManifestArchiveAction::shareOfComplexity(double amount, double weight) const
{
    const double complexity = getComplexity();
    return complexity > 0.0 ? amount / complexity * weight : 0.0;
}

void ManifestArchiveAction::startProgress(ManifestActionListener* listener)
{
    m_listener = listener;
    // The reset makes the never-backwards rule hold within one run, not across runs.
    m_reported = 0.0;
}

void ManifestArchiveAction::reportProgress(double done)
{
    if (m_listener == nullptr || !std::isfinite(done)) {
        return;
    }
    // The weights come from sizes measured when the manifest was read (an existing archive's, for
    // one), and entries may be copied twice: the shares can overshoot or fall back.
    const double complexity = std::max(getComplexity(), 0.0);
    // Example: with complexity 10 and 6 reported before, done 4 keeps 6 and done 12 reports 10.
    m_reported = std::max(m_reported, std::min(std::max(done, 0.0), complexity));
    m_listener->OnActionProgression(m_reported, complexity);
}

void ManifestArchiveAction::onCheckSumProgress(std::uint64_t done, std::uint64_t total)
{
    if (total == 0 || m_listener == nullptr) {
        return;
    }
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    // Maps the CRC fraction into the slice that starts at m_progressBase and spans complexity
    // times m_progressRatio. For example, complexity 10, ratio 0.2, base 8 and half checked give
    // 9.
    reportProgress(getComplexity() * (fraction * m_progressRatio) + m_progressBase);
}

void ManifestArchiveAction::putInPlace(const Path& temporary, const Path& destination)
{
    if (!FilesystemUtility::replaceFile(temporary, destination, false)) {
        TV_LOG(LOG_ERROR, L"Impossible de recopier le fichier vers sa destination");
        throw ManifestActionFileLockedException(L"File is locked", wide(destination));
    }
}

} // namespace Tirovander
