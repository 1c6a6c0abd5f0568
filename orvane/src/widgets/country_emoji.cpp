/*
 * Guesses a country from a proxy server name and turns a two-letter code into a flag.
 * `proxyNameToCountryCode` first looks for Chinese or English country names anywhere in the name,
 * in table order, and returns the first hit. Only then does it look for a bare two-letter code set
 * off by spaces, a hyphen or parentheses. `countryCodeToEmoji` shifts the two letters into
 * regional indicator symbols, which platforms draw as a flag.
 */
#include "widgets/country_emoji.h"

#include <QStringList>

#include <array>
#include <utility>

namespace {

// Tested in this order: 印度尼西亚 before 印度, Japan before the United States.
const std::array<std::pair<const char *, const char *>, 71> kKeywords{{
    {"HK", "香港"},        {"HK", "Hong Kong"},  {"SG", "新加坡"},       {"SG", "Singapore"},   {"JP", "日本"},
    {"JP", "Japan"},       {"US", "美国"},       {"US", "America"},      {"TW", "台湾"},        {"TW", "Taiwan"},
    {"KR", "韩国"},        {"KR", "Korea"},      {"GB", "英国"},         {"GB", "Britain"},     {"DE", "德国"},
    {"DE", "Germany"},     {"FR", "法国"},       {"FR", "France"},       {"CA", "加拿大"},      {"CA", "Canada"},
    {"AU", "澳大利亚"},    {"AU", "Australia"},  {"NZ", "新西兰"},       {"NZ", "New Zealand"}, {"RU", "俄罗斯"},
    {"RU", "Russia"},      {"ID", "印度尼西亚"}, {"IN", "印度"},         {"IN", "India"},       {"TH", "泰国"},
    {"TH", "Thailand"},    {"VN", "越南"},       {"VN", "Vietnam"},      {"PH", "菲律宾"},      {"PH", "Philippines"},
    {"ID", "印尼"},        {"ID", "Indonesia"},  {"MY", "马来西亚"},     {"MY", "Malaysia"},    {"TR", "土耳其"},
    {"TR", "Turkey"},      {"NL", "荷兰"},       {"NL", "Netherlands"},  {"FI", "芬兰"},        {"FI", "Finland"},
    {"IT", "意大利"},      {"IT", "Italy"},      {"ES", "西班牙"},       {"ES", "Spain"},       {"BR", "巴西"},
    {"BR", "Brazil"},      {"ZA", "南非"},       {"ZA", "South Africa"}, {"AE", "阿联酋"},      {"AE", "UAE"},
    {"IL", "以色列"},      {"IL", "Israel"},     {"SE", "瑞典"},         {"SE", "Sweden"},      {"CH", "瑞士"},
    {"CH", "Switzerland"}, {"PL", "波兰"},       {"PL", "Poland"},       {"MX", "墨西哥"},      {"MX", "Mexico"},
    {"AR", "阿根廷"},      {"AR", "Argentina"},  {"EG", "埃及"},         {"EG", "Egypt"},       {"SA", "沙特"},
    {"SA", "Saudi"},
}};

// Checked only after every keyword has failed, in this order; the first match wins.
const std::array<const char *, 35> kCodes{"HK", "SG", "JP", "US", "TW", "KR", "GB", "DE", "FR", "CA", "AU", "RU",
                                          "IN", "TH", "VN", "PH", "ID", "MY", "TR", "NL", "FI", "IT", "ES", "BR",
                                          "ZA", "AE", "IL", "SE", "CH", "PL", "MX", "AR", "EG", "SA", "NZ"};

} // namespace

std::optional<QString> proxyNameToCountryCode(const QString &name)
{
    // An empty name has no country.
    if (name.isEmpty())
        return std::nullopt;
    const QString lower = name.toLower();
    const QString upper = name.toUpper();
    for (const auto &[code, keyword] : kKeywords) {
        const QString word = QString::fromUtf8(keyword);
        // Both case folds are compared, so "hong kong" and "HONG KONG" both give HK. Example:
        // "Tokyo Japan 02" gives JP, even if it also contains a code such as US.
        if (lower.contains(word.toLower()) || upper.contains(word.toUpper()))
            return QString::fromLatin1(code);
    }
    for (const char *code : kCodes) {
        const QString c = QString::fromLatin1(code);
        // Codes count only as whole tokens. Examples: "JP-Tokyo" starts with "JP-" and "Node (US)"
        // contains "(US)", but "US2" matches nothing and gives nullopt.
        if (upper.startsWith(c + ' ') || upper.startsWith(c + '-') || upper.startsWith(c + ')') ||
            upper.contains(' ' + c + ' ') || upper.contains('(' + c + ')') || upper.contains(' ' + c + ')'))
            return c;
    }
    return std::nullopt;
}

QString countryCodeToEmoji(const QString &code)
{
    const QString upper = code.toUpper();
    // Anything not two characters long comes back upper-cased, for example "usa" becomes "USA".
    if (upper.size() != 2)
        return upper;
    // A to Z become the regional indicators U+1F1E6 to U+1F1FF; other characters move the same way.
    constexpr char32_t kShift = 127397;
    // Example: "jp" becomes "JP"; J (74) maps to U+1F1EF and P (80) to U+1F1F5, which together
    // render as a flag.
    const std::array<char32_t, 2> flag{char32_t(upper[0].unicode()) + kShift, char32_t(upper[1].unicode()) + kShift};
    return QString::fromUcs4(flag.data(), 2);
}
