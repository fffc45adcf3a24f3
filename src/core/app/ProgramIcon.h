#pragma once

#include <QIcon>

// The program's lit indicator at the sizes window managers and task bars ask for; the
// window and every dialog show it.
QIcon ProgramIcon();
