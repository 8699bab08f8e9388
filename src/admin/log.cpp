#include "admin/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractTableModel>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <cerrno>

#include "app/link.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "db/database.h"
#include "db/eventstore.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/listbox.h"

namespace {

// Heading and share of the list's width of each of the log's fields, in their
// order; the first column carries the key unseen.
struct LogColumn {
  const char* heading;
  int percent;
};
constexpr LogColumn kColumns[] = {
    {"id", 0},
    {"FECHA", 15},
    {"HORA", 15},
    {"CALL", 25},
    {"BANDA", 15},
    {"MODO", 15},
    {"FLAG (1-ON 0-OFF)", 15},
};
constexpr int kColumnCount = int(std::size(kColumns));
static_assert(kColumnCount == LogTable::FieldCount);

// The reason of a failed file call, as the user reads it.
QString systemError(int code) {
  switch (code) {
    case EACCES:
    case EPERM:
      return QStringLiteral("permiso denegado");
    case ENOENT:
      return QStringLiteral("no existe el fichero o el directorio");
    case ENOTDIR:
      return QStringLiteral("una parte de la ruta no es un directorio");
    case EISDIR:
      return QStringLiteral("es un directorio");
    case ENOSPC:
      return QStringLiteral("no queda espacio en el dispositivo");
    case EDQUOT:
      return QStringLiteral("se ha superado la cuota de disco");
    case EROFS:
      return QStringLiteral("el sistema de ficheros es de solo lectura");
    case EFBIG:
      return QStringLiteral("el fichero es demasiado grande");
    case ENAMETOOLONG:
      return QStringLiteral("el nombre del fichero es demasiado largo");
    case EIO:
      return QStringLiteral("error de entrada/salida");
    default:
      return QStringLiteral("error del sistema %1").arg(code);
  }
}

// Writes all of `bytes`; false with errno set when the system refuses.
bool writeAll(int fd, QByteArrayView bytes) {
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

// The whole log, as it stands now. A loss already told is repaired by the
// caller first; a connection found lost by this query is opened again once.
LogTable readRecords() {
  return Link::retryOnce([] { return Module1::store().readLog(); });
}

QString readFailure(const DatabaseException& e) {
  return QStringLiteral("No se puede leer el log: ") + e.Message;
}

}  // namespace

// The records as the database sent them, each cell turned into text only
// when the list draws it: a big log is neither copied into items nor held twice.
class LogRecords : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void show(LogTable records) {
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : records_.RowCount();
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : kColumnCount;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return QString::fromUtf8(records_.Value(index.row(), LogTable::Field(index.column())));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QLatin1String(kColumns[section].heading);
  }

 private:
  LogTable records_;
};

Log::Log()
    : Window({.width = 1010,
              .height = 696,
              .title = QStringLiteral("Log"),
              .closeButton = false,
              .resizable = true,
              .minimizeButton = false}) {
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  QWidget* area = content();
  Listbox1 = new QTableView(area);
  Listbox1->setObjectName(QStringLiteral("Listbox1"));
  Listbox1->setGeometry(20, 36, 954, 514);
  Listbox1_model = new LogRecords(Listbox1);
  auto button = [area](const char* name, int left, const char* caption) {
    return createControl<QPushButton>(
        area, formControl(ControlRecord::PushButton, name, left, 594, 123, 40, caption));
  };
  PushButton1 = button("PushButton1", 465, "Cerrar");
  PushButton2 = button("PushButton2", 703, "Exportar CVS");
  PushButton3 = button("PushButton3", 245, "Borrar LOG");
  connect(PushButton1, &QPushButton::clicked, this, &Log::PushButton1_Action);
  connect(PushButton2, &QPushButton::clicked, this, &Log::PushButton2_Action);
  connect(PushButton3, &QPushButton::clicked, this, &Log::PushButton3_Action);
  Listbox1_Open();
}

void Log::Listbox1_Open() {
  Listbox1->setModel(Listbox1_model);
  Listbox1->setItemDelegate(Listbox::rowColourDelegate(Listbox1));
  Listbox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Listbox1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Listbox1->verticalHeader()->hide();
  Listbox1->setShowGrid(true);
  Listbox1->setGridStyle(Qt::DotLine);
  Listbox1->setSelectionMode(QAbstractItemView::SingleSelection);
  Listbox1->setDragEnabled(false);
  Listbox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Listbox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QHeaderView* header = Listbox1->horizontalHeader();
  header->setSectionsMovable(false);
  header->setSectionsClickable(false);
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setStretchLastSection(true);
  // Shares of what the list shows beside its scroll bar, so no row needs scrolling sideways.
  const int shown = Listbox1->width() - 2 * Listbox1->frameWidth() -
                    Listbox1->verticalScrollBar()->sizeHint().width();
  for (int c = 0; c < kColumnCount; ++c) {
    if (kColumns[c].percent == 0)
      header->hideSection(c);
    else
      header->resizeSection(c, shown * kColumns[c].percent / 100);
  }
}

void Log::Event_Open() {
  loaded_ = false;
  Link::reconnectIfLost();
  try {
    Listbox1_model->show(readRecords());
    loaded_ = true;
  } catch (const DatabaseException& e) {
    if (!Link::isConnectionError(e)) {
      Dialogs::MsgBox(readFailure(e));
      return;
    }
    // What was lost and what to do, with the loss, as every window tells it.
    Dialogs::Beep();
    Dialogs::MsgBox(QStringLiteral("Error al leer log: ") +
                    Link::message(e, Link::Reopen::AtNextAction));
  }
}

void Log::loadAgainIfFailed() {
  if (!loaded_) Event_Open();
}

void Log::PushButton1_Action() { Close(); }

void Log::PushButton2_Action() {
  Link::reconnectIfLost();
  QString path, error;
  bool written = false;
  try {
    // The records are read before the dialog, as they stand when the button
    // is pressed, and freed once written: the message below may stay up long.
    const LogTable records = readRecords();
    path = Dialogs::SaveAsDialog(QStringLiteral("Velmora_log_export.csv"));
    if (path.isEmpty()) return;
    written = appendCsv(records, path, &error);
  } catch (const DatabaseException& e) {
    if (Link::isConnectionError(e))
      Link::tell(e);
    else
      Dialogs::MsgBox(readFailure(e));
    return;
  }
  Dialogs::MsgBox(written ? QStringLiteral("Exportación LOG a CSV realizada en ") +
                                QFileInfo(path).absoluteFilePath()
                          : error);
}

bool Log::appendCsv(const LogTable& records, const QString& path, QString* error) {
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = QStringLiteral("No se puede abrir el fichero ") + path + QStringLiteral(": ") +
             systemError(errno);
    return false;
  }
  bool ok =
      EventStore::writeLogCsv(records, [fd](QByteArrayView block) { return writeAll(fd, block); });
  int code = ok ? 0 : errno;
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok)
    *error = QStringLiteral("Error al escribir el fichero ") + path + QStringLiteral(": ") +
             systemError(code) + QStringLiteral(". La exportación no se ha completado.");
  return ok;
}

void Log::PushButton3_Action() {
  // The purge closes this window while this handler waits for it.
  const KeepAlive kept(this);
  Navigation::showPurge();
}
