#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/program.h"

namespace Dialogs {

namespace {

Recorder* recorder = nullptr;

// A dialog has no parent: the window that was active when it opened may close
// while the dialog waits (a spot window ending its claim) and be deleted,
// taking its children with it, a dialog on the caller's stack included. It is
// centred by hand over that window instead.
int runCentred(QDialog& dialog) {
  dialog.setWindowModality(Qt::ApplicationModal);
  // A dialog of its own, not a window to minimise or maximise.
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
  if (const QWidget* over = QApplication::activeWindow()) {
    dialog.show();  // its size is known once it is laid out for showing
    dialog.move(over->frameGeometry().center() - dialog.rect().center());
  }
  return dialog.exec();
}

}  // namespace

Recorder::Recorder() : previous_(recorder) { recorder = this; }
Recorder::~Recorder() { recorder = previous_; }

QStringList Recorder::messages() const {
  QStringList out;
  for (const Shown& s : shown_)
    if (s.kind == Shown::MsgBox) out << s.text;
  return out;
}

void MsgBox(const QString& text) {
  // Nobody would read it: the program ends without waiting for an answer.
  if (Program::ending()) return;
  if (recorder) {
    recorder->shown_.append({Shown::MsgBox, text});
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  runCentred(box);
}

Answer MessageDialog(const QString& message, const QString& actionCaption,
                     const QString& cancelCaption) {
  if (Program::ending()) return Answer::Cancel;
  if (recorder) {
    recorder->shown_.append({Shown::MessageDialog, message});
    return recorder->answers.isEmpty() ? Answer::Cancel : recorder->answers.takeFirst();
  }
  QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::NoButton);
  box.setTextFormat(Qt::PlainText);
  QPushButton* action = box.addButton(actionCaption, QMessageBox::AcceptRole);
  box.addButton(cancelCaption, QMessageBox::RejectRole);
  box.setDefaultButton(action);
  runCentred(box);
  return box.clickedButton() == action ? Answer::Action : Answer::Cancel;
}

void Beep() {
  if (recorder) {
    recorder->shown_.append({Shown::Beep, QString()});
    return;
  }
  QApplication::beep();
}

QString SaveAsDialog(const QString& suggestedFileName) {
  if (Program::ending()) return {};
  if (recorder) {
    recorder->shown_.append({Shown::SaveAs, suggestedFileName});
    return recorder->fileNames.isEmpty() ? QString() : recorder->fileNames.takeFirst();
  }
  QFileDialog dialog;
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The export appends to a chosen file that exists: nothing to overwrite.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setDirectory(QDir::home());
  dialog.setNameFilters(
      {QStringLiteral("Archivos CSV (*.csv)"), QStringLiteral("Todos los archivos (*)")});
  dialog.selectFile(suggestedFileName);
  if (runCentred(dialog) != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

}  // namespace Dialogs
