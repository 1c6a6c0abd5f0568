#pragma once

#include <QByteArrayView>

// Whether the bytes are well-formed UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF,
// no stray or missing continuation bytes.
bool isStrictUtf8(QByteArrayView bytes);
