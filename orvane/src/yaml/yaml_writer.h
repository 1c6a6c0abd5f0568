#pragma once

#include "common/json.h"

#include <QString>

// The YAML text of a JSON value, as written into the core's "config.yaml": block style, two spaces per level,
// entries in the document's own order, and one line feed at the end.
//
// - Map entries are "key: value"; a non-empty map or list as a value goes on the following lines, two spaces
//   deeper. Keys that are plain words ("mixed-port", "www.example.com") stay bare; any other key is written
//   double-quoted, and a very long one as an explicit "? key" entry, so no key can change the document's shape.
// - List elements are "- value"; their further lines are two spaces deeper. Empty collections are "{}" and "[]".
// - Texts are double-quoted with backslash escapes (control characters included); a multi-line text that a literal
//   block can carry exactly is written as one: "|" when it ends with a line break, "|-" otherwise.
// - Numbers in their shortest form, "true", "false", "null".
class Yaml
{
public:
    QString encode(const Json &value) const;
};

Yaml &yaml();
