#pragma once
// The statistics window: the minutes of activity of every slot, for today or
// for a range of days, in a grid laid out like the slot grid, and each slot's
// share of the total in a list.

#include <vector>

#include "ui/slotgrid.h"
#include "ui/window.h"

class BevelButton;
class Listbox;
class QLabel;
class QLineEdit;

class Stats : public Window {
  Q_OBJECT
 public:
  Stats();

  // Today's minutes, then the credit line.
  void Event_Open() override;

  // The window's bevel button of that name, first in creation order; none when there is none.
  BevelButton* ControlByName(const QString& name) const;
  // Every cell back to "0" without picture.
  void Zerostats();

  void BevelButton1_Action();   // Salir
  void BevelButton18_Action();  // Hoy
  void BevelButton19_Action();  // Busca
  void BevelButton20_Action();  // Porcentaje
  void Listbox1_Open();
  void PushButton1_Action();  // CERRAR

 private:
  void createControls();
  void createFooterControl(const QString& name);
  // Runs one selection of minutes and shows it in the cells; false when the
  // database failed: the cells then keep what they showed.
  template <typename Select>
  bool fill(Select select);
  void accumulate(const std::vector<qint64>& minutes);
  // The same caption, without picture, in all 208 cells.
  void showInEveryCell(const QString& caption);

  SlotGrid::Cells cells_;
  struct FooterControl;
  BevelButton* BevelButton1 = nullptr;
  QLabel* Label3 = nullptr;
  BevelButton* BevelButton18 = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* TextField1 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* TextField2 = nullptr;
  BevelButton* BevelButton19 = nullptr;
  BevelButton* BevelButton20 = nullptr;
  Listbox* Listbox1 = nullptr;
  BevelButton* PushButton1 = nullptr;
  QLabel* Label6 = nullptr;
};
