#pragma once
// Message boxes, the two-button message dialog, the beep and the save dialog,
// behind one seam: tests answer them and see what was shown instead of
// blocking on a modal window. Once the program has begun to end none is shown:
// a message box shows nothing, a message dialog answers Cancel and the save
// dialog chooses no file.

#include <QList>
#include <QString>

namespace Dialogs {

// A modal box with the text (shown literally) and one OK button.
void MsgBox(const QString& text);

enum class Answer { Action, Cancel };
// A modal dialog with a message and two buttons; returns the one pressed.
Answer MessageDialog(const QString& message, const QString& actionCaption,
                     const QString& cancelCaption);

void Beep();

// The chosen file's path, or empty when none was chosen.
QString SaveAsDialog(const QString& suggestedFileName);

// --- the seam ---------------------------------------------------------------
struct Shown {
  enum Kind { MsgBox, MessageDialog, Beep, SaveAs } kind;
  QString text;
};

// While a Recorder lives, nothing is shown: every call is recorded, message
// dialogs take the queued answers (Cancel when none is queued) and the save
// dialog the queued file names (none when none is queued).
class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void setNextAnswer(Answer a) { answers.append(a); }
  void setNextFileName(const QString& path) { fileNames.append(path); }
  const QList<Shown>& shown() const { return shown_; }
  QStringList messages() const;  // the texts of the message boxes, in order
  void clear() { shown_.clear(); }

 private:
  friend void Dialogs::MsgBox(const QString&);
  friend Answer Dialogs::MessageDialog(const QString&, const QString&, const QString&);
  friend void Dialogs::Beep();
  friend QString Dialogs::SaveAsDialog(const QString&);
  QList<Answer> answers;
  QStringList fileNames;
  QList<Shown> shown_;
  Recorder* previous_;
};

}  // namespace Dialogs
