/*
 * Implements streaming SHA-256 with the Windows BCrypt interface. The constructor opens the
 * SHA-256 provider, asks how many bytes its hash object needs, allocates that buffer and creates
 * the hash inside it. update feeds data and finish writes the digest. Every failing call aborts
 * the process through requireSuccess.
 */
#include "sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>
#include <vector>

namespace helper::hub {

struct Sha256::State
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<UCHAR> hashObject;

    // The hash is destroyed before its provider is closed, and the hashObject buffer it lived in
    // is freed only after this body has run.
    ~State()
    {
        if (hash != nullptr)
            BCryptDestroyHash(hash);
        if (algorithm != nullptr)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

namespace {

void requireSuccess(NTSTATUS status)
{
    // The system's hash provider failing is an internal fault of the service.
    if (!BCRYPT_SUCCESS(status))
        std::abort();
}

} // namespace

Sha256::Sha256() : state_(std::make_unique<State>())
{
    requireSuccess(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    DWORD objectLength = 0;
    ULONG written = 0;
    requireSuccess(BCryptGetProperty(state_->algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                     sizeof objectLength, &written, 0));
    state_->hashObject.resize(objectLength);
    requireSuccess(
        BCryptCreateHash(state_->algorithm, &state_->hash, state_->hashObject.data(), objectLength, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::update(const void *data, std::size_t size)
{
    auto *bytes = static_cast<PUCHAR>(const_cast<void *>(data));
    while (size > 0) {
        // The length parameter is a 32-bit ULONG, so large inputs go in 1 GiB pieces: 2.5 GiB is
        // fed as 1, 1 and 0.5 GiB.
        const ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
        requireSuccess(BCryptHashData(state_->hash, bytes, piece, 0));
        bytes += piece;
        size -= piece;
    }
}

std::array<std::uint8_t, 32> Sha256::finish()
{
    std::array<std::uint8_t, 32> digest{};
    requireSuccess(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    return digest;
}

} // namespace helper::hub
