// Logout, shutdown, a closed terminal and Ctrl+C end the program the normal way: the main
// window closes (and so saves) from the event loop.
#include "RecordingModel.h"
#include "RecordingPortIO.h"
#include "SwitchParts.h"

#include "app/MainWindow.h"
#include "app/Program.h"
#include "platform/ComPort.h"
#include "platform/TerminationSignals.h"
#include "switch/SwitchOutput.h"

#include <QtTest>

#include <csignal>

class TstSignals : public QObject {
    Q_OBJECT
private slots:
    void closesTheWindow_data();
    void closesTheWindow();
    void previousHandlersComeBack();
    void oneWatcherAtATime();
    void nothingSentOnceASignalCame();
};

void TstSignals::closesTheWindow_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TstSignals::closesTheWindow()
{
    QFETCH(int, sig);
    TRecordingPortIO io;
    TSwitchParts parts(io);
    TForm1 form(parts.out);
    int saves = 0;
    form.SetSaveStep([&] { ++saves; });
    form.show();
    CloseOnSessionEnd(form);
    QSignalSpy closed(&form, &TForm1::Closed);

    QCOMPARE(::raise(sig), 0); // the process survives: the handler only queues the close
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY(!form.isVisible());
    QCOMPARE(saves, 1);

    // A second signal while closing does nothing more.
    QCOMPARE(::raise(sig), 0);
    QTest::qWait(50);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(saves, 1);
}

void TstSignals::previousHandlersComeBack()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    QCOMPARE(::sigaction(SIGHUP, &ignore, &saved), 0);
    {
        TTerminationSignals watch;
        QVERIFY(watch.Active());
        struct sigaction now {};
        ::sigaction(SIGHUP, nullptr, &now);
        QVERIFY(now.sa_handler != SIG_IGN);
        QSignalSpy received(&watch, &TTerminationSignals::Received);
        ::raise(SIGHUP);
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received[0][0].toInt(), int(SIGHUP));
    }
    struct sigaction after {};
    ::sigaction(SIGHUP, nullptr, &after);
    QVERIFY(after.sa_handler == SIG_IGN);
    ::raise(SIGHUP); // ignored again: the test goes on
    ::sigaction(SIGHUP, &saved, nullptr);
}

void TstSignals::oneWatcherAtATime()
{
    TTerminationSignals first;
    QVERIFY(first.Active());
    QTest::ignoreMessage(QtWarningMsg, "termination signals are watched already");
    TTerminationSignals second;
    QVERIFY(!second.Active());
    QSignalSpy received(&first, &TTerminationSignals::Received);
    ::raise(SIGTERM);
    QTRY_COMPARE(received.count(), 1);
}

void TstSignals::nothingSentOnceASignalCame()
{
    // Selections still queued when the signal comes (a flood of control commands ahead of
    // the signal's turn in the event loop) send nothing.
    TRecordingModel view;
    TComPort com;
    TRecordingPortIO io;
    TSwitchOutput out(view, com, io);
    TPortConfig lpt;
    lpt.Kind = pkLpt;
    lpt.LptBase = 0x378;
    lpt.Code = ocBinary;
    view.model.SetPort(lpt);
    {
        TTerminationSignals watch;
        QVERIFY(watch.Active());
        out.SelectAntenna(1);
        QVERIFY(!TTerminationSignals::Pending());
        ::raise(SIGTERM); // handled at once, in this thread
        QVERIFY(TTerminationSignals::Pending());
        out.SelectAntenna(2);
        out.ResendSelection();
        QCOMPARE(io.writes, (std::vector<TRecordingPortIO::Write>{{0x378, 1}}));
        QSignalSpy received(&watch, &TTerminationSignals::Received);
        QTRY_COMPARE(received.count(), 1);
    }
    // The watch gone (the run over): nothing is pending any more.
    QVERIFY(!TTerminationSignals::Pending());
    out.SelectAntenna(3);
    QCOMPARE(io.writes, (std::vector<TRecordingPortIO::Write>{{0x378, 1}, {0x378, 4}}));
}

QTEST_MAIN(TstSignals)
#include "tst_signals.moc"
