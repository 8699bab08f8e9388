/*
 * Binds the local listening socket and hands it to the session's worker as a forward. A share of
 * the link is kept so the destructor can remove that forward.
 */
#include "ssh/ssh2tunnel.h"

#include <unistd.h>

#include "ssh/ssh2session.h"
#include "ssh/ssherror.h"
#include "ssh/sshlink.h"
#include "ssh/sshsocket.h"
#include "ssh/sshworker.h"

using namespace sshlayer;

SSH2Tunnel::SSH2Tunnel(SSH2Session& session) : session_(session) {}

SSH2Tunnel::~SSH2Tunnel() {
  if (link_ && listenerId_ && link_->worker()) link_->worker()->removeForward(listenerId_);
}

bool SSH2Tunnel::Run(QString* error) {
  Error code = Ok;
  if (listenerId_)
    code = AlreadyRunning;
  else if (!session_.link_ || !session_.link_->authenticated())
    code = NotLoggedIn;
  // listenTcp sets code itself when binding fails.
  const int fd = code == Ok ? listenTcp(LocalAddress, LocalPort, &code) : -1;
  if (fd >= 0) {
    code = session_.link_->startWorker();
    if (code == Ok) {
      link_ = session_.link_;
      listenerId_ = link_->worker()->addForward(fd, RemoteAddress.trimmed().toUtf8(), RemotePort);
    } else {
      ::close(fd);
    }
  }
  if (code != Ok && error) *error = describe(code);
  return code == Ok;
}
