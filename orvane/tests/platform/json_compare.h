#pragma once

#include "common/json.h"

#include <QTest>

// QCOMPARE cannot print JSON documents; this prints both on a mismatch.
#define COMPARE_JSON(actual, expected)                                                                                 \
    do {                                                                                                               \
        const Json actual_ = (actual);                                                                                 \
        const Json expected_ = (expected);                                                                             \
        QVERIFY2(actual_ == expected_, (actual_.dump() + " != " + expected_.dump()).c_str());                          \
    } while (false)
