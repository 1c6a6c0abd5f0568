/*
 * Checks FixedList, a list capped at maxLength that drops its oldest items as new ones arrive,
 * together with the ListExt and SetExt helpers batch, truncate, safeLast and addOrRemove. A
 * FixedList and its copyWith() result share one storage, so adds and clears through either handle
 * show in both. == holds for a plain copy but not for a copyWith() copy or a list with equal
 * content. A limit of 0 means no limit, both for the list and for truncate.
 */
#include "common/collection_ext.h"
#include "common/fixed_list.h"
#include "support/test_registry.h"

#include <QTest>

#include <set>

using namespace ListExt;
using namespace SetExt;

using Ints = std::vector<int>;

class FixedListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addKeepsTheLatestItems_data();
    void addKeepsTheLatestItems();
    void givenItemsAreTruncated();
    void copiesShareTheItems();
    void equalityIsIdentity();
    void batchSlicesByHundred_data();
    void batchSlicesByHundred();
    void truncateDropsTheOldest();
    void safeLastAndAddOrRemove();
};

void FixedListTest::addKeepsTheLatestItems_data()
{
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<Ints>("expected");
    // Capacity 3 with 1 to 4 added drops 1 and leaves 2, 3, 4; list[0] is the oldest item kept.
    QTest::newRow("capacity 3") << 3 << Ints{2, 3, 4};
    QTest::newRow("capacity 1") << 1 << Ints{4};
    // maxLength 0 keeps every item.
    QTest::newRow("no limit") << 0 << Ints{1, 2, 3, 4};
}

void FixedListTest::addKeepsTheLatestItems()
{
    QFETCH(int, maxLength);
    QFETCH(Ints, expected);
    FixedList<int> list(maxLength);
    for (int item = 1; item <= 4; ++item) {
        list.add(item);
    }
    QCOMPARE(list.list(), expected);
    QCOMPARE(list[0], expected.front());
    QCOMPARE(list.size(), expected.size());
}

void FixedListTest::givenItemsAreTruncated()
{
    // Items passed to the constructor are also cut to the newest two.
    const FixedList<int> list(2, {1, 2, 3});
    QCOMPARE(list.list(), (Ints{2, 3}));
    QCOMPARE(list.maxLength(), std::size_t(2));
}

void FixedListTest::copiesShareTheItems()
{
    FixedList<QString> logs(2);
    logs.add(QStringLiteral("a"));
    // copyWith keeps maxLength and shares the storage.
    FixedList<QString> announced = logs.copyWith();
    QVERIFY(announced.sharesItemsWith(logs));
    QCOMPARE(announced.maxLength(), std::size_t(2));

    logs.add(QStringLiteral("b"));
    announced.add(QStringLiteral("c"));
    // Shared storage with capacity 2: a, then b, then c added through the other handle leaves b
    // and c for both.
    QCOMPARE(logs.list(), (std::vector<QString>{QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(announced.list(), logs.list());

    // list() gives a separate vector, which keeps its two items after the clear.
    std::vector<QString> snapshot = logs.list();
    logs.clear();
    QVERIFY(announced.isEmpty());
    QCOMPARE(snapshot.size(), std::size_t(2)); // a snapshot does not follow the storage

    const FixedList<QString> separate(2);
    QVERIFY(!separate.sharesItemsWith(logs));
}

void FixedListTest::equalityIsIdentity()
{
    FixedList<int> list(3, {1});
    // A plain copy compares equal; a copyWith copy and an equal-content list do not.
    const FixedList<int> sameInstance = list;
    const FixedList<int> announced = list.copyWith();
    const FixedList<int> sameContent(3, {1});
    QVERIFY(sameInstance == list);
    QVERIFY(!(announced == list));
    QVERIFY(!(sameContent == list));
}

void FixedListTest::batchSlicesByHundred_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<Ints>("batchSizes");
    QTest::newRow("empty") << 0 << Ints{};
    QTest::newRow("one") << 1 << Ints{1};
    QTest::newRow("exactly one batch") << 100 << Ints{100};
    // batch cuts slices of 100 with the rest in the last slice, so 250 gives 100, 100, 50 and an
    // empty list gives no slices.
    QTest::newRow("one over") << 101 << Ints{100, 1};
    QTest::newRow("two and a half") << 250 << Ints{100, 100, 50};
}

void FixedListTest::batchSlicesByHundred()
{
    QFETCH(int, length);
    QFETCH(Ints, batchSizes);
    Ints items(length);
    for (int i = 0; i < length; ++i) {
        items[i] = i;
    }
    const auto batches = batch(items);
    Ints sizes;
    Ints joined;
    for (const auto &slice : batches) {
        sizes.push_back(int(slice.size()));
        joined.insert(joined.end(), slice.begin(), slice.end());
    }
    QCOMPARE(sizes, batchSizes);
    // Joining the slices gives back every item, in order.
    QCOMPARE(joined, items);
}

void FixedListTest::truncateDropsTheOldest()
{
    Ints items{1, 2, 3, 4, 5};
    // A limit of 0 leaves the list untouched, 2 keeps the last two, and a limit above the size
    // changes nothing.
    truncate(items, 0);
    QCOMPARE(items, (Ints{1, 2, 3, 4, 5}));
    truncate(items, 2);
    QCOMPARE(items, (Ints{4, 5}));
    truncate(items, 3);
    QCOMPARE(items, (Ints{4, 5}));
}

void FixedListTest::safeLastAndAddOrRemove()
{
    // safeLast returns the fallback for an empty list and the last item otherwise.
    QCOMPARE(safeLast(Ints{}, 9), 9);
    QCOMPARE(safeLast(Ints{1, 2}, 9), 2);

    std::set<QString> selected{QStringLiteral("a")};
    // addOrRemove toggles: b is absent so it is added, a is present so it is removed.
    addOrRemove(selected, QStringLiteral("b"));
    addOrRemove(selected, QStringLiteral("a"));
    QCOMPARE(selected, (std::set<QString>{QStringLiteral("b")}));
}

ORVANE_QTEST_GUILESS_MAIN(tst_common_fixed_list, FixedListTest)
#include "tst_fixed_list.moc"
