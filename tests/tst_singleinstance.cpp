#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

// One copy per settings file, with copies in this process and, for a copy that is killed,
// in a child process that holds the lock.
class TstSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void init();
    void secondCopyAsksTheFirstAndIsNotFirst();
    void otherSettingsFileRunsSideBySide();
    void keyFollowsTheFileNotItsSpelling();
    void lockOfAKilledCopyIsTakenOver();
    void withoutALockTheCopyRunsAndSaysSo_data();
    void withoutALockTheCopyRunsAndSaysSo();
    void copiesOfQtsLocalSocketAreReachedBothWays();
#ifndef Q_OS_WIN
    void socketIsTheUsersAloneAndGoesWithTheCopy();
    void aSocketPathTooLongRunsLockedAndSaysSo();
#endif

private:
    QString Settings(const char *name) const
    {
        return m_dir->filePath(QString::fromLatin1(name));
    }
    // Where the first copy on a settings file listens: a path on Unix, a pipe name on Windows.
    static QString ServerOf(const QString &settings, const QString &runtime)
    {
#ifdef Q_OS_WIN
        Q_UNUSED(runtime);
        return TSingleInstance::KeyFor(settings);
#else
        return QDir(runtime).filePath(TSingleInstance::KeyFor(settings));
#endif
    }
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_runtime;
};

void TstSingleInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_runtime = TSingleInstance::RuntimeDirectory();
    QVERIFY(!m_runtime.isEmpty());
}

void TstSingleInstance::secondCopyAsksTheFirstAndIsNotFirst()
{
    auto first = std::make_unique<TSingleInstance>(Settings("tolvane.ini"), m_runtime);
    QVERIFY(first->IsFirst());
    // The spy must be connected before the second copy starts, or a request handled early would go
    // uncounted.
    QSignalSpy forward(first.get(), &TSingleInstance::ComeForward);
    {
        TSingleInstance second(Settings("tolvane.ini"), m_runtime);
        QVERIFY(!second.IsFirst());
    }
    QVERIFY(forward.wait(2000));
    QCOMPARE(forward.count(), 1);

    // Once the first has ended, the next start is first again.
    first.reset();
    TSingleInstance next(Settings("tolvane.ini"), m_runtime);
    QVERIFY(next.IsFirst());
}

void TstSingleInstance::otherSettingsFileRunsSideBySide()
{
    TSingleInstance a(Settings("switch-a.ini"), m_runtime);
    TSingleInstance b(Settings("switch-b.ini"), m_runtime);
    QVERIFY(a.IsFirst());
    QVERIFY(b.IsFirst());
    QSignalSpy forwardA(&a, &TSingleInstance::ComeForward);
    TSingleInstance again(Settings("switch-b.ini"), m_runtime);
    QVERIFY(!again.IsFirst());
    // A missing signal cannot be waited for, so the event loop runs 200 ms to let a misdirected
    // request reach the copy for switch-a.ini.
    QTest::qWait(200);
    QCOMPARE(forwardA.count(), 0);
}

