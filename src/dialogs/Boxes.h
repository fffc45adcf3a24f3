#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// The program's title; the caption of the default error box.
inline constexpr const char ApplicationTitle[] = "Antenna Switch";

struct TBoxRequest {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// A modal box with an OK button.
void ShowBox(const QString &caption, const QString &text, QMessageBox::Icon icon, QWidget *parent = nullptr);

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
