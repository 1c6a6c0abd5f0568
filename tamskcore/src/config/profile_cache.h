#pragma once

#include "common/json.h"
#include "config/config_builder.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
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

    // The configuration built from the file as it is now (buildCoreConfig). A faultless build of the same bytes
    // with the same home is kept with the document and taken again, as loading a profile builds it twice within
    // moments (validateConfig, setupConfig); a build without the data plane's checks does not stand in for one
    // with them. A profile with providers is built every time: their paths are resolved on the file system.
    // Throws like document().
    BuildResult build(const std::filesystem::path &path, const BuildOptions &options);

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
        std::shared_ptr<const CoreConfig> built; // the last faultless build
        std::optional<std::filesystem::path> builtHome;
        bool builtWithCarriedCheck = false;
    };

    // The file's entry as it is now, parsed if it has none; the index of the entry (while `lock` is held).
    std::size_t entryOf(const std::filesystem::path &path, std::unique_lock<std::mutex> &lock);

    Clock::duration keepFor_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::vector<Entry> entries_; // the most recently used last
};

} // namespace tamsk::config
