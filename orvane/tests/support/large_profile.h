#pragma once

#include <QByteArray>

// A profile of the size a large subscription brings: `lines` socks5 lines on 127.0.0.1 (every tenth named by a
// host name of its own), `groups` select groups sharing the lines out, the first group holding the others, and
// `rules` rules spread over the groups, ending with MATCH to the first group.
QByteArray largeProfileYaml(int lines, int groups, int rules);
