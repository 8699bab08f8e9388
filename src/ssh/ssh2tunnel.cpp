#include "ssh2tunnel.h"

#include <unistd.h>

#include "ssh2session.h"
#include "ssherror.h"
#include "sshlink.h"
#include "sshsocket.h"
#include "sshworker.h"

using namespace sshlayer;

SSH2Tunnel::SSH2Tunnel(SSH2Session& session) : m_session(session) {}

SSH2Tunnel::~SSH2Tunnel() {
  if (m_link && m_listenerId && m_link->worker()) m_link->worker()->removeForward(m_listenerId);
}

bool SSH2Tunnel::Run(QString* error) {
  int code = Ok;
  if (m_listenerId)
    code = AlreadyRunning;
  else if (!m_session.m_link || !m_session.m_link->authenticated())
    code = NotLoggedIn;
  const int fd = code == Ok ? listenTcp(LocalAddress, LocalPort, &code) : -1;
  if (fd >= 0) {
    code = m_session.m_link->startWorker();
    if (code == Ok) {
      m_link = m_session.m_link;
      m_listenerId = m_link->worker()->addForward(fd, RemoteAddress.trimmed().toUtf8(), RemotePort);
    } else {
      ::close(fd);
    }
  }
  if (code != Ok && error) *error = describe(code);
  return code == Ok;
}
