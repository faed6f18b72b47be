#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "patch/actions/ManifestAction.h"
#include "system/CheckSumListener.h"

namespace Tirovander {

class Q3VWriter;

// What the actions that build Q3V archives share: their progress (copy counters and CRC-check
// reports in units of the action's complexity), the archive properties and putting a checked
// archive in place of the installed one.
class ManifestArchiveAction : public ManifestAction, public CheckSumListener
{
public:
    typedef std::vector<std::pair<std::wstring, std::wstring>> Properties;

    void onCheckSumProgress(std::uint64_t done, std::uint64_t total) override;

protected:
    // Bytes copied, and whether a progress report is due: at most one per step.
    class CopyProgress
    {
    public:
        explicit CopyProgress(double amount);
        bool add(uint64_t count);
        uint64_t copied() const { return m_copied; }

    private:
        uint64_t m_step;
        uint64_t m_sinceReport;
        uint64_t m_copied;
    };

    // Bytes copied per read and write: large enough that the system calls cost little beside the
    // copy itself, small enough to stay in the processor's cache.
    static const uint32_t BLOCK_SIZE = 256 * 1024;

    explicit ManifestArchiveAction(int kind);

    // The "property" children (name and value required); false after logging a missing one.
    static bool readProperties(const TiXmlElement* parent, Properties& properties);
    // Empty names and values are skipped; "q3vLink" is written as "link".
    static void addProperties(Q3VWriter& writer, const Properties& properties);

    // The file's size, 0 when it cannot be known.
    static uint64_t sizeOf(const Path& path);

    // amount / complexity * weight, or 0 when the complexity is 0.
    double shareOfComplexity(double amount, double weight) const;
    // Keeps the context's listener for the run that starts.
    void startProgress(ManifestActionListener* listener);
    // Tells the listener, when there is one, how much of the complexity is done; never less than
    // before in the same run, never more than the complexity.
    void reportProgress(double done);

    // Puts the checked temporary archive in place of the destination in one rename; throws the
    // locked-file exception naming the destination when it cannot.
    static void putInPlace(const Path& temporary, const Path& destination);

    ManifestActionListener* m_listener;
    double m_progressRatio;
    double m_progressBase;

private:
    double m_reported;
};

} // namespace Tirovander
