#pragma once
// The program's one menu bar: File (Quit) and Edit (the standard editing items).

class QMenuBar;
class QWidget;

namespace MainMenuBar {
// A new bar for `parent`; each item is named as its design names it
// (FileMenu, FileQuit, EditMenu, EditUndo, ..., EditSelectAll).
QMenuBar* create(QWidget* parent);
}  // namespace MainMenuBar
