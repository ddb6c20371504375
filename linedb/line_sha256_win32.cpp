// The console log's SHA-256 with Windows' CNG (bcrypt.dll): a hash object
// of the SHA-256 provider fed chunk by chunk, as a log arrives in chunks.
#include <windows.h>
// bcrypt.h needs windows.h first.
#include <bcrypt.h>

#include <algorithm>
#include <memory>

#include "linedb/line_sha256.h"

namespace kx::linedb {
namespace {

bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

struct ProviderClose {
    void operator()(BCRYPT_ALG_HANDLE provider) const {
        ::BCryptCloseAlgorithmProvider(provider, 0);
    }
};
struct HashDestroy {
    void operator()(BCRYPT_HASH_HANDLE hash) const { ::BCryptDestroyHash(hash); }
};
using Provider = std::unique_ptr<void, ProviderClose>;
using Hash = std::unique_ptr<void, HashDestroy>;

}  // namespace

std::optional<Sha256Digest> Sha256Of(const std::vector<std::string>& chunks) {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!Succeeded(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        return std::nullopt;
    }
    const Provider provider(opened);
    BCRYPT_HASH_HANDLE created = nullptr;
    // The hash object's memory is the provider's own (Windows 7 and later).
    if (!Succeeded(::BCryptCreateHash(provider.get(), &created, nullptr, 0, nullptr, 0, 0))) {
        return std::nullopt;
    }
    const Hash hash(created);
    for (const std::string& chunk : chunks) {
        // BCryptHashData takes a ULONG count: a chunk over 4 GiB goes in parts.
        for (std::size_t done = 0; done < chunk.size();) {
            const std::size_t part = std::min<std::size_t>(chunk.size() - done, 1U << 30);
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): the call only reads it
            auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(chunk.data() + done));
            if (!Succeeded(::BCryptHashData(hash.get(), bytes, static_cast<ULONG>(part), 0))) {
                return std::nullopt;
            }
            done += part;
        }
    }
    Sha256Digest digest{};
    if (!Succeeded(
            ::BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0))) {
        return std::nullopt;
    }
    return digest;
}

}  // namespace kx::linedb
