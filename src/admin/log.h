#pragma once
// The activity log viewer: every record of the Log table in one list, its
// export to a CSV file and the way to the purge.

#include <QString>

#include "ui/window.h"

class LogRecords;
class QPushButton;
class QTableView;
class LogTable;

class Log : public Window {
  Q_OBJECT
 public:
  Log();

  // Fills the list once, as the window opens.
  void Event_Open() override;
  // Shown again: a list whose loading failed is loaded again, one that
  // loaded stays as it is.
  void loadAgainIfFailed();

  void PushButton1_Action();  // Cerrar
  void PushButton2_Action();  // Exportar CVS
  void PushButton3_Action();  // Borrar LOG

  // Appends one CSV line per record to the file at `path`, in blocks; false
  // with the reason in Spanish when the file cannot be opened or written.
  static bool appendCsv(const LogTable& records, const QString& path, QString* error);

 private:
  void Listbox1_Open();

  // A view over the records, painted like every list (see ui/listbox.h).
  QTableView* Listbox1;
  LogRecords* Listbox1_model;
  QPushButton* PushButton1;
  QPushButton* PushButton2;
  QPushButton* PushButton3;
  bool loaded_ = false;
};
