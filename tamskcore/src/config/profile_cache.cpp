#include "config/profile_cache.h"

#include "common/digest.h"
#include "common/file_access.h"
#include "config/profile_file.h"
#include "config/yaml_json.h"

#include <sys/stat.h>

#include <algorithm>

namespace tamsk::config {
namespace {

// The file: its device and inode, or its path where there are none.
std::string identityOf(const std::filesystem::path &path)
{
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0)
        return path.string();
    return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino);
}

} // namespace

ProfileCache::ProfileCache(Clock::duration keepFor, std::size_t capacity) : keepFor_(keepFor), capacity_(capacity) {}

std::shared_ptr<const Json> ProfileCache::document(const std::filesystem::path &path)
{
    const auto text = fs::readRegularFile(path, maxConfigFileBytes);
    auto identity = identityOf(path);
    auto digest = sha256Hex(text);
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(entries_.begin(), entries_.end(),
                                        [&](const Entry &e) { return e.identity == identity && e.digest == digest; });
        if (found != entries_.end()) {
            auto entry = std::move(*found);
            entries_.erase(found);
            entry.lastUse = Clock::now();
            entries_.push_back(std::move(entry));
            return entries_.back().document;
        }
    }
    auto document = std::make_shared<const Json>(yamlToJson(text));
    std::lock_guard lock(mutex_);
    // A changed file replaces its older parse.
    std::erase_if(entries_, [&](const Entry &e) { return e.identity == identity; });
    if (entries_.size() >= capacity_)
        entries_.erase(entries_.begin());
    entries_.push_back({std::move(identity), std::move(digest), document, Clock::now()});
    return document;
}

bool ProfileCache::dropUnused()
{
    std::lock_guard lock(mutex_);
    const auto before = entries_.size();
    const auto now = Clock::now();
    std::erase_if(entries_, [&](const Entry &e) { return now - e.lastUse >= keepFor_; });
    return entries_.size() != before;
}

} // namespace tamsk::config
