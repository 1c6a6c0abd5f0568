#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

// Texts of this many characters (UTF-16 units) or more are decoded on a worker thread, shorter ones in place.
inline constexpr qsizetype kBackgroundJsonDecodeLength = 51200;

// Decodes JSON text, keeping key order. A parse failure reaches the caller as nlohmann::json::parse_error.
QCoro::Task<nlohmann::ordered_json> commonToJSON(QString text);
QCoro::Task<nlohmann::ordered_json> commonToJSON(std::string utf8);
