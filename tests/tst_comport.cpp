#include "FakePortTree.h"
#include "FileBytes.h"
#include "HolderProcess.h"
#include "Pty.h"

#include "platform/ComPort.h"
#include "platform/Pause.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

class TstComPort : public QObject {
    Q_OBJECT
private slots:
    void lineSettingsAreRaw9600_8N1();
    void openFailureMessage_data();
    void openFailureMessage();
    void permissionFailureNamesTheGroup_data();
    void permissionFailureNamesTheGroup();
    void openTwiceIsHarmless();
    void writeWhileClosedSendsNothing();
    void heldPortCannotBeOpenedAgain();
    void portOpenElsewhereIsNeverOpened_data();
    void portOpenElsewhereIsNeverOpened();
    void holdersLookedForAhead_data();
    void holdersLookedForAhead();
    void restBeginsTheLookAheadOnceBeforeItEnds();
    void fullBufferQueuesWithoutBlocking();
    void vanishedFarSideDoesNotHang();
    void vanishedFarSideOfIdlePortIsClosed();
    void opensOnlyTheSwitchsAdapter_data();
    void opensOnlyTheSwitchsAdapter();
    void choosingAPortAdoptsItsAdapter();
};

void TstComPort::lineSettingsAreRaw9600_8N1()
{
    TPty pty;
    QVERIFY(pty.IsValid());
    TComPort com;
    com.SetPort(pty.SlaveName());
    com.Open();
    QVERIFY(com.Connected());

    // Look at the line as the system has it, through a separate descriptor.
    const int fd = ::open(pty.SlaveName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    termios t{};
    QCOMPARE(::tcgetattr(fd, &t), 0);
    ::close(fd);
    QCOMPARE(cfgetospeed(&t), speed_t(B9600));
    QCOMPARE(cfgetispeed(&t), speed_t(B9600));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & PARENB, tcflag_t(0));
    QCOMPARE(t.c_cflag & CSTOPB, tcflag_t(0));
    QCOMPARE(t.c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(t.c_iflag & (IXON | IXOFF), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0)); // bytes go out untranslated
    QCOMPARE(t.c_lflag & (ICANON | ECHO), tcflag_t(0));

    // Every byte value passes unchanged, including those a cooked line would eat.
    const QByteArray all("\x01\x0a\x0d\x11\x13\x00\x08", 7);
    com.Write(all);
    QCOMPARE(pty.Read(500, all.size()), all);
}

void TstComPort::openFailureMessage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing device") << "/dev/ttyTolvaneMissing"
                                    << "TCOMPORT : cannot open /dev/ttyTolvaneMissing\rNo such file or directory";
    QTest::newRow("empty name") << ""
                                << "TCOMPORT : cannot open \rno port chosen";
}

void TstComPort::openFailureMessage()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    TComPort com;
    com.SetPort(name);
    try {
        com.Open();
        QFAIL("Open() did not throw");
    } catch (const EComError &e) {
        QCOMPARE(e.Message(), message);
        QCOMPARE(QString::fromStdString(e.what()), message);
    }
    QVERIFY(!com.Connected());
}

void TstComPort::permissionFailureNamesTheGroup_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("reason"); // after the system's text
    QTest::addColumn<QString>("failure");
    QTest::newRow("group dialout") << "dialout"
                                   << "\rJoin group dialout, then log in again."
                                   << ", join group dialout";
    // No group to join: the system's text alone.
    QTest::newRow("root's alone") << "root"
                                  << ""
                                  << "";
}

void TstComPort::permissionFailureNamesTheGroup()
{
    QFETCH(QString, group);
    QFETCH(QString, reason);
    QFETCH(QString, failure);
    if (::geteuid() != 0)
        QSKIP("needs root, to give the device away and open it as another user");
    const struct group *g = ::getgrnam(group.toLatin1().constData());
    if (!g)
        QSKIP("no such group here");
    TPty pty;
    const QByteArray slave = QFile::encodeName(pty.SlaveName());
    QCOMPARE(::chown(slave.constData(), 0, g->gr_gid), 0);
    QCOMPARE(::chmod(slave.constData(), 0660), 0);

    // Opened by a user in neither group, in a child that gives up root first.
    int fds[2];
    QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(fds[0]);
        const uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            _exit(2);
        TComPort com;
        com.SetPort(pty.SlaveName());
        QByteArray said = "opened";
        try {
            com.Open();
        } catch (const EComError &e) {
            said = e.Message().toUtf8() + '\n' + com.FailureText().toUtf8();
        }
        _exit(::write(fds[1], said.constData(), size_t(said.size())) == said.size() ? 0 : 3);
    }
    ::close(fds[1]);
    const QByteArray said = ReadPipeToEnd(fds[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const QStringList lines = QString::fromUtf8(said).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("TCOMPORT : cannot open ") + pty.SlaveName() + QLatin1Char('\r') +
                           qt_error_string(EACCES) + reason);
    QCOMPARE(lines[1], QStringLiteral("no permission for ") + pty.SlaveName() + failure);
}

