#include "spot/cluster.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "app/link.h"
#include "app/module1.h"
#include "app/myssh2session.h"
#include "app/opengrid.h"
#include "db/database.h"
#include "db/slotmodel.h"
#include "spot/spotlogic.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;

// Labels and fields are centred unless told otherwise.
ControlRecord label(const char* name, int left, int top, int width, int height, const char* text,
                    int fontSize, Qt::Alignment alignment = Qt::AlignCenter) {
  ControlRecord r =
      formControl(ControlRecord::Label, name, left, top, width, height, text, alignment);
  r.fontSize = fontSize;
  return r;
}

ControlRecord field(const char* name, int left, int top, int width, int height) {
  ControlRecord r = formControl(ControlRecord::TextField, name, left, top, width, height);
  r.textColor = QColor(7, 63, 128);
  r.fontSize = 20;
  return r;
}

// The three buttons share one row and one size.
ControlRecord button(const char* name, int left, const char* text) {
  return formControl(ControlRecord::PushButton, name, left, 310, 160, 40, text);
}

}  // namespace

cluster::cluster()
    : Window({.width = 842,
              .height = 428,
              .title = QStringLiteral("Frecuencia obligatoria y envío opcional al cluster"),
              .closeButton = false,
              .minimizeButton = false}) {
  QWidget* area = content();
  // Creation order is the tab order.
  Label1 = createControl<QLabel>(
      area,
      label("Label1", 85, 78, 646, 40, "INTRODUCE LA FRECUENCIA DE TRABAJO (OBLIGATORIO)", 20));
  Label2 = createControl<QLabel>(
      area, label("Label2", 221, 110, 400, 20, "Frecuencia en Khz. Ej. 145525", 20));
  TextField1 = createControl<QLineEdit>(area, field("TextField1", 321, 142, 200, 30));
  PushButton1 = createControl<QPushButton>(area, button("PushButton1", 561, "ENVIAR SPOT"));
  PushButton2 = createControl<QPushButton>(area, button("PushButton2", 339, "NO ENVIAR SPOT"));
  Label3 =
      createControl<QLabel>(area, label("Label3", 221, 192, 400, 22, "Comentario (opcional)", 20));
  TextField2 = createControl<QLineEdit>(area, field("TextField2", 121, 226, 600, 30));
  Label4 = createControl<QLabel>(
      area, label("Label4", 230, 268, 358, 20,
                  "* Si no pones comentario, saldrá el nombre de la actividad", 0));
  Label5 = createControl<QLabel>(area, label("Label5", 132, 388, 589, 20, "", 12));
  Label6 = createControl<QLabel>(area,
                                 label("Label6", 230, 62, 148, 20, "SLOT SELECCIONADO:", 0, kLeft));
  Label7 = createControl<QLabel>(area, label("Label7", 402, 62, 176, 20, "", 20, kLeft));
  PushButton3 = createControl<QPushButton>(area, button("PushButton3", 132, "CANCELAR"));
  // Return presses ENVIAR SPOT and Escape CANCELAR (a focused button takes Return itself).
  defaultAndCancelButtons(this, PushButton1, PushButton3);

  for (QLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6, Label7})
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
  if (OpenGrid* grid = OpenGrid::find()) grid->pausePoll();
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
// failed re-read, or a spot that cannot go out, keeps the window open.
void cluster::record(bool withSpot) {
  if (isClosed()) return;
  // A message box runs events: a close from the desktop may end the window meanwhile.
  const QPointer<cluster> self(this);
  auto tell = [&self](const QString& text) {
    Dialogs::MsgBox(text);
    return self && !self->isClosed();
  };

  const QString frequency = TextField1->text();
  const QString comment = TextField2->text().isEmpty() ? Module1::tituloglobal : TextField2->text();
  // Refused before anything is read, sent or written; the window stays open to
  // mend it. Without a spot the comment goes nowhere, so it is not checked.
  for (const QString& problem :
       {SpotLogic::textProblem(QStringLiteral("La frecuencia"), frequency),
        withSpot ? SpotLogic::textProblem(QStringLiteral("El comentario"), comment) : QString()}) {
    if (!problem.isEmpty()) {
      tell(problem);
      return;
    }
  }
  if (frequency.isEmpty()) {
    if (!tell(QStringLiteral("La frecuencia no puede estar vacía"))) return;
    Module1::cancelado = 1;
  }
  if (!SpotLogic::withinBand(Module1::bandaglobal, frequency)) {
    if (!tell(QStringLiteral("Frecuencia fuera de banda de ") + Module1::bandaglobal +
              QStringLiteral(" Mhz")))
      return;
    Module1::cancelado = 1;
  }

  // Another client may have taken the slot while this window was open. The
  // table and column come from the slot model, never from the hand-over texts.
  QString occupant;
  const SlotModel::Slot slot = SlotModel::slotFromLabels(Module1::bandaglobal, Module1::modoglobal);
  if (slot.valid()) {
    try {
      occupant = Module1::store().slotOccupant(slot);
    } catch (const DatabaseException& e) {
      if (const QString text = Link::message(e); !text.isEmpty()) tell(text);
      return;
    }
  }

  if (occupant != SlotModel::kFree) {
    // Taken since the click: the operator learns by whom, unless a check
    // above has already ended the claim with its own message.
    if (!Module1::cancelado && !occupant.isEmpty() && !tell(Module1::slotTakenMessage(occupant)))
      return;
    Module1::cancelado = 1;
  } else if (!Module1::cancelado) {
    Module1::frecuglobal = frequency;
    if (withSpot) {
      const QString command = SpotLogic::spotCommand(Module1::clusterSettings(),
                                                     Module1::userglobal, frequency, comment);
      // What can be known before the claim is refused here, window open.
      if (const QString problem = spotProblem(command); !problem.isEmpty()) {
        tell(problem);
        return;
      }
      // Sent by the claim once the slot is the operator's.
      Module1::enviospotglobal = [command] { return sendSpot(command); };
    }
  }
  leave();
}

QString cluster::spotProblem(const QString& command) {
  if (!Module1::session)
    return QStringLiteral(
        "No se ha podido enviar el spot: no hay sesión SSH con el servidor del evento");
  // The stored cluster settings go into the command too: none may carry a
  // control character, or the cluster would read a second command line.
  if (hasControlCharacters(command))
    return QStringLiteral(
        "No se ha podido enviar el spot: los datos del cluster guardados llevan caracteres de "
        "control");
  return {};
}

QString cluster::sendSpot(const QString& command) {
  if (const QString problem = spotProblem(command); !problem.isEmpty()) return problem;
  QString reason;
  if (Module1::session->Execute(command, &reason)) return {};
  return SpotLogic::spotFailure(reason, Module1::session->LastCommandMayHaveRun());
}

void cluster::leave() {
  if (OpenGrid* grid = OpenGrid::find()) grid->resumePoll();
  Close();
}

void cluster::closeEvent(QCloseEvent* event) {
  if (!closingFromProgram() && !isClosed()) {
    // Closed from outside (the desktop): the claim is given up as by CANCELAR,
    // once this close has been turned down.
    event->ignore();
    QMetaObject::invokeMethod(this, &cluster::PushButton3_Action, Qt::QueuedConnection);
    return;
  }
  Window::closeEvent(event);
}
