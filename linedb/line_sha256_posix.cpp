// The console log's SHA-256 with OpenSSL's libcrypto.
#include <openssl/evp.h>

#include <memory>

#include "linedb/line_sha256.h"

namespace kx::linedb {

std::optional<Sha256Digest> Sha256Of(const std::vector<std::string>& chunks) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    for (const std::string& chunk : chunks) {
        if (EVP_DigestUpdate(context.get(), chunk.data(), chunk.size()) != 1) return std::nullopt;
    }
    Sha256Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1 || size != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace kx::linedb
