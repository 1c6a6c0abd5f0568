#pragma once

// JSON documents of the application: nlohmann::ordered_json keeps the key order in which a document was read or
// written and carries 64-bit integers exactly. QJsonObject is not used for stored or wire documents because it
// sorts keys and stores numbers as doubles.

#include <QString>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// QString <-> JSON text (UTF-8), so that `Json j = text;` and `j.get<QString>()` work.
NLOHMANN_JSON_NAMESPACE_BEGIN
template <>
struct adl_serializer<QString>
{
    template <typename BasicJson>
    static void to_json(BasicJson &json, const QString &text)
    {
        json = text.toStdString();
    }

    template <typename BasicJson>
    static void from_json(const BasicJson &json, QString &text)
    {
        const auto &utf8 = json.template get_ref<const typename BasicJson::string_t &>();
        text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    }
};
NLOHMANN_JSON_NAMESPACE_END
