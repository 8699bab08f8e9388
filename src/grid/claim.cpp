// Claiming and releasing a slot from its button.
#include "cuadrante.h"

void Cuadrante::Slot_Action(BevelButton*, const SlotModel::Slot&) {}