void TstSingleInstance::keyFollowsTheFileNotItsSpelling()
{
    const QString file = Settings("sub/tolvane.ini");
    const QString key = TSingleInstance::KeyFor(file);
    QVERIFY(QRegularExpression("^tolvane-[0-9a-f]{16}$").match(key).hasMatch());
    // Before the file or its folder exists, through a link, after it has been made.
    QVERIFY(QFile::link(m_dir->path(), Settings("link")));
    // Just the link exists on disk at this point; the key must still follow it although sub and
    // the file are missing.
    QCOMPARE(TSingleInstance::KeyFor(Settings("link/sub/tolvane.ini")), key);
    QCOMPARE(TSingleInstance::KeyFor(Settings("sub/../sub/./tolvane.ini")), key);
    QVERIFY(QDir(m_dir->path()).mkdir("sub"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(TSingleInstance::KeyFor(file), key);
    QCOMPARE(TSingleInstance::KeyFor(Settings("link/sub/tolvane.ini")), key);
    QVERIFY(QFile::link(file, Settings("settings-link.ini")));
    QCOMPARE(TSingleInstance::KeyFor(Settings("settings-link.ini")), key);
    QVERIFY(TSingleInstance::KeyFor(Settings("sub/other.ini")) != key);
}

void TstSingleInstance::lockOfAKilledCopyIsTakenOver()
{
    const QString settings = Settings("tolvane.ini");
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {"--hold", settings});
    // The child's line comes after it has taken the lock; without this wait whileHeld could start
    // first and win.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine(), QByteArray("first\n"));
    {
        TSingleInstance whileHeld(settings, m_runtime);
        QVERIFY(!whileHeld.IsFirst());
    }
    holder.kill(); // SIGKILL: the lock and the socket stay behind
    QVERIFY(holder.waitForFinished(10000));
    const QString base = QDir(m_runtime).filePath(TSingleInstance::KeyFor(settings));
    // The leftover lock file proves that taker gets past a stale lock and does not simply find
    // none.
    QVERIFY(QFileInfo::exists(base + ".lock"));

    TSingleInstance taker(settings, m_runtime);
    QVERIFY(taker.IsFirst());
    // And it answers in the place of the killed one.
    QSignalSpy forward(&taker, &TSingleInstance::ComeForward);
    TSingleInstance second(settings, m_runtime);
    QVERIFY(!second.IsFirst());
    QVERIFY(forward.wait(2000));
}

void TstSingleInstance::withoutALockTheCopyRunsAndSaysSo_data()
{
    QTest::addColumn<QString>("runtime"); // relative to the temporary directory; "-" for none
    QTest::addColumn<QString>("warning");
    QTest::newRow("no runtime directory") << "-"
                                          << "^no runtime directory: running without the one-copy lock";
    QTest::newRow("a file in its place") << "not-a-dir"
                                         << "^cannot create the lock .*running without the one-copy lock";
}

void TstSingleInstance::withoutALockTheCopyRunsAndSaysSo()
{
    QFETCH(QString, runtime);
    QFETCH(QString, warning);
    QFile blocker(Settings("not-a-dir"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString dir = runtime == "-" ? QString() : m_dir->filePath(runtime);
    // Qt Test fails the test if an announced message does not come, and one announcement covers
    // one message, hence the second call before b.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    TSingleInstance a(Settings("tolvane.ini"), dir);
    QVERIFY(a.IsFirst());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    TSingleInstance b(Settings("tolvane.ini"), dir);
    QVERIFY(b.IsFirst()); // unlocked: nothing to find
}

// Copies of earlier builds took the lock the same way and listened with Qt's local server: a
// copy of this build reaches one of them, and is reached by their Qt local socket.
void TstSingleInstance::copiesOfQtsLocalSocketAreReachedBothWays()
{
    const QString settings = Settings("tolvane.ini");
    const QString server = ServerOf(settings, m_runtime);
    {
        TSingleInstance first(settings, m_runtime);
        QVERIFY(first.IsFirst());
        QSignalSpy forward(&first, &TSingleInstance::ComeForward);
        QLocalSocket asker;
        asker.connectToServer(server);
        QVERIFY(asker.waitForConnected(2000));
        asker.disconnectFromServer();
        QVERIFY(forward.wait(2000));
        QCOMPARE(forward.count(), 1);
    }

    QLockFile held(QDir(m_runtime).filePath(TSingleInstance::KeyFor(settings)) + ".lock");
    QVERIFY(held.tryLock(0));
    QLocalServer::removeServer(server);
    QLocalServer earlier;
    earlier.setSocketOptions(QLocalServer::UserAccessOption);
    QVERIFY2(earlier.listen(server), qPrintable(earlier.errorString()));
    QSignalSpy asked(&earlier, &QLocalServer::newConnection);
    TSingleInstance second(settings, m_runtime);
    QVERIFY(!second.IsFirst());
    QVERIFY(asked.count() > 0 || asked.wait(2000));
}

#ifndef Q_OS_WIN
// The socket is where Qt's local server put it, with the same user-only access, never wider
// even for a moment, and it goes when the copy ends, before the lock does.
void TstSingleInstance::socketIsTheUsersAloneAndGoesWithTheCopy()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QString settings = Settings("tolvane.ini");
    const QString server = ServerOf(settings, runtime.path());

    QLocalServer earlier;
    earlier.setSocketOptions(QLocalServer::UserAccessOption);
    const QString qtServer = runtime.filePath("earlier");
    QVERIFY2(earlier.listen(qtServer), qPrintable(earlier.errorString()));
    struct stat qtStat {};
    QCOMPARE(::stat(QFile::encodeName(qtServer).constData(), &qtStat), 0);
    earlier.close();

    auto first = std::make_unique<TSingleInstance>(settings, runtime.path());
    QVERIFY(first->IsFirst());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(server).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(S_IRWXU));
    QCOMPARE(st.st_mode, qtStat.st_mode);
    QCOMPARE(st.st_uid, qtStat.st_uid);
    // Nothing else was left beside it: the folder it was bound in is gone.
    const QStringList entries = QDir(runtime.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(entries, QStringList({QFileInfo(server).fileName(), QFileInfo(server).fileName() + ".lock"}));

    first.reset();
    QVERIFY(!QFileInfo::exists(server));
    QVERIFY(!QFileInfo::exists(server + ".lock"));
}

// A runtime directory whose path leaves no room for a socket's name: the copy holds its lock,
// says that it cannot be brought forward, and a second copy is still kept out.
void TstSingleInstance::aSocketPathTooLongRunsLockedAndSaysSo()
{
    const QString runtime = m_dir->filePath(QString(120, QLatin1Char('r')));
    QVERIFY(QDir().mkpath(runtime));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot listen at .*too long.* a second copy cannot bring"));
    TSingleInstance first(Settings("tolvane.ini"), runtime);
    QVERIFY(first.IsFirst());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^another copy runs on .* but does not answer"));
    TSingleInstance second(Settings("tolvane.ini"), runtime);
    QVERIFY(!second.IsFirst());
}
#endif

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The child that holds a lock until it is killed.
    if (argc == 3 && qstrcmp(argv[1], "--hold") == 0) {
        TSingleInstance held(QString::fromLocal8Bit(argv[2]));
        std::puts(held.IsFirst() ? "first" : "second");
        // stdout is a pipe here and so buffered; unflushed, the line would stay in the child and
        // the parent's wait would run out.
        std::fflush(stdout);
        return app.exec();
    }
    TstSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
