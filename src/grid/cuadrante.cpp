#include "grid/cuadrante.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <utility>

#include "ui/bevelbutton.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "app/module1.h"
#include "app/navigation.h"
#include "app/pictures.h"

using SlotModel::Band;
using SlotModel::kBands;
using SlotModel::kModes;
using SlotModel::Mode;
using SlotModel::Slot;

namespace {

// The grid rule: every grid control is 75 x 25, neighbours 12 pixels apart.
constexpr int kCellWidth = 75;
constexpr int kCellHeight = 25;
constexpr int columnLeft(int column) { return 107 + 87 * column; }
constexpr int rowTop(int row) { return 49 + 37 * row; }
constexpr int kHeaderTop = 12;
constexpr int kBandHeaderLeft = 20;

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 254);

// The window's controls in creation order, which is also their tab order except
// for a slot created apart: it takes its band's place in its column.
struct Step {
  enum Kind { BandHeaders, Corner, Column, Timer, Footer, Slot } kind;
  const char* name;  // the control, or the mode token of a column
};
const Step kCreation[] = {
    {Step::BandHeaders, nullptr},
    {Step::Corner, "Label1"},
    {Step::Column, "SSB"},  {Step::Column, "FT8"},  {Step::Column, "FT4"},
    {Step::Column, "RTTY"}, {Step::Column, "PSK"},  {Step::Column, "JT65"},
    {Step::Column, "JT9"},  {Step::Column, "SSTV"}, {Step::Column, "DIGI"},
    {Step::Column, "ECHO"}, {Step::Column, "FM"},   {Step::Column, "DMR"},
    {Step::Column, "CW"},  // second on screen, created last; CW5 comes later
    {Step::Timer, "Timer1"},
    {Step::Footer, "PushButton1"},
    {Step::Footer, "Label2"},
    {Step::Footer, "Label3"},
    {Step::Slot, "CW5"},
    {Step::Footer, "BevelButton1"},
    {Step::Footer, "Label4"},
    {Step::Footer, "Label5"},
    {Step::Footer, "BevelButton18"},
    {Step::Footer, "BevelButton19"},
};

bool createdApart(const Slot& slot) {
  for (const Step& s : kCreation)
    if (s.kind == Step::Slot && slot.name() == QLatin1String(s.name)) return true;
  return false;
}

ControlRecord footerButton(const char* name, int left, const char* caption, bool visible = true) {
  return {.kind = ControlRecord::Bevel, .name = QLatin1String(name), .left = left, .top = 650,
          .width = 82, .height = 20, .text = QLatin1String(caption), .visible = visible};
}

struct LabelStyle {
  QColor colour = kBlack;
  int fontSize = 0;
  bool italic = false;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

ControlRecord footerLabel(const char* name, int left, int top, int width, const char* text,
                          LabelStyle style = {}) {
  return {.kind = ControlRecord::Label, .name = QLatin1String(name), .left = left, .top = top,
          .width = width, .height = 20, .text = QString::fromUtf8(text),
          .textColor = style.colour, .fontSize = style.fontSize, .italic = style.italic,
          .alignment = style.alignment};
}

constexpr std::size_t slotIndex(const Slot& s) {
  return std::size_t(s.mode->column) * kBands.size() + std::size_t(s.band->row);
}

}  // namespace

Cuadrante::Cuadrante()
    : Window({.width = 1270,
              .height = 700,
              .title = QStringLiteral("Untitled"),
              .menuBar = true,
              .closeButton = false,
              .resizable = true,
              .minimizeButton = true}) {
  setMinimumSize(64, 64);
  setMaximumSize(32000, 32000);
  createControls();
}

void Cuadrante::createControls() {
  for (const Step& step : kCreation) {
    switch (step.kind) {
      case Step::BandHeaders:
        for (const Band& b : kBands) {
          QWidget* w = createControl(
              content(), {.kind = ControlRecord::Bevel,
                          .name = QStringLiteral("BevelButton%1").arg(2 + b.row),
                          .left = kBandHeaderLeft, .top = rowTop(b.row), .width = kCellWidth,
                          .height = kCellHeight, .text = QLatin1String(b.caption),
                          .picture = &Pictures::naranja});
          w->setFocusPolicy(Qt::StrongFocus);
        }
        break;
      case Step::Corner:
        createControl(content(), {.kind = ControlRecord::Label, .name = QLatin1String(step.name),
                                  .left = kBandHeaderLeft, .top = kHeaderTop,
                                  .width = kCellWidth, .height = kCellHeight,
                                  .text = QStringLiteral("FREC/MODO"),
                                  .alignment = Qt::AlignCenter});
        break;
      case Step::Column: {
        const Mode& m = *SlotModel::modeByToken(QLatin1String(step.name));
        for (const Band& b : kBands)
          if (!createdApart({&m, &b})) createSlot({&m, &b});
        createModeHeader(m);
        break;
      }
      case Step::Timer:
        Timer1 = new QTimer(content());
        Timer1->setObjectName(QLatin1String(step.name));
        Timer1->setInterval(8000);
        connect(Timer1, &QTimer::timeout, this, &Cuadrante::Timer1_Action);
        Timer1->start();
        break;
      case Step::Footer:
        createFooterControl(QLatin1String(step.name));
        break;
      case Step::Slot: {
        const Slot slot = SlotModel::slotByName(QLatin1String(step.name));
        createSlot(slot);
        const Slot above{slot.mode, &kBands[std::size_t(slot.band->row - 1)]};
        setTabOrder(slotButton(above), slotButton(slot));
        break;
      }
    }
  }
}

