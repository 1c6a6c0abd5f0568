// The database thread's life: a database closed or destroyed at any moment after its first statement ends its
// thread, after running every statement issued before the close and delivering their results.

#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/row_mapping.h"
#include "database/table_info_ext.h"
#include "database_test_support.h"
#include "support/test_registry.h"

#include <QTest>

using namespace database_test;

class DatabaseLifecycleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Many short lives, each ending while its thread may still be starting; a lost end would hang here.
    void destroyRightAfterTheFirstStatementEndsTheThread()
    {
        TempFolder folder;
        const QString path = folder.filePath("database.sqlite");
        for (int life = 0; life < 300; ++life) {
            Database database([path] { return path; });
            QueryWatch watch =
                database.profilesDao().watchAll([](const QList<Profile> &) {}, [](std::exception_ptr) {});
            if (life % 2 == 0)
                database.close();
        }
    }

    void closeRunsTheStatementsIssuedBeforeIt()
    {
        TempFolder folder;
        const QString path = folder.filePath("database.sqlite");
        for (qint64 id = 1; id <= 20; ++id) {
            QCoro::Task<void> written;
            {
                Database database([path] { return path; });
                written = TableInfoExt::put(database, ProfilesCompanionExt::toCompanion(profile(id, "kept")));
                database.close();
            }
            // The write's completion reached its awaiter before the database went.
            QVERIFY(written.isReady());
            QCoro::waitFor(std::move(written));
        }
        QCOMPARE(RawFile::rows(path, "SELECT COUNT(*) FROM profiles").value(0).value(0).toLongLong(), 20);
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_database_lifecycle, DatabaseLifecycleTest)
#include "tst_database_lifecycle.moc"
