#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// The program's title; the caption of the default error box.
inline constexpr const char ApplicationTitle[] = "Antenna Switch";

struct TBoxRequest {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString informative; // a line under the text that says more ("" for none)
};

// A modal box with an OK button, wholly on the main window's screen (scrolling where it is
// taller or wider); informative, when given, under the text. NewBox() makes it without
// showing it.
std::unique_ptr<QMessageBox> NewBox(const QString &caption, const QString &text, QMessageBox::Icon icon,
                                    QWidget *parent = nullptr);
void ShowBox(const QString &caption, const QString &text, QMessageBox::Icon icon, QWidget *parent = nullptr,
             const QString &informative = {});

// "Error" box for a serial port that could not be opened.
void ShowPortInUseBox(const QString &name, QWidget *parent = nullptr);

// The default error box for a failure that a handler does not catch itself: caption the
// application title, error icon, the message ending with a full stop, a lone "\r" shown
// as a line break.
void ShowDefaultErrorBox(const QString &message, QWidget *parent = nullptr);
QString DefaultErrorText(const QString &message);

// A box that waits for the operator's answer, if one does, comes forward: a second start
// of the program brings up what the first one waits on.
void BringWaitingBoxForward();

// Tests observe boxes instead of having them block: while a hook is set, every box goes
// to it and none is shown. Pass an empty function to show boxes again.
void SetBoxHook(std::function<void(const TBoxRequest &)> hook);