void TstComPort::openTwiceIsHarmless()
{
    TPty pty;
    TComPort com;
    com.SetPort(pty.SlaveName());
    com.Open();
    // A second open of an open port does nothing, even with another name set meanwhile.
    com.SetPort(QStringLiteral("/dev/ttyTolvaneMissing"));
    com.Open();
    QVERIFY(com.Connected());
    com.Write("\x05");
    QCOMPARE(pty.Read(300), QByteArray("\x05"));
    com.Close();
    com.Close();
    QVERIFY(!com.Connected());
}

void TstComPort::writeWhileClosedSendsNothing()
{
    TPty pty;
    TComPort com;
    com.SetPort(pty.SlaveName());
    com.Write("\x01");
    com.Open();
    com.Close();
    com.Write("\x02");
    QCOMPARE(pty.Read(200), QByteArray());
}

void TstComPort::heldPortCannotBeOpenedAgain()
{
    TPty pty;
    QSerialPort other;
    other.setPortName(pty.SlaveName());
    QVERIFY(other.open(QIODevice::ReadWrite));
    TComPort com;
    com.SetPort(pty.SlaveName());
    QVERIFY_THROWS_EXCEPTION(EComError, com.Open());
    QVERIFY(!com.Connected());
}

void TstComPort::portOpenElsewhereIsNeverOpened_data()
{
    QTest::addColumn<QString>("holder"); // "child": another process has it open; "pair": socat-like
    QTest::newRow("open in another process, no lock") << "child";
    // Its descriptors take more than one read of its descriptor folder.
    QTest::newRow("open in another process, after 900 other descriptors") << "crowded child";
    QTest::newRow("the slave of a pair held by its own process") << "pair";
}

void TstComPort::portOpenElsewhereIsNeverOpened()
{
    QFETCH(QString, holder);
    TPty pty;
    const bool child = holder != "pair";
    auto other = child ? std::make_unique<THolderProcess>(QStringList{pty.SlaveName()}, false,
                                                          holder == "crowded child" ? 900 : 0)
                       : std::make_unique<THolderProcess>(QStringList{}, true);
    QVERIFY(other->IsValid());
    const QString port = child ? pty.SlaveName() : other->PairSlave();
    TComPort com;
    com.SetPort(port);
    if (holder == "pair") {
        // A virtual port's far side is no other program's: it is opened.
        QVERIFY(com.TryOpen());
        return;
    }
    const QString by = QStringLiteral("process %1 (%2)").arg(other->Pid()).arg(THolderProcess::kName);
    try {
        com.Open();
        QFAIL("opened a port another process has open");
    } catch (const EComError &e) {
        QCOMPARE(e.Message(),
                 QStringLiteral("TCOMPORT : cannot open ") + port + QStringLiteral("\rThe port is in use by ") + by);
    }
    QVERIFY(!com.Connected());
    QCOMPARE(com.Failure(), cfBusy);
    QCOMPARE(com.FailureText(), port + QStringLiteral(" is in use by ") + by);
    com.Write("\x03");
    QCOMPARE(pty.Read(200), QByteArray());
    // Once it has ended, the port is the switch's.
    other->Kill();
    QVERIFY(com.TryOpen());
    QCOMPARE(com.Failure(), cfNone);
    QCOMPARE(com.Write("\x04"), cwSent);
    QCOMPARE(pty.Read(500, 1), QByteArray("\x04"));
}

// A look for the holders begun before the open counts only for the port it looked at and
// only while it is fresh; else the open looks again and finds who took the port since.
void TstComPort::holdersLookedForAhead_data()
{
    QTest::addColumn<bool>("atThisPort"); // else at another, free one
    QTest::addColumn<bool>("heldBeforeTheLook");
    QTest::addColumn<int>("waitMs"); // between the look and the open
    QTest::addColumn<bool>("opens");
    QTest::newRow("free, looked at just before") << true << false << 0 << true;
    QTest::newRow("held, looked at just before") << true << true << 0 << false;
    QTest::newRow("held, but another port was looked at") << false << true << 0 << false;
    QTest::newRow("taken after a look that is stale by then") << true << false << 200 << false;
}