// The footer's controls, each with the member that keeps it and, for a
// button, its handler.
struct Cuadrante::FooterControl {
  ControlRecord record;
  QLabel* Cuadrante::*label = nullptr;
  BevelButton* Cuadrante::*button = nullptr;
  void (Cuadrante::*action)() = nullptr;
};

void Cuadrante::createFooterControl(const QString& name) {
  static const FooterControl footer[] = {
      {.record = footerButton("PushButton1", 1153, "Salir"),
       .button = &Cuadrante::PushButton1,
       .action = &Cuadrante::PushButton1_Action},
      {.record = footerLabel("Label2", 20, 671, 135, "Refresh: cada 8 segs."),
       .label = &Cuadrante::Label2},
      // The credit line ends flush with the quit button's right edge.
      {.record = footerLabel("Label3", 993, 671, 242, "Made with love by Ondrel 2023",
                             {.fontSize = 8, .alignment = Qt::AlignRight | Qt::AlignVCenter}),
       .label = &Cuadrante::Label3},
      {.record = footerButton("BevelButton1", 1056, "VLChat"),
       .button = &Cuadrante::BevelButton1,
       .action = &Cuadrante::BevelButton1_Action},
      {.record = footerLabel("Label4", 20, 650, 100, "QTC del Admin:", {.colour = kBlue}),
       .label = &Cuadrante::Label4},
      {.record = footerLabel("Label5", 120, 650, 736, ".", {.colour = kBlue, .italic = true}),
       .label = &Cuadrante::Label5},
      {.record = footerButton("BevelButton18", 962, "Stats"),
       .button = &Cuadrante::BevelButton18,
       .action = &Cuadrante::BevelButton18_Action},
      {.record = footerButton("BevelButton19", 868, "Admin", false),
       .button = &Cuadrante::BevelButton19,
       .action = &Cuadrante::BevelButton19_Action},
  };
  for (const FooterControl& f : footer) {
    if (f.record.name != name) continue;
    if (f.label) this->*f.label = createControl<QLabel>(content(), f.record);
    if (f.button) {
      BevelButton* b = this->*f.button = createControl<BevelButton>(content(), f.record);
      connect(b, &BevelButton::Action, this, f.action);
      hoverCaption(b, kRed);
    }
  }
}

void Cuadrante::createSlot(const Slot& slot) {
  auto* b = static_cast<BevelButton*>(createControl(
      content(), {.kind = ControlRecord::Bevel, .name = slot.name(),
                  .left = columnLeft(slot.mode->column), .top = rowTop(slot.band->row),
                  .width = kCellWidth, .height = kCellHeight, .text = QStringLiteral("LIBRE"),
                  .picture = &Pictures::verde}));
  b->setFocusPolicy(Qt::StrongFocus);
  connect(b, &BevelButton::Action, this, [this, b, slot] { Slot_Action(b, slot); });
  hoverCaption(b, kWhite);
  slots_[slotIndex(slot)] = b;
}

void Cuadrante::createModeHeader(const Mode& m) {
  QWidget* w = createControl(
      content(), {.kind = ControlRecord::Bevel, .name = QLatin1String(m.headerName),
                  .left = columnLeft(m.column), .top = kHeaderTop, .width = kCellWidth,
                  .height = kCellHeight, .text = QLatin1String(m.caption),
                  .picture = &Pictures::naranja});
  w->setFocusPolicy(Qt::StrongFocus);
}

BevelButton* Cuadrante::slotButton(const Slot& slot) const {
  return slot.valid() ? slots_[slotIndex(slot)] : nullptr;
}

void Cuadrante::Event_Close() { Timer1->stop(); }

void Cuadrante::pausePoll() { Timer1->stop(); }

void Cuadrante::resumePoll() { Timer1->start(); }

void Cuadrante::PushButton1_Action() {
  const QString text = QStringLiteral(" Gracias por participar en ") + Module1::tituloglobal +
                       QStringLiteral(". Recuerda que los slots que tengas seleccionados "
                                      "seguiran ocupados aunque salgas de este programa.");
  messageOpen_ = true;
  QPointer<Cuadrante> alive(this);
  const Dialogs::Answer answer =
      Dialogs::MessageDialog(text, QStringLiteral("Salir"), QStringLiteral("Cancelar"));
  if (alive) messageOpen_ = false;
  // Nothing is released: held slots stay held, as the message says.
  if (answer == Dialogs::Answer::Action) QCoreApplication::exit(0);
}

void Cuadrante::BevelButton1_Action() { Navigation::showChat(); }

void Cuadrante::BevelButton18_Action() { Navigation::showStats(); }

void Cuadrante::BevelButton19_Action() {
  Close();
  Navigation::showAdminMenu();
}

void setPlainToolTip(QWidget* widget, const QString& text) {
  // A tooltip is rich text when it looks like markup; escaped inside a
  // paragraph that keeps blanks, it shows exactly what is stored.
  widget->setToolTip(text.isEmpty() ? QString()
                                    : QStringLiteral("<p style=\"white-space:pre\">") +
                                          text.toHtmlEscaped() + QStringLiteral("</p>"));
}
