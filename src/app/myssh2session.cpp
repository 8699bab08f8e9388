#include "app/myssh2session.h"

#include <QStringList>

void MySSH2Session::KeyboardCallback(const QString& name, const QString& instruction,
                                     const QStringList& prompts, QStringList& responses) {
  log(QStringLiteral("Name: ") + name);
  log(QStringLiteral("Instruction: ") + instruction);
  for (const QString& p : prompts) log(p);
  // Only a single question is taken to be the password prompt.
  if (prompts.size() == 1 && !responses.isEmpty()) responses[0] = MyPassword;
}
