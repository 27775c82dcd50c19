/*
 * Drives poppler's pdftotext and pdftoppm as child processes and turns what they produce into page
 * texts, word boxes and images. Run starts the tool for the three readers. A tool that fails is
 * recorded as a test failure and yields empty output, so the caller carries on with an empty
 * result. FindWord searches words already read, so one PdfWords call can serve many lookups.
 */
#include "pdf_reader.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

namespace kelvane::test {
namespace {

QByteArray Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    return {};
  }
  return process.readAllStandardOutput();
}

// The -bbox output is HTML, so a word arrives with entities: "&amp;" has to become "&" before it
// can be compared.
QString Unescape(const QString& html) { return QTextDocumentFragment::fromHtml(html).toPlainText(); }

}  // namespace

QStringList PdfPages(const QString& pdf) {
  QStringList pages = QString::fromUtf8(Run(PDFTOTEXT, {"-layout", "-enc", "UTF-8", pdf, "-"})).split(QChar('\f'));
  // A form feed ends each page, so "a\fb\f" splits into "a", "b" and an empty piece. Empty output
  // likewise splits into one empty piece, and dropping it leaves no pages.
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

std::vector<PdfWord> PdfWords(const QString& pdf) {
  const QString html = QString::fromUtf8(Run(PDFTOTEXT, {"-bbox", "-enc", "UTF-8", pdf, "-"}));
  static const QRegularExpression token(
      R"re(<page width="([\d.]+)" height="([\d.]+)">|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<PdfWord> words;
  int page = 0;
  double width = 0, height = 0;
  for (auto it = token.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // Only a page tag fills group 1. Tags come in document order, so the words that follow take
    // this page's number and size.
    if (!m.captured(1).isEmpty()) {
      ++page;
      width = m.captured(1).toDouble();
      height = m.captured(2).toDouble();
      continue;
    }
    words.push_back({Unescape(m.captured(7)), page, m.captured(3).toDouble(), m.captured(4).toDouble(),
                     m.captured(5).toDouble(), m.captured(6).toDouble(), width, height});
  }
  return words;
}

PdfWord FindWord(const std::vector<PdfWord>& words, const QString& text, int page, int nth) {
  for (const PdfWord& w : words) {
    // nth counts down only on a word that passes the text and page tests: with nth 1 the first
    // match is skipped and the second returned.
    if (w.text == text && (page == 0 || w.page == page) && nth-- == 0) return w;
  }
  ADD_FAILURE() << "no word \"" << text.toStdString() << "\" on page " << page;
  return {};
}

QImage PdfPageImage(const QString& pdf, int page, int dpi) {
  QTemporaryDir dir;
  const QString base = dir.filePath("page");
  // With -singlefile the output name is base plus ".png", without a page number. The image is read
  // before dir deletes its folder.
  Run(PDFTOPPM, {"-png", "-r", QString::number(dpi), "-f", QString::number(page), "-l", QString::number(page),
                 "-singlefile", pdf, base});
  return QImage(base + ".png");
}

}  // namespace kelvane::test