void TstComPort::holdersLookedForAhead()
{
    QFETCH(bool, atThisPort);
    QFETCH(bool, heldBeforeTheLook);
    QFETCH(int, waitMs);
    QFETCH(bool, opens);
    TPty pty, elsewhere;
    std::unique_ptr<THolderProcess> other;
    const auto hold = [&] {
        other = std::make_unique<THolderProcess>(QStringList{pty.SlaveName()});
        QVERIFY(other->IsValid());
    };
    if (heldBeforeTheLook)
        hold();
    TComPort com;
    com.SetPort(pty.SlaveName());
    com.LookAhead(atThisPort ? pty.SlaveName() : elsewhere.SlaveName());
    if (waitMs > 0) {
        QTest::qWait(waitMs);
        if (!other)
            hold();
    }
    QCOMPARE(com.TryOpen(), opens);
    if (opens) {
        QCOMPARE(com.Write("\x05"), cwSent);
        QCOMPARE(pty.Read(500, 1), QByteArray("\x05"));
    } else {
        QCOMPARE(com.Failure(), cfBusy);
        QCOMPARE(com.FailureText(),
                 pty.SlaveName() +
                     QStringLiteral(" is in use by process %1 (%2)").arg(other->Pid()).arg(THolderProcess::kName));
    }
}

// The start's rest lasts as long as asked, and what is to come after it is begun once,
// near its end.
void TstComPort::restBeginsTheLookAheadOnceBeforeItEnds()
{
    QElapsedTimer rest;
    rest.start();
    QList<qint64> begunAt;
    PauseWhileStarting(
        100, [&] { begunAt << rest.elapsed(); }, 30);
    const qint64 lasted = rest.elapsed();
    QCOMPARE(begunAt.size(), 1);
    QVERIFY2(begunAt[0] >= 70, QByteArray::number(begunAt[0]));
    QVERIFY2(lasted >= 100, QByteArray::number(lasted));
    // A lead longer than the rest begins it at once.
    begunAt.clear();
    rest.restart();
    PauseWhileStarting(
        20, [&] { begunAt << rest.elapsed(); }, 50);
    QCOMPARE(begunAt.size(), 1);
    QVERIFY(rest.elapsed() >= 20);
}

void TstComPort::fullBufferQueuesWithoutBlocking()
{
    TPty pty;
    TComPort com;
    com.SetPort(pty.SlaveName());
    com.Open();

    // Nobody reads the far side: the system's buffer fills, later bytes wait in our queue.
    // A blocking write would never return here (and ctest's timeout would end the test).
    QList<TComWrite> results;
    for (int i = 0; i < 60000; ++i)
        results << com.Write(QByteArray(1, char(1 + i % 8)));
    // Each write says what became of its byte: sent while the system took them, then queued,
    // then dropped once the queue is full; never sent again after the first that waits.
    QCOMPARE(results.first(), cwSent);
    const qsizetype firstQueued = results.indexOf(cwQueued);
    QVERIFY(firstQueued > 0);
    QVERIFY(!results.mid(firstQueued).contains(cwSent));
    QCOMPARE(results.count(cwQueued), qsizetype(TComPort::kQueueSize)); // nobody drains it meanwhile
    QCOMPARE(results.last(), cwDropped);
    QCoreApplication::processEvents(); // a full buffer must not close the port
    QVERIFY(com.Connected());
    QVERIFY2(com.QueuedBytes() > 0, "expected bytes waiting once the system buffer is full");
    QVERIFY(com.QueuedBytes() <= TComPort::kQueueSize);

    // Once the far side reads again, the queue drains through the event loop.
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += pty.Read(20), com.QueuedBytes() == 0), 5000);
    got += pty.Read(200);
    QVERIFY(got.size() > TComPort::kQueueSize);
    QCOMPARE(got.at(0), char(1));
    QVERIFY(com.Connected());
}

void TstComPort::vanishedFarSideDoesNotHang()
{
    TPty pty;
    TComPort com;
    com.SetPort(pty.SlaveName());
    com.Open();
    com.Write("\x03");
    QCOMPARE(pty.Read(300), QByteArray("\x03"));

    pty.CloseMaster();
    for (int i = 0; i < 50; ++i) {
        com.Write("\x04");
        QCoreApplication::processEvents();
    }
    QTest::qWait(100);
    com.Write("\x05");
    // The gone device was closed, so nothing keeps firing on it.
    QVERIFY(!com.Connected());
    com.Close();
    QVERIFY(!com.Connected());
}

