#pragma once

#include <string>
#include <string_view>

namespace tamsk {

// The MD5 digest of the bytes as 32 lower-case hex digits: the file name the dialect gives a downloaded
// provider, not a security measure.
std::string md5Hex(std::string_view bytes);

// The SHA-256 digest of the bytes as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

} // namespace tamsk
