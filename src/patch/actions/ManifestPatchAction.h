#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "patch/actions/ManifestAction.h"
#include "system/CheckSumListener.h"

namespace Tirovander {

// "patch" / "diff": turns an installed file into its next version with a VCDIFF delta,
// checking the CRC-32 before and after.
class ManifestPatchAction : public ManifestAction, public CheckSumListener
{
public:
    static constexpr int KIND = 1;
    static const wchar_t* const TEMPORARY_FILE;

    static boost::shared_ptr<ManifestAction> create(const TiXmlElement* element);

    ManifestPatchAction();
    ~ManifestPatchAction() override;

    std::wstring toString() const override;
    int execute(const ManifestActionContext& context) override;
    void onCheckSumProgress(std::uint64_t done, std::uint64_t total) override;

    // Decoding progress; false when the thread was asked to stop.
    bool onXdeltaCallback(std::uint64_t bytesWritten);

private:
    void report(double done);

    std::wstring m_nameFrom;
    std::wstring m_nameTo;
    unsigned long m_crc;
    std::uint64_t m_sourceSize;
    ManifestActionListener* m_listener;
    double m_crcScale;
    double m_crcOffset;
};

// Hands the decoder's progress to the patch action the user pointer designates; a nonzero
// result stops the decoding.
int xdeltaPatchCallback(std::uint64_t bytesWritten, void* user);

} // namespace Tirovander
