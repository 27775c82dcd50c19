#pragma once
// Reads a PDF file back through poppler's command-line tools.
#include <vector>

#include <QImage>
#include <QString>
#include <QStringList>

namespace kelvane::test {

// The text of every page, in layout order (pdftotext -layout), one entry per page.
QStringList PdfPages(const QString& pdf);

struct PdfWord {
  QString text;
  int page;                           // from 1
  double xMin, yMin, xMax, yMax;      // points from the page's top-left corner
  double pageWidth, pageHeight;       // points
};
// Every word with its box (pdftotext -bbox).
std::vector<PdfWord> PdfWords(const QString& pdf);
// The word with this text on page (0: any page), the first or a later one (nth from 0); fails the
// test when there is none.
PdfWord FindWord(const std::vector<PdfWord>& words, const QString& text, int page = 0, int nth = 0);

// One page rendered at dpi dots per inch (pdftoppm).
QImage PdfPageImage(const QString& pdf, int page, int dpi);

}  // namespace kelvane::test
