// Writes the program icon, drawn by the program's own code, as a PNG file of the size asked for,
// so the installed icons are the ones the program shows. Used at build time only.
#include <cstdio>
#include <cstdlib>

#include <QImage>
#include <QString>

#include "shell/program_icon.h"

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "usage: render_program_icon SIZE FILE.png (SIZE 16 to 1024)\n");
    return 2;
  }
  if (!kelvane::DrawProgramIcon(size).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "render_program_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
