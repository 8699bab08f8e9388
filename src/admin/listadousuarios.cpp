/*
 * Lists every user account in a read-only table and shows the account count beside it. The
 * constructor builds the table and its columns. Event_Open then fills the rows from the store and
 * sets the count, or leaves the count empty when nothing could be read.
 */
#include "admin/listadousuarios.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include "app/link.h"
#include "app/module1.h"
#include "db/database.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/listbox.h"

// Fixed size with no title, no close button and no minimise button; SALIR is the only way out.
listadousuarios::listadousuarios()
    : Window({.width = 800,
              .height = 600,
              .title = QString(),
              .closeButton = false,
              .resizable = false,
              .minimizeButton = false}) {
  QWidget* area = content();
  ListBox1 = new Listbox(5, area);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  // Full window width, 500 pixels tall, below a 41-pixel top margin.
  ListBox1->setGeometry(0, 41, 800, 500);
  // Design sizes count pixels, as in every other window.
  QFont font(QStringLiteral("Verdana"));
  // The size is set in pixels, so it does not scale with the screen's dots per inch.
  font.setPixelSize(11);
  ListBox1->setFont(font);
  ListBox1->setShowGrid(true);
  // At most one row is selected at a time. With no keyboard focus, selection is by mouse only.
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ListBox1->setFocusPolicy(Qt::NoFocus);
  // Fixed, unmovable columns keep the widths set in ListBox1_Open.
  ListBox1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ListBox1->horizontalHeader()->setSectionsMovable(false);
  PushButton1 = createControl<QPushButton>(area, {.kind = ControlRecord::PushButton,
                                                  .name = QStringLiteral("PushButton1"),
                                                  .left = 350,
                                                  .top = 560,
                                                  .width = 100,
                                                  .height = 20,
                                                  .text = QStringLiteral("SALIR"),
                                                  .fontSize = 12});
  // Starts with a design text that Event_Open replaces with the row count or clears.
  StaticText2 = createControl<QLabel>(area, {.kind = ControlRecord::Label,
                                             .name = QStringLiteral("StaticText2"),
                                             .left = 20,
                                             .top = 560,
                                             .width = 50,
                                             .height = 20,
                                             .text = QStringLiteral("100000"),
                                             .textColor = QColor(255, 0, 0),
                                             .fontSize = 10,
                                             .alignment = Qt::AlignCenter});
  StaticText3 = createControl<QLabel>(area, {.kind = ControlRecord::Label,
                                             .name = QStringLiteral("StaticText3"),
                                             .left = 70,
                                             .top = 560,
                                             .width = 150,
                                             .height = 20,
                                             .text = QStringLiteral("Usuarios en la Base de datos"),
                                             .fontSize = 10});
  connect(PushButton1, &QPushButton::clicked, this, &listadousuarios::PushButton1_Action);
  // Headings and widths are set here, before Event_Open adds rows.
  ListBox1_Open();
}

// Sets five columns and hides the first, which holds the account id.
void listadousuarios::ListBox1_Open() {
  ListBox1->setColumnCount(5);
  // "0%,20%,20%,20%,20%" of the list's width: the id column is not shown.
  ListBox1->setColumnHidden(0, true);
  // Example: 800 * 20 / 100 = 160 pixels each, so the four shown columns take 640 of the 800
  // pixels.
  for (int c = 1; c < 5; ++c) ListBox1->setColumnWidth(c, ListBox1->width() * 20 / 100);
  ListBox1->SetHeadings({QStringLiteral("id"), QStringLiteral("INDICATIVO"),
                         QStringLiteral("NOMBRE"), QStringLiteral("PASSWORD"),
                         QStringLiteral("ADMIN (0=NO 1= SI)")});
}

// When the link cannot be reopened, the user gets a beep and a message with the reason. Database
// errors go to Link::tell instead. Either way the count is cleared.
void listadousuarios::Event_Open() {
  try {
    if (!Link::reconnect()) {
      Dialogs::Beep();
      Dialogs::MsgBox(QStringLiteral("Error al leer la base de datos de clientes: ") +
                      Link::lostMessage());
    } else {
      // The rows are all read before the first is shown: a failure leaves the list empty.
      for (const EventStore::UserListEntry& user : Module1::store().listUsers())
        ListBox1->AddRow(
            {user.id, user.indicativo, user.nombre, QStringLiteral("******"), user.admin});
      // The count shown is the number of rows in the list.
      StaticText2->setText(QString::number(ListBox1->RowCount()));
      return;
    }
  } catch (const DatabaseException& e) {
    Link::tell(e);
  }
  // Nothing read: no count either, never a 0 the database did not give.
  StaticText2->clear();
}

// Closes only this window; no other window is opened.
void listadousuarios::PushButton1_Action() { Close(); }
