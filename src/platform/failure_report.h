#pragma once
// The program's title on message boxes, and the general error report for failures that reach an
// event handler: a message box with the failure's text under that title. Qt must not see an
// exception leave a handler.
#include <exception>

#include <QString>

class QWidget;

namespace kelvane {

// The application's display name ("Kelvane" once the program has named itself); "Kelvane" when
// the application has no name at all.
QString ApplicationTitle();

void ReportFailure(QWidget* parent, const std::exception& failure);

}  // namespace kelvane
