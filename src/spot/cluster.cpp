#include "cluster.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <charconv>
#include <limits>

#include "controls.h"
#include "database.h"
#include "dialogs.h"
#include "grid/cuadrante.h"
#include "module1.h"
#include "myssh2session.h"
#include "slotmodel.h"

namespace {

constexpr cluster::BandEdges kBandEdges[] = {
    {"1.8", 1810, 1850},       {"3", 3500, 3800},         {"5", 5351, 5367},
    {"7", 7000, 7200},         {"10", 10100, 10150},      {"14", 14000, 14350},
    {"18", 18068, 18168},      {"21", 21000, 21450},      {"24", 24890, 24990},
    {"28", 28000, 29690},      {"50", 50000, 52000},      {"70", 70150, 70200},
    {"144", 144000, 145999},   {"432", 430000, 439999},   {"1200", 1240000, 1300000},
};

const QString kScriptFolder = QStringLiteral("/home/kalvor/");

ControlSpec label(const char* name, int left, int top, int width, int height,
                  const QString& text, int fontSize, bool centred) {
  ControlSpec s{ControlSpec::Label, QLatin1String(name), left, top, width, height, text};
  s.fontSize = fontSize;
  if (centred) s.alignment = Qt::AlignCenter;
  return s;
}

ControlSpec field(const char* name, int left, int top, int width, int height) {
  ControlSpec s{ControlSpec::TextField, QLatin1String(name), left, top, width, height, {},
                QColor(7, 63, 128)};
  s.fontSize = 20;
  s.alignment = Qt::AlignCenter;
  return s;
}

// The grid's poll, when a grid is open; the spot window never makes one.
QTimer* gridPoll() {
  if (Cuadrante* grid = Windows::find<Cuadrante>())
    return grid->findChild<QTimer*>(QStringLiteral("Timer1"));
  return nullptr;
}

}  // namespace

cluster::cluster()
    : Window({842, 428, QStringLiteral("Frecuencia obligatoria y envío opcional al cluster"),
              false, false, false, false}) {
  QWidget* area = content();
  auto pushButton = [area](const char* name, int left, const QString& text) {
    auto* b = new QPushButton(text, area);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(left, 310, 160, 40);
    // A focused button takes Return itself; elsewhere Return means ENVIAR SPOT.
    b->setAutoDefault(true);
    return b;
  };

  // Declaration order is the tab order.
  createControls(area, {
      label("Label1", 85, 78, 646, 40, QStringLiteral("INTRODUCE LA FRECUENCIA DE TRABAJO (OBLIGATORIO)"), 20, true),
      label("Label2", 221, 110, 400, 20, QStringLiteral("Frecuencia en Khz. Ej. 145525"), 20, true),
      field("TextField1", 321, 142, 200, 30),
  });
  PushButton1 = pushButton("PushButton1", 561, QStringLiteral("ENVIAR SPOT"));
  PushButton2 = pushButton("PushButton2", 339, QStringLiteral("NO ENVIAR SPOT"));
  createControls(area, {
      label("Label3", 221, 192, 400, 22, QStringLiteral("Comentario (opcional)"), 20, true),
      field("TextField2", 121, 226, 600, 30),
      label("Label4", 230, 268, 358, 20,
            QStringLiteral("* Si no pones comentario, saldrá el nombre de la actividad"), 0, true),
      label("Label5", 132, 388, 589, 20, {}, 12, true),
      label("Label6", 230, 62, 148, 20, QStringLiteral("SLOT SELECCIONADO:"), 0, false),
      label("Label7", 402, 62, 176, 20, {}, 20, false),
  });
  PushButton3 = pushButton("PushButton3", 132, QStringLiteral("CANCELAR"));
  PushButton1->setDefault(true);

  Label5 = control<QLabel>(QStringLiteral("Label5"));
  Label7 = control<QLabel>(QStringLiteral("Label7"));
  TextField1 = control<QLineEdit>(QStringLiteral("TextField1"));
  TextField2 = control<QLineEdit>(QStringLiteral("TextField2"));
  for (QLabel* l : area->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    l->setAutoFillBackground(true);  // opaque: a later label covers an earlier one
  for (QLineEdit* e : {TextField1, TextField2}) {
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, Qt::white);
    e->setPalette(pal);
  }

  connect(PushButton1, &QPushButton::clicked, this, &cluster::PushButton1_Action);
  connect(PushButton2, &QPushButton::clicked, this, &cluster::PushButton2_Action);
  connect(PushButton3, &QPushButton::clicked, this, &cluster::PushButton3_Action);
}

void cluster::Event_Open() {
  if (QTimer* poll = gridPoll()) poll->stop();
  Module1::cancelado = 0;
  Label7->setText(Module1::bandaglobal + QStringLiteral(" Mhz ") + Module1::modoglobal);
  TextField2->setPlaceholderText(Module1::tituloglobal);
  TextField1->setFocus();
  Label5->setText((Module1::Clustertipoglobal == QLatin1String("0")
                       ? QStringLiteral("Cluster configurado: DXSpider ")
                       : QStringLiteral("Cluster configurado: CCC ")) +
                  Module1::Clusterdirglobal + QLatin1Char(' ') + Module1::Clusterpuertoglobal);
}

