/*
 * Carries the come-forward request over a Qt local server: the copy holding the lock listens, and
 * a later copy keeps trying to connect until its time runs out.
 */
#include "app/SingleInstance.h"

#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

void TSingleInstance::Listen(const QString &serverName)
{
    // The lock is ours: a server still there was left by a copy that was killed.
    QLocalServer::removeServer(serverName);
    auto *server = new QLocalServer(this);
    m_server = server;
    // Has to come before listen(), which creates the pipe with these access options.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        // Several clients may be pending at one signal; all are dropped, then one ComeForward
        // answers them together.
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            socket->disconnectFromServer();
            socket->deleteLater();
        }
        emit ComeForward();
    });
    if (!server->listen(serverName))
        qCWarning(lcApp).noquote() << "cannot listen at" << serverName + QStringLiteral(":") << server->errorString()
                                   << "- a second copy cannot bring this one forward";
}

bool TSingleInstance::AskFirstCopy(const QString &serverName, int ms)
{
    const QDeadlineTimer deadline(ms);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(serverName);
        // Connecting is the request; nothing needs to be said.
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            socket.disconnectFromServer();
            return true;
        }
        // Tested after the attempt, so even 0 ms tries once; with 1000, attempts that fail at once
        // repeat roughly every 50 ms.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}
