#pragma once
// The program's icon, drawn at any size: a white padlock on a dark blue rounded square. Open, it is
// the tray's picture while the vault shows without asking for its master password.
#include <QIcon>
#include <QImage>

namespace kelvane {

enum class Padlock { Closed, Open };

QImage DrawProgramIcon(int size, Padlock padlock = Padlock::Closed);
// The icon at 16, 32 and 48 pixels.
QIcon ProgramIcon(Padlock padlock = Padlock::Closed);

}  // namespace kelvane
