/*
 * Lays out bands on a printer's pages and paints them through a QPainter. The calls run Begin,
 * then Print for each band of the body, NextCopy between copies, and End; y_ carries the next free
 * position from one call to the next. Each band is painted through a BandCanvas made for it alone,
 * which turns inches into device pixels and knows the band's top and the page number. Failures
 * surface as EPrintError, and the destructor then drops the job.
 */
#include "reports/band_printer.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPrinter>
#include <QTextLayout>

#include "storage/safe_file.h"

namespace kelvane {

void BandCanvas::Fill(double height, const QColor& color) {
  if (color == QColor(Qt::white)) return;  // the paper already is
  painter_.fillRect(QRectF(0, Px(top_), Px(width_), Px(height)), color);
}

void BandCanvas::Text(double left, double top, double width, const QFont& font, const QString& text,
                       Qt::Alignment align, const QColor& color) {
  if (text.isEmpty()) return;
  // Measured on the printer, not the screen, so that the widths are in the same pixels as
  // Px(width) and the text is cut at the right place.
  const QFontMetricsF metrics(font, painter_.device());
  QString line = text;
  // Breaks become blanks before the text is measured, so a CR LF pair leaves two blanks.
  line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  line = metrics.elidedText(line, Qt::ElideRight, Px(width));
  painter_.setFont(font);
  painter_.setPen(color);
  painter_.drawText(QRectF(Px(left), Px(top_ + top), Px(width), metrics.height()),
                    static_cast<int>(align | Qt::AlignTop) | Qt::TextSingleLine | Qt::TextDontClip, line);
}

void BandCanvas::WrappedText(double left, double top, double width, double height, const QFont& font,
                              const QString& text) {
  if (text.isEmpty()) return;
  QString lines = text;
  // The pair goes first: replaced one by one, CR and LF would give two separators and an empty
  // line between the texts. QTextLayout breaks lines at this separator, not at a plain line feed.
  lines.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
  lines.replace(QLatin1Char('\r'), QChar::LineSeparator).replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(lines, font, painter_.device());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  double y = 0;
  const double maxHeight = Px(height);
  int fitting = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(Px(width));
    // With a box of 306 pixels and lines of 100, lines end at 100, 200 and 300; the fourth would
    // end at 400 and stops the loop. It already exists in the layout by then, which is why
    // fitting, not the layout's line count, limits the drawing below.
    if (y + line.height() > maxHeight) break;
    line.setPosition(QPointF(0, y));
    y += line.height();
    ++fitting;
  }
  layout.endLayout();
  painter_.setPen(Qt::black);
  const QPointF origin(Px(left), Px(top_ + top));
  for (int i = 0; i < fitting; ++i) layout.lineAt(i).draw(&painter_, origin);
}

void BandCanvas::Disc(double left, double top, double diameter, const QColor& color) {
  painter_.save();
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(color);
  painter_.drawEllipse(QRectF(Px(left), Px(top_ + top), Px(diameter), Px(diameter)));
  painter_.restore();
}

BandPrinter::BandPrinter(QPrinter& printer, Band pageHeader, Band columnHeader, Band pageFooter)
    : printer_(printer),
      pageHeader_(std::move(pageHeader)),
      columnHeader_(std::move(columnHeader)),
      pageFooter_(std::move(pageFooter)) {}

BandPrinter::~BandPrinter() {
  // Only reached active when printing failed: drop the job rather than finish half a document.
  if (painter_.isActive()) {
    // Abort comes before end, which by itself would complete the job.
    printer_.abort();
    painter_.end();
  }
}

namespace {

QString Destination(const QPrinter& printer) {
  if (printer.outputFormat() == QPrinter::PdfFormat) {
    return printer.outputFileName().isEmpty() ? QStringLiteral("a PDF file without a name")
                                              : QStringLiteral("the file \"%1\"").arg(printer.outputFileName());
  }
  return printer.printerName().isEmpty() ? QStringLiteral("the printer: no printer is installed")
                                         : QStringLiteral("the printer \"%1\"").arg(printer.printerName());
}

// A listing holds every password in clear. The PDF writer creates its file with the umask's
// mode, keeps the mode of a file it truncates and follows links, so the file is prepared first
// (owner-only, links resolved under the rule for shared folders) and the writer is given the
// real file.
void PrepareOutputFile(QPrinter& printer) {
  if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty()) return;
  try {
    const std::string realName = PrepareOwnerOnlyFile(QFile::encodeName(printer.outputFileName()).toStdString());
    printer.setOutputFileName(QFile::decodeName(QByteArray::fromStdString(realName)));
  } catch (const EStreamError& refused) {
    // Callers of Begin get one type of error for a refused file and a refused printer. Both texts
    // go into a single arg call, so a "%2" within the file name is not taken for a placeholder.
    throw EPrintError(QStringLiteral("Cannot print to %1: %2")
                          .arg(Destination(printer), QString::fromStdString(refused.what()))
                          .toStdString());
  }
}

}  // namespace

void BandPrinter::Begin() {
  // Must come before the painter starts, since that opens the output file under the name set by
  // then.
  PrepareOutputFile(printer_);
  if (!painter_.begin(&printer_)) {
    throw EPrintError(QStringLiteral("Cannot print to %1.").arg(Destination(printer_)).toStdString());
  }
  dpi_ = printer_.resolution();
  // The area inside the margins: landscape Letter with half-inch margins gives 10 by 7.5 inches.
  const QRectF area = printer_.pageLayout().paintRect(QPageLayout::Inch);
  pageWidth_ = area.width();
  pageHeight_ = area.height();
  page_ = 1;
  StartPage();
}

void BandPrinter::Print(const Band& band, double keepWithNext) {
  const double bottom = pageHeight_ - pageFooter_.height;
  // On a page 7.5 inches high with a 0.42 inch footer, bottom is 7.08; a band of 1.00 at 6.20
  // would end at 7.20 and moves to a new page. The test against bodyTop_ lets a band too tall for
  // any page print on an empty one instead of leaving a blank page before it.
  if (y_ + band.height + keepWithNext > bottom && y_ > bodyTop_) NewPage(page_ + 1);
  Paint(band, y_);
  y_ += band.height;
}

void BandPrinter::NextCopy() { NewPage(1); }

void BandPrinter::End() {
  FinishPage();
  if (!painter_.end() || printer_.printerState() == QPrinter::Error) {
    throw EPrintError(QStringLiteral("Printing to %1 failed.").arg(Destination(printer_)).toStdString());
  }
}

void BandPrinter::NewPage(int number) {
  FinishPage();
  if (!printer_.newPage()) {
    throw EPrintError(QStringLiteral("Cannot start a new page on %1.").arg(Destination(printer_)).toStdString());
  }
  // Changed only after FinishPage, whose footer still carries the old number, and before
  // StartPage, whose headers get the new one.
  page_ = number;
  StartPage();
}

void BandPrinter::StartPage() {
  y_ = 0;
  Paint(pageHeader_, y_);
  y_ += pageHeader_.height;
  Paint(columnHeader_, y_);
  y_ += columnHeader_.height;
  bodyTop_ = y_;
}

void BandPrinter::FinishPage() { Paint(pageFooter_, pageHeight_ - pageFooter_.height); }

void BandPrinter::Paint(const Band& band, double top) {
  BandCanvas canvas(painter_, dpi_, top, pageWidth_, page_);
  // The background goes first, as it would cover the text. A band without a paint function, such
  // as a spacer, just takes up its height.
  canvas.Fill(band.height, band.background);
  if (band.paint) band.paint(canvas);
}

}  // namespace kelvane
