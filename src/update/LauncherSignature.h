#pragma once

#include <string>
#include <boost/filesystem/path.hpp>

namespace Tirovander {

// Checks a detached Ed25519 signature (the 64 raw bytes) of a downloaded launcher against one
// trusted public key, given as the 64 hexadecimal digits of its raw 32 bytes.
class LauncherSignature
{
public:
    explicit LauncherSignature(const std::string& publicKeyHex);

    // false with a reason for a bad key, an unreadable file or a signature that does not match.
    bool verifyFile(const boost::filesystem::path& file, const std::string& signature, std::wstring& reason) const;
    bool verify(const std::string& data, const std::string& signature, std::wstring& reason) const;

    // 64 hexadecimal digits (either case) into 32 bytes; false for anything else.
    static bool parsePublicKey(const std::string& hex, std::string& raw);

private:
    std::string m_publicKeyHex;
};

} // namespace Tirovander
