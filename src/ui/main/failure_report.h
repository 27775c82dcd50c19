#pragma once
// The general error report for failures that reach a window's event handler: a message box with
// the failure's text and the application's title. Qt must not see an exception leave a handler.
#include <exception>

class QWidget;

namespace kelvane {

void ReportFailure(QWidget* parent, const std::exception& failure);

}  // namespace kelvane
