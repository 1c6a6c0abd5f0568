#include "config/profile_file.h"

#include "config/fields.h"

#include <stdexcept>
#include <utility>

namespace tamsk::config {

std::string documentTextForApplication(const Json &document, std::size_t sourceBytes)
{
    if (document.is_null())
        return "{}";
    if (!document.is_object())
        throw std::invalid_argument("the configuration must be a mapping of keys, got " + shown(document));
    // Written member by member, so that a large document is not copied to rename one key. With both "rule"
    // and "rules", the first one's place gets the last one's value.
    const auto shownKey = [](const std::string &key) { return key == "rules" ? std::string("rule") : key; };
    const Json *rule = nullptr;
    for (auto it = document.begin(); it != document.end(); ++it)
        if (shownKey(it.key()) == "rule")
            rule = &it.value();
    std::string text;
    // Room for all of it, with a margin, rather than grown and copied along the way: space never written to is
    // never faulted in.
    text.reserve(sourceBytes + sourceBytes / 4);
    text += '{';
    bool ruleWritten = false;
    for (auto it = document.begin(); it != document.end(); ++it) {
        const auto key = shownKey(it.key());
        const bool isRule = key == "rule";
        if (isRule && std::exchange(ruleWritten, true))
            continue;
        if (text.size() > 1)
            text += ',';
        appendCompact(text, key);
        text += ':';
        appendCompact(text, isRule ? *rule : it.value());
    }
    text += '}';
    return text;
}

std::string validateConfigFile(ProfileCache &profiles, const std::filesystem::path &path, const BuildOptions &options)
{
    try {
        return profiles.build(path, options).faultText();
    } catch (const std::exception &e) {
        return e.what();
    }
}

} // namespace tamsk::config
