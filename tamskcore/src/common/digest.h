#pragma once

#include <string>
#include <string_view>

namespace tamsk {

// The MD5 digest of the bytes as 32 lower-case hex digits: the file name the dialect gives a downloaded
// provider, not a security measure.
std::string md5Hex(std::string_view bytes);

// The SHA-256 digest of the bytes as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

// Whether two secrets are equal, in a time that tells nothing about where they differ or how long they are:
// their SHA-256 digests are compared in constant time.
bool sameSecret(std::string_view offered, std::string_view expected);

} // namespace tamsk
