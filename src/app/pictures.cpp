#include "app/pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>

namespace Pictures {

namespace {

QString& folder() {
  static QString f;
  return f;
}

// Kept until the process ends, never freed: no picture may outlive the GUI
// in a static destructor.
const QPixmap* load(QPixmap*& cache, const char* file) {
  if (cache) return cache;
  const QString dir = folder().isEmpty() ? QCoreApplication::applicationDirPath() : folder();
  QPixmap p;
  if (!p.load(QDir(dir).filePath(QString::fromLatin1(file)))) return nullptr;
  cache = new QPixmap(std::move(p));
  return cache;
}

}  // namespace

#define VELMORA_PICTURE(accessor, file) \
  const QPixmap* accessor() {           \
    static QPixmap* cache = nullptr;    \
    return load(cache, file);           \
  }
VELMORA_PICTURE(logo2, "logo2.png")
VELMORA_PICTURE(verde, "verde.png")
VELMORA_PICTURE(rojo, "rojo.png")
VELMORA_PICTURE(naranja, "naranja.png")
VELMORA_PICTURE(verde300x30, "verde300x30.png")
#undef VELMORA_PICTURE

void setFolder(const QString& f) { folder() = f; }

}  // namespace Pictures
