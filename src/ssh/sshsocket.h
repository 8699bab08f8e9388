#pragma once
// Inside the SSH layer only: the TCP sockets under the link and the forward.

#include <QByteArray>
#include <QString>

#include "ssh/ssherror.h"

namespace sshlayer {

// Connects to host:port within the time-out; -1 with a code on failure. The
// socket is tuned for the link: no delay, keepalive and a bound on unanswered
// sends, so a dead peer is noticed within about the time-out.
int connectTcp(const QString& host, int port, int timeoutMs, Error* error);

// A non-blocking listening socket on address:port, or -1 with a code. A port
// that another socket listens on is refused.
int listenTcp(const QString& address, int port, Error* error);

void setNoDelay(int fd);

// The numeric address and port of a connected socket's peer.
void peerOf(int fd, QByteArray* host, int* port);

}  // namespace sshlayer
