#pragma once

#include <QApplication>

// The program's application object. A failure that escapes any event handler stops at the
// event's delivery and is shown in the default error box (logged when no box can be shown),
// so that no exception ever crosses the event loop.
class TApplication : public QApplication {
    Q_OBJECT
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};
