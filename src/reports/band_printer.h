#pragma once
// A small banded page layout: bands of fixed height printed one below the other, with a page
// header and column header at the top of every page and a page footer at the bottom of every
// page. Positions and sizes are in inches, measured from the page's margins and the band's top.
#include <functional>

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>

#include "storage/errors.h"

class QPrinter;

namespace kelvane {

// The printer could not be opened or a page could not be started.
class EPrintError : public Exception {
 public:
  using Exception::Exception;
};

// Painting inside one band. Text is drawn as far as it fits: one-line texts end in an ellipsis
// when cut, and wrapped text keeps only the lines that fit whole, so nothing is printed that the
// page does not show.
class BandCanvas {
 public:
  BandCanvas(QPainter& painter, double dpi, double top, double width, int page)
      : painter_(painter), dpi_(dpi), top_(top), width_(width), page_(page) {}

  int Page() const { return page_; }
  double Width() const { return width_; }

  void Fill(double height, const QColor& color);
  // One line of text with its box's top-left corner at (left, top), at most width wide.
  void Text(double left, double top, double width, const QFont& font, const QString& text,
            Qt::Alignment align = Qt::AlignLeft, const QColor& color = Qt::black);
  // Text wrapped at word boundaries (anywhere in an over-long word) in a fixed box.
  void WrappedText(double left, double top, double width, double height, const QFont& font,
                   const QString& text);
  void Disc(double left, double top, double diameter, const QColor& color);

 private:
  double Px(double inches) const { return inches * dpi_; }

  QPainter& painter_;
  double dpi_;
  double top_;    // of the band, in inches from the top margin
  double width_;  // of the page's printable area, in inches
  int page_;
};

struct Band {
  double height = 0;  // inches
  QColor background = Qt::white;
  std::function<void(BandCanvas&)> paint;
};

// Lays bands out on the printer's pages. The page header and column header open every page; the
// page footer closes every page, the last one too, at the foot of the printable area.
class BandPrinter {
 public:
  BandPrinter(QPrinter& printer, Band pageHeader, Band columnHeader, Band pageFooter);
  ~BandPrinter();
  BandPrinter(const BandPrinter&) = delete;
  BandPrinter& operator=(const BandPrinter&) = delete;

  // Opens the printer and prints the first page's headers; EPrintError when it cannot.
  void Begin();
  // Prints band below the previous one; starts a new page first when the band, together with
  // keepWithNext inches of what follows it, does not fit above the footer (unless the page
  // holds no band of the body yet).
  void Print(const Band& band, double keepWithNext = 0);
  // Closes the current page and starts the next copy of the document on a new page, numbered 1.
  void NextCopy();
  // Prints the last page's footer and ends the job; EPrintError when the job failed.
  void End();
  int Page() const { return page_; }

 private:
  void NewPage(int number);
  void StartPage();
  void FinishPage();
  void Paint(const Band& band, double top);

  QPrinter& printer_;
  QPainter painter_;
  Band pageHeader_, columnHeader_, pageFooter_;
  double dpi_ = 0;
  double pageWidth_ = 0, pageHeight_ = 0;  // printable area, inches
  double y_ = 0;                           // next band's top, inches
  double bodyTop_ = 0;                     // below the page's headers
  int page_ = 0;
};

}  // namespace kelvane
