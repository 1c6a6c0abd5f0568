/*
 * Checks Snowflake, an id generator that puts the milliseconds since Snowflake::epoch above bit
 * 22, a worker value of 1 at bit 12 and a 12-bit sequence in the low bits. The clock is a function
 * passed in, so ManualClock can hold time still or move it. The tests trace the sequence wrap, the
 * wait for the next millisecond, the refusal when time goes back, and the shared generator running
 * on the system clock.
 */
#include "common/snowflake.h"
#include "support/test_registry.h"

#include <QTest>

#include <stdexcept>

namespace {

// 123456 ms after the epoch, so the expected time field is plain 123456.
constexpr std::int64_t someMillisecond = Snowflake::epoch + 123456;

// A clock the test moves by hand.
struct ManualClock
{
    std::int64_t now = someMillisecond;
    int reads = 0;

    Snowflake::Clock asClock()
    {
        // Counts reads, so a test can see how often the generator polls the clock.
        return [this] {
            ++reads;
            return now;
        };
    }
};

std::int64_t timestampOf(std::int64_t id)
{
    // Reverses the packing: the bits above 22 hold the time since the epoch.
    return (id >> 22) + Snowflake::epoch;
}

} // namespace

class SnowflakeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void idPacksTimeWorkerAndSequence();
    void idsInOneMillisecondDifferByOne();
    void sequenceWrapWaitsForTheNextMillisecond();
    void clockMovingBackwardsFailsAndChangesNothing();
    void systemClockIdsIncreaseStrictly();
};

void SnowflakeTest::idPacksTimeWorkerAndSequence()
{
    ManualClock clock;
    Snowflake generator(clock.asClock());
    // 123456 << 22 for the time, worker 1 at bit 12, and sequence 0 for the first id.
    QCOMPARE(generator.id(), (std::int64_t(123456) << 22) | (std::int64_t(1) << 12));
}

void SnowflakeTest::idsInOneMillisecondDifferByOne()
{
    ManualClock clock;
    Snowflake generator(clock.asClock());
    const std::int64_t first = generator.id();
    // Within the same millisecond only the sequence rises.
    QCOMPARE(generator.id(), first + 1);
    clock.now += 1;
    const std::int64_t nextMillisecond = generator.id();
    // A new millisecond starts the sequence again at 0.
    QCOMPARE(nextMillisecond & Snowflake::sequenceMask, std::int64_t(0));
    QCOMPARE(timestampOf(nextMillisecond), someMillisecond + 1);
}

void SnowflakeTest::sequenceWrapWaitsForTheNextMillisecond()
{
    ManualClock clock;
    Snowflake generator(clock.asClock());
    std::int64_t last = 0;
    for (int i = 0; i < 4096; ++i) {
        last = generator.id();
    }
    // 4096 ids use sequences 0 to 4095 within one millisecond.
    QCOMPARE(last & Snowflake::sequenceMask, std::int64_t(4095));

    // The clock stands still for a few more reads, then moves on: the generator keeps reading until it does.
    Snowflake waiting([&clock] {
        ++clock.reads;
        // Up to 4096 + 5 reads return the same time, and later reads return one millisecond on.
        if (clock.reads > 4096 + 5) {
            return clock.now + 1;
        }
        return clock.now;
    });
    clock.reads = 0;
    for (int i = 0; i < 4096; ++i) {
        last = waiting.id();
    }
    const std::int64_t wrapped = waiting.id();
    // The next id took more reads than the clock stood still for: the generator kept polling until
    // the time changed.
    QVERIFY(clock.reads > 4096 + 5);
    QVERIFY(wrapped > last);
    QCOMPARE(timestampOf(wrapped), someMillisecond + 1);
    QCOMPARE(wrapped & Snowflake::sequenceMask, std::int64_t(0));
}

void SnowflakeTest::clockMovingBackwardsFailsAndChangesNothing()
{
    ManualClock clock;
    Snowflake generator(clock.asClock());
    const std::int64_t first = generator.id();
    // Five milliseconds back: id() throws, and the message states the gap.
    clock.now -= 5;
    try {
        generator.id();
        QFAIL("an id was made while the clock went back");
    } catch (const std::invalid_argument &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Clock moved backwards. Refusing to generate id for 5 milliseconds"));
    }
    clock.now += 5;
    // Back at the old time the sequence goes on from the first id, so the failed call used nothing
    // up.
    QCOMPARE(generator.id(), first + 1);
}

void SnowflakeTest::systemClockIdsIncreaseStrictly()
{
    Snowflake &generator = snowflake();
    std::int64_t previous = generator.id();
    // 20000 ids is more than the 4096 one millisecond allows, so a fast machine also goes through
    // the wrap.
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t next = generator.id();
        QVERIFY(next > previous);
        previous = next;
    }
    // Ids from the system clock carry a time within a minute of now.
    QVERIFY(std::abs(timestampOf(previous) - Snowflake::systemMilliseconds()) < 60000);
}

ORVANE_QTEST_GUILESS_MAIN(tst_common_snowflake, SnowflakeTest)
#include "tst_snowflake.moc"
