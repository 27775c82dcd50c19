#pragma once
// The program's icon, drawn at any size: a white padlock on a dark blue rounded square.
#include <QIcon>
#include <QImage>

namespace kelvane {

QImage DrawProgramIcon(int size);
// The icon at 16, 32 and 48 pixels.
QIcon ProgramIcon();

}  // namespace kelvane
