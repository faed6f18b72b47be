/*
 * Checks Ed25519 signatures with OpenSSL's EVP interface. verifyFile reads the whole file into
 * memory and passes it to verify. verify decodes the stored hexadecimal key on each call, checks
 * the signature length, builds a raw public key and runs a one-shot verification. Every failure
 * sets reason and returns false.
 */
#include "update/LauncherSignature.h"

#include <cstdio>
#include <memory>
#include <openssl/evp.h>

#include "system/StringHelper.h"

namespace Tirovander {

namespace {

const std::size_t ED25519_KEY_SIZE = 32;
const std::size_t ED25519_SIGNATURE_SIZE = 64;

// These deleters let unique_ptr free the OpenSSL objects on every early return in verify.
struct PkeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

LauncherSignature::LauncherSignature(const std::string& publicKeyHex) : m_publicKeyHex(publicKeyHex)
{
}

bool LauncherSignature::parsePublicKey(const std::string& hex, std::string& raw)
{
    // Checking the exact even length first also keeps hex[i + 1] in range inside the loop.
    if (hex.size() != 2 * ED25519_KEY_SIZE) {
        return false;
    }
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = StringHelper::hexDigitValue(hex[i]);
        int low = StringHelper::hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // Each pair of digits gives one byte; for example "a7" gives 10*16+7=167.
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    // raw changes only on success, so a refused key leaves the caller's string as it was.
    raw.swap(bytes);
    return true;
}

bool LauncherSignature::verifyFile(const boost::filesystem::path& file, const std::string& signature,
                                   std::wstring& reason) const
{
    // Close-on-exec: a child started meanwhile must not inherit the launcher file.
    FILE* stream = std::fopen(file.string().c_str(), "rbe");
    if (stream == nullptr) {
        reason = L"file can't be opened";
        return false;
    }
    std::string data;
    char block[65536];
    std::size_t count;
    while ((count = std::fread(block, 1, sizeof(block), stream)) > 0) {
        data.append(block, count);
    }
    // fread returns 0 both at the end of the file and on error, and ferror tells the two apart.
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) {
        reason = L"file can't be read";
        return false;
    }
    return verify(data, signature, reason);
}

bool LauncherSignature::verify(const std::string& data, const std::string& signature, std::wstring& reason) const
{
    std::string rawKey;
    // The key is decoded on every call, so a bad key is reported only when a verification is
    // tried.
    if (!parsePublicKey(m_publicKeyHex, rawKey)) {
        reason = L"the trusted public key is not 64 hexadecimal digits";
        return false;
    }
    if (signature.size() != ED25519_SIGNATURE_SIZE) {
        reason = L"the signature is not 64 bytes long";
        return false;
    }
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(rawKey.data()), rawKey.size()));
    if (!key) {
        reason = L"the trusted public key is not usable";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context(EVP_MD_CTX_new());
    // Ed25519 needs the null digest type with this init and the one-shot EVP_DigestVerify; the
    // data cannot be streamed in parts.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        reason = L"the verification can't be set up";
        return false;
    }
    int verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                    signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                                    data.size());
    // EVP_DigestVerify returns 1 on a match, 0 on a mismatch and a negative value on an internal
    // error; every result other than 1 is reported as a mismatch.
    if (verified != 1) {
        reason = L"the signature does not match";
        return false;
    }
    return true;
}

} // namespace Tirovander
