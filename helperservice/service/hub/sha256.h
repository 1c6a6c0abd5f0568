#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace helper::hub {

// SHA-256 (FIPS 180-4) fed in pieces: OpenSSL on Linux, BCrypt on Windows.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void update(const void *data, std::size_t size);
    std::array<std::uint8_t, 32> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string toLowerHex(const std::array<std::uint8_t, 32> &digest);

} // namespace helper::hub
