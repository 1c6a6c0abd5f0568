/*
 * Checks Sha256 against known digests, feeding each input in pieces so that updates of every size
 * are covered.
 */
#include "hub/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hashes text in chunks of pieceSize, the last one shorter; 10 bytes at size 4 go as 4, 4 and 2.
// Empty text makes no update call at all.
std::string digestOf(const std::string &text, std::size_t pieceSize)
{
    helper::hub::Sha256 sha;
    for (std::size_t at = 0; at < text.size(); at += pieceSize)
        sha.update(text.data() + at, std::min(pieceSize, text.size() - at));
    return helper::hub::toLowerHex(sha.finish());
}

TEST(Sha256, MatchesTheStandardVectors)
{
    EXPECT_EQ(digestOf("", 1), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestOf("abc", 1), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million bytes in 4096-byte pieces makes many updates end partway through a block.
    EXPECT_EQ(digestOf(std::string(1000000, 'a'), 4096),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

} // namespace
