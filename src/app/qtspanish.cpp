#include "app/qtspanish.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace QtSpanish {

bool load() {
  // Owned by the application, so it lives as long as the texts it serves.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_es"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace QtSpanish
