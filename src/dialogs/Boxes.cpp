/*
 * The error boxes here build their caption and text and pass them to ShowBox, which gives the
 * request to the hook if one is set and otherwise blocks until the box is closed.
 */
#include "dialogs/Boxes.h"

#include <QApplication>

namespace {
std::function<void(const TBoxRequest &)> &Hook()
{
    // Built on first call, so it is ready even for a caller running during static initialisation.
    static std::function<void(const TBoxRequest &)> hook;
    return hook;
}
} // namespace

void SetBoxHook(std::function<void(const TBoxRequest &)> hook)
{
    Hook() = std::move(hook);
}

void ShowBox(const QString &caption, const QString &text, QMessageBox::Icon icon, QWidget *parent)
{
    if (Hook()) {
        Hook()(TBoxRequest{caption, text, icon});
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    // Markup in a message, such as "<b>", appears literally.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString DefaultErrorText(const QString &message)
{
    QString text = message;
    // Pairs go first: otherwise "a\r\nb" would get two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // An empty message becomes ".".
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

void ShowDefaultErrorBox(const QString &message, QWidget *parent)
{
    ShowBox(QString::fromLatin1(ApplicationTitle), DefaultErrorText(message), QMessageBox::Critical, parent);
}

void ShowPortInUseBox(const QString &name, QWidget *parent)
{
    ShowBox(QStringLiteral("Error"), QStringLiteral("No  ") + name + QStringLiteral("\n port or it is in use !"),
            QMessageBox::Critical, parent);
}

void BringWaitingBoxForward()
{
    if (QWidget *box = QApplication::activeModalWidget()) {
        box->raise();
        box->activateWindow();
    }
}
