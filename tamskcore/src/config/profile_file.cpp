#include "config/profile_file.h"

#include "common/file_access.h"
#include "config/fields.h"
#include "config/yaml_json.h"

#include <stdexcept>

namespace tamsk::config {

Json loadConfigDocument(const std::filesystem::path &path)
{
    const auto text = fs::readRegularFile(path, maxConfigFileBytes);
    return yamlToJson(text);
}

Json documentForApplication(Json document)
{
    if (document.is_null())
        return Json::object();
    if (!document.is_object())
        throw std::invalid_argument("the configuration must be a mapping of keys, got " + shown(document));
    if (!document.contains("rules"))
        return document;
    Json renamed = Json::object();
    for (auto it = document.begin(); it != document.end(); ++it)
        renamed[it.key() == "rules" ? std::string("rule") : it.key()] = std::move(it.value());
    return renamed;
}

std::string validateConfigFile(const std::filesystem::path &path, const BuildOptions &options)
{
    try {
        const auto result = buildCoreConfig(loadConfigDocument(path), options);
        return result.faultText();
    } catch (const std::exception &e) {
        return e.what();
    }
}

} // namespace tamsk::config
