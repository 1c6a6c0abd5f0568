/*
 * Builds a profile's YAML text in three sections: the proxy lines, then the select groups, then
 * the rules. The first group lists DIRECT and every other group. Each further group lists DIRECT
 * and its own run of lines.
 */
#include "support/large_profile.h"

QByteArray largeProfileYaml(int lines, int groups, int rules)
{
    QByteArray text;
    // Reserves room once, from rough sizes per line, group and rule, so the many appends do not
    // keep reallocating.
    text.reserve(qsizetype(lines) * 90 + qsizetype(groups) * 200 + qsizetype(rules) * 50);
    text += "proxies:\n";
    for (int i = 0; i < lines; ++i) {
        const QByteArray server = i % 10 == 0 ? "node-" + QByteArray::number(i) + ".example.test" : "127.0.0.1";
        text += "  - {name: line-" + QByteArray::number(i) + ", type: socks5, server: " + server +
                ", port: " + QByteArray::number(20000 + i % 10000) + "}\n";
    }
    const auto groupName = [](int g) { return "group-" + QByteArray::number(g); };
    text += "proxy-groups:\n";
    text += "  - name: " + groupName(0) + "\n    type: select\n    proxies: [DIRECT";
    for (int g = 1; g < groups; ++g)
        text += ", " + groupName(g);
    text += "]\n";
    const int perGroup = groups > 1 ? (lines + groups - 2) / (groups - 1) : lines;
    for (int g = 1; g < groups; ++g) {
        text += "  - name: " + groupName(g) + "\n    type: select\n    proxies: [DIRECT";
        for (int i = (g - 1) * perGroup; i < qMin(lines, g * perGroup); ++i)
            text += ", line-" + QByteArray::number(i);
        text += "]\n";
    }
    text += "rules:\n";
    // Writes rules - 1 rules here, alternating domain and IP rules and cycling through the groups,
    // so that together with the final MATCH there are `rules` rules in all.
    for (int r = 0; r < rules - 1; ++r) {
        const QByteArray target = groupName(r % groups);
        if (r % 2 == 0)
            text += "  - DOMAIN-SUFFIX,site-" + QByteArray::number(r) + ".example," + target + "\n";
        else
            text += "  - IP-CIDR,10." + QByteArray::number((r / 256) % 256) + "." + QByteArray::number(r % 256) +
                    ".0/24," + target + ",no-resolve\n";
    }
    text += "  - MATCH," + groupName(0) + "\n";
    return text;
}
