// A failure escaping an event handler is shown and the program goes on: no exception
// crosses the event loop.
#include "app/Application.h"
#include "dialogs/Boxes.h"

#include <QTimer>
#include <QtTest>

#include <new>
#include <stdexcept>

namespace {
// Throws from its event handler, as a handler that runs out of memory would.
class TThrower : public QObject {
public:
    // Must be set before the event is delivered; calling it empty would throw
    // std::bad_function_call and hide the failure under test.
    std::function<void()> fail;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            fail();
        return QObject::event(e);
    }
};
} // namespace

class TstApplication : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void failureIsShown_data();
    void failureIsShown();
    void timerSlotFailureIsShown();

private:
    QList<TBoxRequest> m_boxes;
};

void TstApplication::init()
{
    m_boxes.clear();
    // The hook holds this object's pointer, so cleanup() takes it out again after each test.
    SetBoxHook([this](const TBoxRequest &b) { m_boxes << b; });
}

void TstApplication::cleanup()
{
    SetBoxHook({});
}

void TstApplication::failureIsShown_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    // The expected text is the exception's what() with a full stop added. The thrown int in the
    // third row has no what(), so a fixed text is expected.
    QTest::newRow("out of memory") << 0 << QStringLiteral("std::bad_alloc.");
    QTest::newRow("runtime error") << 1 << QStringLiteral("the port went away.");
    QTest::newRow("anything else") << 2 << QStringLiteral("Unknown failure.");
}

void TstApplication::failureIsShown()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    TThrower t;
    t.fail = [kind] {
        if (kind == 0)
            throw std::bad_alloc();
        if (kind == 1)
            throw std::runtime_error("the port went away");
        throw 42;
    };
    // The event queue takes ownership of the event, hence new. sendPostedEvents() delivers it
    // before returning, so the box is already recorded on the next line.
    QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&t);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("Antenna Switch"));
    QCOMPARE(m_boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(m_boxes[0].text, text);

    // The loop goes on delivering.
    bool later = false;
    QTimer::singleShot(0, this, [&] { later = true; });
    QTRY_VERIFY(later);
}

void TstApplication::timerSlotFailureIsShown()
{
    int runs = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        // The first tick throws before it reaches stop(), so the timer stays active. Only a second
        // tick, which shows the timer survived, stops it and leaves runs at 2.
        if (++runs == 1)
            throw std::runtime_error("first tick");
        timer.stop();
    });
    timer.start(1);
    QTRY_COMPARE(runs, 2);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("first tick."));
}

int main(int argc, char *argv[])
{
    // Written by hand because QTEST_MAIN would create a plain QApplication instead of
    // TApplication.
    TApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    TstApplication test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_application.moc"
