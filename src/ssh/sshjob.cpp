#include "sshjob.h"

namespace {

int dataHook(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr, void* user) {
  return static_cast<SshChannel::Events*>(user)->onData(static_cast<const char*>(data), len, isStderr != 0);
}

void eofHook(ssh_session, ssh_channel, void* user) { static_cast<SshChannel::Events*>(user)->onEof(); }

void closeHook(ssh_session, ssh_channel, void* user) { static_cast<SshChannel::Events*>(user)->onClose(); }

}  // namespace

SshChannel::SshChannel(ssh_session session, Events* events) {
  m_channel = ssh_channel_new(session);
  if (!m_channel) return;
  ssh_callbacks_init(&m_callbacks);
  m_callbacks.userdata = events;
  m_callbacks.channel_data_function = dataHook;
  m_callbacks.channel_eof_function = eofHook;
  m_callbacks.channel_close_function = closeHook;
  ssh_set_channel_callbacks(m_channel, &m_callbacks);
}

SshChannel::~SshChannel() { forget(); }

void SshChannel::release() {
  if (!m_channel) return;
  ssh_remove_channel_callbacks(m_channel, &m_callbacks);
  ssh_channel_free(m_channel);
  m_channel = nullptr;
}

void SshChannel::forget() {
  if (!m_channel) return;
  ssh_remove_channel_callbacks(m_channel, &m_callbacks);
  m_channel = nullptr;
}
