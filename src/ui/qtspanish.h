#pragma once
// Qt's own texts (standard buttons, file dialogs, text fields' and the web
// view's context menus) in Spanish, like every other text of the program. In
// ui, so that the chat process loads them as the program does.

#include <QStringList>

namespace QtSpanish {

// The widgets' catalogue, all the program needs; the chat adds the web view's.
inline const QStringList kWidgets{QStringLiteral("qtbase_es")};
inline const QStringList kWebView{QStringLiteral("qtbase_es"), QStringLiteral("qtwebengine_es")};

// Installs Qt's Spanish catalogues into the running application. False when
// one is not installed on this machine: its texts then stay in English.
bool load(const QStringList& catalogues = kWidgets);

}  // namespace QtSpanish