void cluster::PushButton1_Action() { record(true); }

void cluster::PushButton2_Action() { record(false); }

void cluster::PushButton3_Action() {
  if (isClosed()) return;
  Module1::cancelado = 1;
  leave();
}

// Both recording buttons: every check runs and shows its message; only a
// failure of the re-read or of the spot keeps the window open.
void cluster::record(bool withSpot) {
  if (isClosed()) return;
  // A message box runs events: a close from the desktop may end the window meanwhile.
  const QPointer<cluster> self(this);
  auto tell = [&self](const QString& text) {
    Dialogs::MsgBox(text);
    return self && !self->isClosed();
  };

  const QString frequency = TextField1->text();
  if (frequency.isEmpty()) {
    if (!tell(QStringLiteral("La frecuencia no puede estar vacía"))) return;
    Module1::cancelado = 1;
  }
  if (const BandEdges* edges = edgesOf(Module1::bandaglobal)) {
    const double value = frequencyValue(frequency);
    if (value < edges->lower || value > edges->upper) {
      if (!tell(QStringLiteral("Frecuencia fuera de banda de ") + Module1::bandaglobal +
                QStringLiteral(" Mhz")))
        return;
      Module1::cancelado = 1;
    }
  }

  // Another client may have taken the slot while this window was open. The
  // table and column come from the slot model, never from the hand-over texts.
  QString occupant;
  const SlotModel::Slot slot = SlotModel::slotFromLabels(Module1::bandaglobal, Module1::modoglobal);
  if (slot.valid()) {
    try {
      occupant = Module1::storedOccupant(slot);
    } catch (const DatabaseException& e) {
      tell(e.Message);
      return;
    }
  }

  if (occupant != QLatin1String("LIBRE")) {
    Module1::cancelado = 1;
  } else if (!Module1::cancelado) {
    const QString comment = TextField2->text().isEmpty() ? Module1::tituloglobal : TextField2->text();
    Module1::frecuglobal = frequency;
    if (withSpot) {
      QString error;
      if (!sendSpot(spotCommand(frequency, comment), &error)) {
        tell(QStringLiteral("No se ha podido enviar el spot: ") + error);
        return;
      }
    }
  }
  leave();
}

bool cluster::sendSpot(const QString& command, QString* error) {
  if (!Module1::session) {
    *error = QStringLiteral("no hay sesión SSH con el servidor del evento");
    return false;
  }
  // No argument can carry a NUL: the command would end there and fail on the
  // server unseen, while the operator believes the spot went out.
  if (command.contains(QChar(0))) {
    *error = QStringLiteral("un texto del spot contiene un carácter nulo");
    return false;
  }
  return Module1::session->Execute(command, error);
}

void cluster::leave() {
  if (QTimer* poll = gridPoll()) poll->start();
  leaving_ = true;
  Close();
}

void cluster::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      PushButton3->click();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      PushButton1->click();
      break;
    default:
      Window::keyPressEvent(event);
  }
}

void cluster::closeEvent(QCloseEvent* event) {
  if (!leaving_ && !isClosed()) {
    // Closed from outside (the desktop): the claim is given up as by CANCELAR,
    // once this close has been turned down.
    event->ignore();
    QMetaObject::invokeMethod(this, &cluster::PushButton3_Action, Qt::QueuedConnection);
    return;
  }
  Window::closeEvent(event);
}

const cluster::BandEdges* cluster::edgesOf(const QString& bandLabel) {
  for (const BandEdges& e : kBandEdges)
    if (bandLabel == QLatin1String(e.label)) return &e;
  return nullptr;
}

double cluster::frequencyValue(const QString& text) {
  qsizetype end = 0;
  auto digitAt = [&text](qsizetype i) {
    return i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9');
  };
  while (digitAt(end)) ++end;
  if (end == 0) return 0;
  if (end + 1 < text.size() && text[end] == QLatin1Char('.') && digitAt(end + 1)) {
    end += 1;
    while (digitAt(end)) ++end;
  }
  const QByteArray number = text.left(end).toLatin1();
  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.constData(), number.constData() + number.size(),
                                         value, std::chars_format::fixed);
  // Digits only, so the one way to fail is a number too large for a double.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
  return value;
}

QString cluster::shellQuoted(const QString& text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString cluster::spotCommand(const QString& frequency, const QString& comment) {
  const QString login = Module1::Clustermycglobal == QLatin1String("*") ? Module1::userglobal
                                                                         : Module1::Clustermycglobal;
  QStringList args{login,
                   frequency,
                   comment,
                   Module1::Clusterdirglobal,
                   Module1::Clusterpuertoglobal,
                   Module1::Clusterspotglobal};
  QString script;
  if (Module1::Clustertipoglobal != QLatin1String("0")) {
    // A CC Cluster never gets a password, even when one is stored.
    script = QStringLiteral("velmora2ccc");
  } else if (Module1::Clusterpassglobal.isEmpty()) {
    script = QStringLiteral("velmora2dxs");
  } else {
    script = QStringLiteral("velmora2dxspass");
    args << Module1::Clusterpassglobal;
  }
  QString command = kScriptFolder + script;
  for (const QString& a : args) command += QLatin1Char(' ') + shellQuoted(a);
  return command;
}
