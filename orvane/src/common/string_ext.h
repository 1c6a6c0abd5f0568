#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace StringExtension {

// MD5 of the text's UTF-8 bytes as 32 lowercase hexadecimal digits.
QString toMd5(const QString &text);

// True for texts starting with "http://", "https://" or "ftp://" (case-sensitive).
bool isUrl(const QString &text);

} // namespace StringExtension

namespace StringNullExt {

// The text trimmed when it is not blank; else the first candidate that is neither none nor blank, trimmed;
// else the empty text.
QString takeFirstValid(const std::optional<QString> &text, const std::vector<std::optional<QString>> &others = {});

} // namespace StringNullExt
