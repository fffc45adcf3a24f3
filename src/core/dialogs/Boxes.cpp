#include "dialogs/Boxes.h"

#include "dialogs/Placement.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

namespace {
std::function<void(const TBoxRequest &)> &Hook()
{
    static std::function<void(const TBoxRequest &)> hook;
    return hook;
}

// A box lays itself out as it shows; then it is kept on the screen like the dialogs.
class TBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        // Without a parent, Qt centres a box on the screen under the mouse pointer; it belongs
        // on the main window's.
        if (!parentWidget() && QGuiApplication::screenAt(frameGeometry().center()) != HomeScreen())
            CentreOnScreen(*this);
        m_fit.Fit();
    }
    bool event(QEvent *event) override
    {
        // A box sizes itself again at each layout request, from its layout; once its contents
        // scroll that is the scroll area's, and the box keeps the size it was cut to.
        const bool result = event->type() == QEvent::LayoutRequest && ScrolledContents(*this)
                                ? QDialog::event(event)
                                : QMessageBox::event(event);
        m_fit.Event(event);
        return result;
    }

private:
    TScreenFit m_fit{*this};
};
} // namespace

std::unique_ptr<QMessageBox> NewBox(const QString &caption, const QString &text, QMessageBox::Icon icon,
                                    QWidget *parent)
{
    auto box = std::make_unique<TBox>(icon, caption, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    return box;
}

void SetBoxHook(std::function<void(const TBoxRequest &)> hook)
{
    Hook() = std::move(hook);
}

void ShowBox(const QString &caption, const QString &text, QMessageBox::Icon icon, QWidget *parent,
             const QString &informative)
{
    if (Hook()) {
        Hook()(TBoxRequest{caption, text, icon, informative});
        return;
    }
    const std::unique_ptr<QMessageBox> box = NewBox(caption, text, icon, parent);
    if (!informative.isEmpty()) {
        box->setInformativeText(informative);
        // A port's name shows as it is, whatever characters it holds.
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    box->exec();
}

QString DefaultErrorText(const QString &message)
{
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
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
