/*
 * Binds a libssh channel to a job's Events. The three hooks cast the userdata back to Events and
 * forward data, EOF and close to it. release frees the channel. forget only detaches the callbacks
 * and leaves the channel to the session, which is all the destructor does.
 */
#include "ssh/sshjob.h"

namespace {

int dataHook(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr, void* user) {
  // The count onData returns goes back to libssh as the bytes the job consumed.
  return static_cast<SshChannel::Events*>(user)->onData(static_cast<const char*>(data), len,
                                                        isStderr != 0);
}

void eofHook(ssh_session, ssh_channel, void* user) {
  static_cast<SshChannel::Events*>(user)->onEof();
}

void closeHook(ssh_session, ssh_channel, void* user) {
  static_cast<SshChannel::Events*>(user)->onClose();
}

}  // namespace

SshChannel::SshChannel(ssh_session session, Events* events) {
  channel_ = ssh_channel_new(session);
  // When ssh_channel_new fails, channel_ stays null and release and forget do nothing.
  if (!channel_) return;
  // The struct must outlive the registration, which is why it is a member and copying is deleted.
  ssh_callbacks_init(&callbacks_);
  callbacks_.userdata = events;
  callbacks_.channel_data_function = dataHook;
  callbacks_.channel_eof_function = eofHook;
  callbacks_.channel_close_function = closeHook;
  ssh_set_channel_callbacks(channel_, &callbacks_);
}

SshChannel::~SshChannel() { forget(); }

void SshChannel::release() {
  if (!channel_) return;
  ssh_remove_channel_callbacks(channel_, &callbacks_);
  ssh_channel_free(channel_);
  channel_ = nullptr;
}

void SshChannel::forget() {
  if (!channel_) return;
  ssh_remove_channel_callbacks(channel_, &callbacks_);
  channel_ = nullptr;
}
