#pragma once

#include "common/json.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tamsk::config {

// Parsed configuration files, by the file's identity and the digest of its bytes. Loading a profile reads
// it up to three times within moments (getConfig, validateConfig, setupConfig): it is parsed once and the
// document kept until it has gone unused for a while, as parsing costs far more than reading and hashing.
// Safe from any thread.
class ProfileCache
{
public:
    using Clock = std::chrono::steady_clock;

    explicit ProfileCache(Clock::duration keepFor, std::size_t capacity = 2);

    // The parsed document of the file as it is now. Throws fs::FileError or YamlError with a readable text.
    std::shared_ptr<const Json> document(const std::filesystem::path &path);

    // Forgets the documents unused for the keeping time; whether one was forgotten.
    bool dropUnused();
    Clock::duration keepFor() const
    {
        return keepFor_;
    }

private:
    struct Entry
    {
        std::string identity;
        std::string digest;
        std::shared_ptr<const Json> document;
        Clock::time_point lastUse;
    };

    Clock::duration keepFor_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::vector<Entry> entries_; // the most recently used last
};

} // namespace tamsk::config