void TstComPort::vanishedFarSideOfIdlePortIsClosed()
{
    // Nothing is written after the far side goes: only the read side can tell, and it
    // must not keep firing on the gone device.
    TPty pty;
    TComPort com;
    com.SetPort(pty.SlaveName());
    com.Open();
    pty.CloseMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!com.Connected(), 2000);
}

void TstComPort::opensOnlyTheSwitchsAdapter_data()
{
    // The switch's adapter and the radio's, each a pseudo-terminal behind a fake /dev node.
    QTest::addColumn<QString>("switchAt"); // its tty now, "" when not plugged in
    QTest::addColumn<QString>("adapter");  // the identity the port must lead to
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("failure"); // "@" for the dev directory
    const QString sw = "usb:0403:6001:SW4711AB";
    QTest::newRow("its name") << "ttyUSB0" << sw << true << "";
    QTest::newRow("under another name") << "ttyUSB1" << sw << true << "";
    // An adapter not seen in this run is named by its ids.
    QTest::newRow("absent, another adapter has its name")
        << ""
        << "usb:0403:6001:SW4711AC" << false
        << "the switch's adapter (0403:6001, serial SW4711AC) is not connected; @/ttyUSB0 is now a CP2102 "
           "(serial RG0815CD)";
    QTest::newRow("no adapter kept: the name as it is") << "ttyUSB1"
                                                        << "" << true << "";
}

void TstComPort::opensOnlyTheSwitchsAdapter()
{
    QFETCH(QString, switchAt);
    QFETCH(QString, adapter);
    QFETCH(bool, opens);
    QFETCH(QString, failure);
    TFakePortTree t;
    TPty radio, sw;
    // The radio's adapter has the name the port was given.
    t.AddUsbAdapter(switchAt == "ttyUSB0" ? "ttyUSB1" : "ttyUSB0", "1-1", "10c4:ea60", "RG0815CD", "CP2102",
                    radio.SlaveName());
    const QString stored = t.Dev() + "/ttyUSB0";
    const QString switchPath = switchAt.isEmpty() ? QString()
                                                  : t.AddUsbAdapter(switchAt, "1-2", "0403:6001", "SW4711AB",
                                                                    "FT232R USB UART", sw.SlaveName());
    TComPort port;
    port.SetPortSources(t.Sources());
    port.SetPort(stored);
    port.SetAdapter(adapter);
    QSignalSpy moved(&port, &TComPort::Moved);
    // At every open alike: the first, and the reopen after the port was closed.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(port.TryOpen(), opens);
        if (opens) {
            const QString expected = adapter.isEmpty() ? stored : switchPath;
            QCOMPARE(port.Port(), expected);
            QCOMPARE(port.Write("\x05"), cwSent);
            TPty &far = adapter.isEmpty() ? radio : sw;
            QCOMPARE(far.Read(500, 1), QByteArray("\x05"));
        } else {
            QCOMPARE(port.Failure(), cfNoAdapter);
            QCOMPARE(port.FailureText(), QString(failure).replace("@", t.Dev()));
            QVERIFY_THROWS_EXCEPTION(EComError, port.Open());
        }
        port.Close();
    }
    if (!adapter.isEmpty()) {
        QCOMPARE(radio.Read(100), QByteArray());
        QCOMPARE(moved.size(), switchAt == "ttyUSB1" ? 1 : 0);
        if (!moved.isEmpty())
            QCOMPARE(moved.first(), (QVariantList{stored, switchPath}));
    }
}

void TstComPort::choosingAPortAdoptsItsAdapter()
{
    TFakePortTree t;
    TPty a, b;
    const QString replaced =
        t.AddUsbAdapter("ttyUSB0", "1-2", "0403:6001", "NEW00001", "FT232R USB UART", a.SlaveName());
    const QString virtualPort = t.AddNode("ttyV0", b.SlaveName());
    TComPort port;
    port.SetPortSources(t.Sources());
    port.SetAdapter("usb:0403:6001:OLD00001");
    port.SetPort(replaced);
    QVERIFY(!port.TryOpen());
    // Chosen again: the adapter behind it now, even one that replaced the old one.
    port.AdoptAdapter();
    QCOMPARE(port.Adapter(), QString("usb:0403:6001:NEW00001"));
    QVERIFY(port.TryOpen());
    port.Close();
    // A port without one: none.
    port.SetPort(virtualPort);
    port.AdoptAdapter();
    QCOMPARE(port.Adapter(), QString());
    QVERIFY(port.TryOpen());
}

QTEST_GUILESS_MAIN(TstComPort)
#include "tst_comport.moc"
