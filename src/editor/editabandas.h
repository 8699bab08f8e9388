#pragma once
// The slot enablement editor: one button per slot that opens ("ON") or
// closes ("OFF") it for the operators' grids, stored at each click.

#include <array>

#include "db/slotmodel.h"
#include "ui/slotgrid.h"
#include "ui/window.h"

class BevelButton;
class QLabel;

class Editabandas : public Window {
  Q_OBJECT
 public:
  Editabandas();

  // Shows every slot as its enablement table holds it.
  void Event_Open() override;

  // Every slot button's click: switches the slot and stores its new state.
  void Slot_Action(BevelButton* button, const SlotModel::Slot& slot);
  void PushButton1_Action();  // Salir

  BevelButton* slotButton(const SlotModel::Slot& slot) const { return slots_[slot]; }

 private:
  void createControls();
  BevelButton* createSlot(ControlRecord record);
  // Shows one mode's slots as its enablement table holds them.
  void loadMode(const SlotModel::Mode& m);
  void createExitOrCredit(const QString& name);

  SlotGrid::Cells slots_;
  // Each mode's table read once: a slot never read is not switched blind.
  std::array<bool, SlotModel::kModes.size()> modeRead_{};
  BevelButton* PushButton1 = nullptr;
  QLabel* Label3 = nullptr;
};
