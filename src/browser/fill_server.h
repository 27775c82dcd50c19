#pragma once
// The program's socket for filling, "kelvane.sock" in the private socket folder: the link hosts
// connect to it and carry the extension's requests; each whole message goes to the FillService
// and its answer back to the host that brought it. Peers of another user are refused. Runs on the
// user-interface thread; the questions the service asks are modal there.
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "browser/fill/fill_service.h"
#include "browser/link/link_wire.h"

class QSocketNotifier;

namespace kelvane {

class FillServer : public QObject {
 public:
  explicit FillServer(fill::FillService& service, QObject* parent = nullptr);
  ~FillServer() override;

  // Listens; false (and a line on standard error naming the socket) when it cannot.
  bool Listen();
  QString SocketPath() const { return path_; }

 private:
  struct Host;
  void Accept();
  void Read(Host& host);

  fill::FillService& service_;
  QString path_;
  int listen_fd_ = -1;
  QSocketNotifier* listen_notifier_ = nullptr;
  std::vector<std::unique_ptr<Host>> hosts_;
};

}  // namespace kelvane
