#include "ui/qtspanish.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace QtSpanish {

bool load(const QStringList& catalogues) {
  bool all = true;
  for (const QString& name : catalogues) {
    // Owned by the application, so it lives as long as the texts it serves.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
      continue;
    delete translator;
    all = false;
  }
  return all;
}

}  // namespace QtSpanish
