#pragma once
// Qt's own texts (standard buttons, file dialogs, text fields' context menus)
// in Spanish, like every other text of the program.

namespace QtSpanish {

// Installs Qt's Spanish translation into the running application. False when
// it is not installed on this machine: Qt's texts then stay in English.
bool load();

}  // namespace QtSpanish
