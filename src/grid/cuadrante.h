#pragma once
// The slot grid window: 208 slot buttons (thirteen modes by sixteen bands)
// with their headers, the footer, the load when it opens and the 8-second
// poll of the change counter.

#include <array>
#include <functional>

#include "app/opengrid.h"
#include "db/slotmodel.h"
#include "ui/slotgrid.h"
#include "ui/window.h"

class BevelButton;
class DatabaseRow;
class QLabel;
class QTimer;
class RowSet;

class Cuadrante : public Window, public OpenGrid {
  Q_OBJECT
 public:
  Cuadrante();

  // Takes the counter copy, loads the whole grid, closes the loading splash.
  void Event_Open() override;
  // Reloads texts and every slot from the database; throws DatabaseException
  // where it stops, leaving the grid as far as it got.
  void Refrescando();
  void Timer1_Action();

  // Every slot button's click: claim or release (claim.cpp).
  void Slot_Action(BevelButton* button, const SlotModel::Slot& slot);

  // The one-slot rule and the change counter (claim.cpp); a claim adds its
  // Busy row with its other writes (EventStore::claimSlot).
  // The one-slot rule before the spot window: `busyRows` is the operator's
  // count of Busy rows, read with the slot at the click.
  void Checkbusy(qint64 busyRows);
  // Part of a release's transaction: a failure ends the whole release.
  void Delbusy(const QString& callsign);
  // Increments the change counter; a stale copy reloads the grid.
  void Sumasecuencia() override;

  void PushButton1_Action();    // Salir
  void BevelButton1_Action();   // VLChat
  void BevelButton18_Action();  // Stats
  void BevelButton19_Action();  // Admin

  BevelButton* slotButton(const SlotModel::Slot& slot) const;

  // The spot window switches the poll off while it is open.
  void pausePoll() override;
  void resumePoll() override;

  QTimer* Timer1 = nullptr;

 protected:
  void Event_Close() override;

 private:
  void createControls();
  BevelButton* createSlot(const SlotModel::Slot& slot, ControlRecord record);
  // The message, the title and the "Admin" button, from this client's copies.
  void showTexts();
  void loadSlots();
  // One mode's two tables, read alone (a click on a slot never read).
  void loadMode(const SlotModel::Mode& m);
  void showMode(const SlotModel::Mode& m, const RowSet& occupants, const RowSet& enablement);
  // A slot's button as its stored row says: caption, tooltip, picture.
  void showStored(const SlotModel::Slot& slot, const DatabaseRow& row);
  void claim(BevelButton* button, const SlotModel::Slot& slot, const QString& when,
             qint64 busyRows);
  void release(BevelButton* button, const SlotModel::Slot& slot, const QString& occupant,
               const QString& when);
  // The counter's new value, written by this client: the copy becomes the
  // value written, and a copy that was stale before reloads the grid.
  void counterWritten(qint64 written);
  // Shows the slot as stored now; returns its occupant.
  QString showHolder(const SlotModel::Slot& slot);
  // Runs a reload after a click's writes committed or rolled back: a failure
  // is told as a failed reload, never as a failed claim or release.
  void reloadAfterWrites(const std::function<void()>& load);
  // Shows one failure message at a time; a poll waits while one is open.
  void report(const QString& text);

  SlotGrid::Cells slots_;
  struct FooterControl;
  void createFooterControl(const QString& name);
  BevelButton* PushButton1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  BevelButton* BevelButton1 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  BevelButton* BevelButton18 = nullptr;
  BevelButton* BevelButton19 = nullptr;
  bool failing_ = false;  // the last load stopped part-way: the next poll loads again
  Busy messageOpen_;      // a modal message of this window is on screen
  Busy handlers_;         // handlers of this window now running: no poll meanwhile
  // Each mode's tables read once since the window opened: an empty table then
  // shows the design's state, and its slots may be claimed and released.
  std::array<bool, SlotModel::kModes.size()> modeRead_{};
};
