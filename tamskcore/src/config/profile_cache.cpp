/*
 * Caches parsed configuration files, and each file's last faultless build, in a vector ordered by
 * last use and keyed by file identity plus the digest of the bytes. entryOf reads, hashes and
 * parses outside the mutex and locks only to search or change entries_, so document and build pass
 * it a deferred lock and get it back held. An index or reference into entries_ holds only while
 * that lock is held, as other calls reorder and erase entries.
 */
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
    // When stat fails the path stands for the file, so two paths to one file count as two files.
    if (::stat(path.c_str(), &status) != 0)
        return path.string();
    return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino);
}

} // namespace

ProfileCache::ProfileCache(Clock::duration keepFor, std::size_t capacity) : keepFor_(keepFor), capacity_(capacity) {}

std::size_t ProfileCache::entryOf(const std::filesystem::path &path, std::unique_lock<std::mutex> &lock)
{
    const auto text = fs::readRegularFile(path, maxConfigFileBytes);
    auto identity = identityOf(path);
    auto digest = sha256Hex(text);
    lock.lock();
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry &e) { return e.identity == identity && e.digest == digest; });
    if (found != entries_.end()) {
        auto entry = std::move(*found);
        entries_.erase(found);
        entry.lastUse = Clock::now();
        entries_.push_back(std::move(entry));
        return entries_.size() - 1;
    }
    // Parsing runs unlocked, so two calls for one file may both parse; the later insert replaces
    // the earlier entry by identity.
    lock.unlock();
    auto document = std::make_shared<const Json>(yamlToJson(text));
    lock.lock();
    // A changed file replaces its older parse.
    std::erase_if(entries_, [&](const Entry &e) { return e.identity == identity; });
    // The front is the least recently used: with capacity 2, a third file evicts the oldest.
    if (entries_.size() >= capacity_)
        entries_.erase(entries_.begin());
    entries_.push_back({std::move(identity), std::move(digest), std::move(document), Clock::now()});
    return entries_.size() - 1;
}

std::shared_ptr<const Json> ProfileCache::document(const std::filesystem::path &path)
{
    std::unique_lock lock(mutex_, std::defer_lock);
    return entries_[entryOf(path, lock)].document;
}

BuildResult ProfileCache::build(const std::filesystem::path &path, const BuildOptions &options)
{
    std::unique_lock lock(mutex_, std::defer_lock);
    const auto &entry = entries_[entryOf(path, lock)];
    // A build is reused only for the same home, and one made without whyNotCarried never serves a
    // call asking for that check.
    if (entry.built && entry.builtHome == options.home && (entry.builtWithCarriedCheck || !options.whyNotCarried))
        return {entry.built, {}};
    auto document = entry.document;
    lock.unlock();
    auto result = buildCoreConfig(*document, options);
    if (!result.config || !result.config->proxyProviders.empty() || !result.config->ruleProviders.empty())
        return result;
    lock.lock();
    // Kept only while the entry still holds the document it was built from.
    const auto same =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.document == document; });
    if (same != entries_.end()) {
        same->built = result.config;
        same->builtHome = options.home;
        same->builtWithCarriedCheck = static_cast<bool>(options.whyNotCarried);
    }
    return result;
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
