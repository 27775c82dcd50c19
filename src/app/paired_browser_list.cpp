/*
 * Presents the filling service's associations to the Options dialog as Qt strings and dates.
 * Nothing is cached: List reads the service anew, and changes go straight to it by id.
 */
#include "app/paired_browser_list.h"

#include "browser/fill/fill_service.h"

namespace kelvane {
namespace {

// Zero or less gives a null QDateTime instead of a date in 1970.
QDateTime TimeOf(std::int64_t seconds) {
  return seconds > 0 ? QDateTime::fromSecsSinceEpoch(seconds) : QDateTime();
}

}  // namespace

std::vector<PairedBrowser> PairedBrowserList::List() {
  std::vector<PairedBrowser> list;
  for (const fill::Association& association : service_.Associations()) {
    list.push_back({association.id, QString::fromStdString(association.name),
                    QString::fromStdString(association.browser), QString::fromStdString(association.profile),
                    TimeOf(association.approvedAt), TimeOf(association.lastUsedAt)});
  }
  return list;
}

void PairedBrowserList::Rename(const std::string& id, const QString& name) {
  service_.Rename(id, name.toStdString());
}

void PairedBrowserList::Revoke(const std::string& id) { service_.Revoke(id); }

}  // namespace kelvane
