/*
 * Builds the File and Edit menus from a fixed table, giving each menu and action its design name
 * as object name so it can be looked up. Quit calls Program::beginEnding. Every other
 * non-separator action passes its name to editFocused, which applies the edit to whichever
 * QLineEdit or QTextEdit has the focus when the action fires.
 */
#include "ui/mainmenubar.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "ui/program.h"

namespace {

// One table row: the menu's object name, the action's object name, its caption with its &
// mnemonic, and the shortcut text.
struct Item {
  const char* menu;
  const char* name;
  const char* text;
  const char* shortcut;  // empty: none
};

// Menu order as shown; "-" is a separator.
constexpr Item kItems[] = {
    {"FileMenu", "FileQuit", "&Quit", "Ctrl+Q"},
    {"EditMenu", "EditUndo", "&Undo", "Ctrl+Z"},
    {"EditMenu", "EditSeparator1", "-", ""},
    {"EditMenu", "EditCut", "Cu&t", "Ctrl+X"},
    {"EditMenu", "EditCopy", "&Copy", "Ctrl+C"},
    {"EditMenu", "EditPaste", "&Paste", "Ctrl+V"},
    {"EditMenu", "EditClear", "&Delete", ""},
    {"EditMenu", "EditSeparator2", "-", ""},
    {"EditMenu", "EditSelectAll", "Select &All", "Ctrl+A"},
};

// The standard editing action on whichever text field has the focus.
void editFocused(const char* name) {
  // Looked up on each trigger, so the action follows the focus. For any widget other than the two
  // handled types nothing happens.
  QWidget* w = QApplication::focusWidget();
  const QByteArray n(name);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (n == "EditUndo")
      e->undo();
    else if (n == "EditCut")
      e->cut();
    else if (n == "EditCopy")
      e->copy();
    else if (n == "EditPaste")
      e->paste();
    else if (n == "EditClear")
      e->del();
    else if (n == "EditSelectAll")
      e->selectAll();
  } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
    // QTextEdit has no del(), so Delete removes the cursor's selection; with nothing selected it
    // does nothing.
    if (n == "EditUndo")
      t->undo();
    else if (n == "EditCut")
      t->cut();
    else if (n == "EditCopy")
      t->copy();
    else if (n == "EditPaste")
      t->paste();
    else if (n == "EditClear")
      t->textCursor().removeSelectedText();
    else if (n == "EditSelectAll")
      t->selectAll();
  }
}

}  // namespace

namespace MainMenuBar {

QMenuBar* create(QWidget* parent) {
  auto* bar = new QMenuBar(parent);
  bar->setObjectName(QStringLiteral("MainMenuBar"));
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("FileMenu"));
  QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
  edit->setObjectName(QStringLiteral("EditMenu"));
  for (const Item& it : kItems) {
    // Only "FileMenu" picks File; any other menu name lands in Edit.
    QMenu* menu = QByteArray(it.menu) == "FileMenu" ? file : edit;
    QAction* a = QByteArray(it.text) == "-" ? menu->addSeparator()
                                            : menu->addAction(QString::fromUtf8(it.text));
    // Separators are named too, so every table row can be found by name.
    a->setObjectName(QString::fromLatin1(it.name));
    // An empty shortcut string starts with its terminating NUL, which skips the shortcut.
    if (*it.shortcut) {
      a->setShortcut(QKeySequence(QString::fromLatin1(it.shortcut)));
      // WindowShortcut fires the key only while the bar's own window is active.
      a->setShortcutContext(Qt::WindowShortcut);
    }
    const QByteArray name(it.name);
    if (name == "FileQuit") {
      a->setMenuRole(QAction::QuitRole);
      // Quits at once: no confirmation, no slot released. Not quit(): that asks
      // every window to close first, and the grid refuses a close from outside.
      QObject::connect(a, &QAction::triggered, qApp, &Program::beginEnding);
    } else if (!a->isSeparator()) {
      // The captured pointer is a string literal from the constexpr table and lives for the whole
      // run. The action is the connection's context, so the connection goes with the action.
      QObject::connect(a, &QAction::triggered, a, [n = it.name] { editFocused(n); });
    }
  }
  return bar;
}

}  // namespace MainMenuBar
