// The user form and the user list, driven by object name against the real
// database: every case ends with the message line and the callsign's rows.
#include <QCheckBox>
#include <functional>

#include "adminfixture.h"
#include "ui/listbox.h"

namespace {

// Search-not-found and delete-of-a-missing-callsign share this text; the cases below tell them
// apart by the colour the message line is left with.
const QString kNotFound =
    QStringLiteral("ERROR: El indicativo no se encuentra en la base de datos");
// kCreated is the colour the message line's palette holds when the form is made, as the cases that
// leave the line hidden expect; kBlack and kRed are the colours the form's actions are seen to
// set.
const QColor kBlack(0, 0, 0), kCreated(251, 1, 6), kRed(255, 0, 0);

// Each test starts on the user form opened from the admin menu's PushButton2; SetUp's ASSERT ends
// the test there if the form is not found, so later code can use form without checking.
class UsuariosTest : public AdminTest {
 public:
  void SetUp() override {
    AdminTest::SetUp();
    click(menu, "PushButton2");
    form = Windows::find<Usuarios>();
    ASSERT_NE(form, nullptr);
  }

  void press(const char* name) { click(form, name); }
  // The field is cleared first so the typed text replaces anything a search or an earlier step
  // left, rather than being appended to it.
  void type(const char* field, const QString& text) {
    auto* f = in<QLineEdit>(form, field);
    f->clear();
    typeInto(f, text);
  }
  QLineEdit* field(const char* name) { return in<QLineEdit>(form, name); }
  QLabel* messageLine() { return in<QLabel>(form, "Label3"); }
  // isVisibleTo(form) asks about visibility relative to the form, so the answer does not depend on
  // whether the top window itself is on screen.
  bool shown(const char* name) { return in(form, name)->isVisibleTo(form); }

  // The callsign's rows in insertion order: "Indicativo:Clave:Nombre:Admin", ";"-joined.
  static QString rows(const QString& callsign) {
    // ORDER BY id puts a second row of the same callsign last; with no rows the result is the
    // empty string, which is what the cases expect after a deletion.
    QStringList out;
    for (const DatabaseRow& r : testserver::db().SelectSQL(
             QStringLiteral("SELECT * FROM Usuarios WHERE Indicativo = ? ORDER BY id"), {callsign}))
      out << QStringList{r.Column("Indicativo").StringValue(), r.Column("Clave").StringValue(),
                         r.Column("Nombre").StringValue(), r.Column("Admin").StringValue()}
                 .join(QLatin1Char(':'));
    return out.join(QLatin1Char(';'));
  }

  Usuarios* form = nullptr;
};

// One table row: setUp SQL runs before act, then the message line's visibility, text, colour and
// the callsign's rows are checked, with colour checked even when the line stays hidden.
struct FormCase {
  const char* what;
  const char* setUp;  // another client's rows first, or none
  std::function<void(UsuariosTest&)> act;
  QString message;  // the message line's text; empty: it stays hidden
  QColor colour;
  QString callsign;
  // Compared with rows(callsign); an empty string means no row of that callsign remains.
  QString rowsAfter;
};

class UserForm : public UsuariosTest, public ::testing::WithParamInterface<FormCase> {};

const FormCase kFormCases[] = {
    {"search not found", nullptr,
     [](UsuariosTest& t) {
       // Button1 enters search mode, Button4 runs the search; the line stays at the created
       // colour, unlike the not-found after a deletion further down.
       t.press("Button1");
       t.type("TextField1", "EA9ZZZ");
       t.press("Button4");
     },
     kNotFound, kCreated, "EA9ZZZ", ""},
    {"search with an empty callsign", nullptr,
     [](UsuariosTest& t) {
       t.press("Button1");
       t.press("Button4");
     },
     kNotFound, kCreated, "", ""},
    {"delete, typed in lower case", nullptr,
     [](UsuariosTest& t) {
       t.press("Button3");
       // Typed in lower case, yet the message names EA2BBB and no EA2BBB row remains.
       t.type("TextField1", "ea2bbb");
       t.press("Button4");
     },
     "Indicativo EA2BBB borrado de la base de datos.", kBlack, "EA2BBB", ""},
    {"delete removes every row of the callsign",
     "INSERT INTO Usuarios (Indicativo, Clave, Nombre, Admin) VALUES ('EA2BBB','X','Otro','1')",
     [](UsuariosTest& t) {
       // setUp gave EA2BBB a second row; one deletion leaves none, so the delete matches every row
       // of the callsign.
       t.press("Button3");
       t.type("TextField1", "EA2BBB");
       t.press("Button4");
     },
     "Indicativo EA2BBB borrado de la base de datos.", kBlack, "EA2BBB", ""},
    {"delete of a callsign with no row", nullptr,
     [](UsuariosTest& t) {
       t.press("Button3");
       t.type("TextField1", "EA9ZZZ");
       t.press("Button4");
     },
     kNotFound, kBlack, "EA9ZZZ", ""},
    {"add, upper-cased, administrator", nullptr,
     [](UsuariosTest& t) {
       // Expected row shows the callsign and password upper-cased, the name kept as typed and the
       // ticked box stored as "1".
       t.press("Button2");
       t.type("TextField1", "ea3ccc");
       t.type("TextField3", "Íñigo O'Brien");
       t.type("TextField2", "secreto");
       t.tick(t.in<QCheckBox>(t.form, "CheckBox1"));
       t.press("Button6");
     },
     QStringLiteral("Indicativo EA3CCC añadido correctamente"), kBlack, "EA3CCC",
     QStringLiteral("EA3CCC:SECRETO:Íñigo O'Brien:1")},
    {"add of a callsign that has a row: a second row", nullptr,
     [](UsuariosTest& t) {
       // An existing callsign gets a second row, not an update; the name left empty and the
       // unticked box give "NUEVA::0".
       t.press("Button2");
       t.type("TextField1", "EA1AAA");
       t.type("TextField2", "nueva");
       t.press("Button6");
     },
     QStringLiteral("Indicativo EA1AAA añadido correctamente"), kBlack, "EA1AAA",
     QStringLiteral("EA1AAA:CLAVE1:José Núñez:0;EA1AAA:NUEVA::0")},
    {"add with an empty password: refused in silence", nullptr,
     [](UsuariosTest& t) {
       // No password: no message, no row, and the colour is never touched.
       t.press("Button2");
       t.type("TextField1", "EA3CCC");
       t.press("Button6");
     },
     "", kCreated, "EA3CCC", ""},
    {"edit changes the row the form shows, the last of two, only",
     "INSERT INTO Usuarios (Indicativo, Clave, Nombre, Admin) VALUES "
     "('EA1AAA','OTRA','Segunda','1')",
     [](UsuariosTest& t) {
       // With setUp's row, EA1AAA has two; the form shows the later one and the save changes only
       // that row, leaving CLAVE1's row as it was.
       t.press("Button1");
       t.type("TextField1", "ea1aaa");
       t.press("Button4");
       // The form holds the last row; "Administrador" is ticked as one row is.
       EXPECT_EQ(t.field("TextField3")->text(), "Segunda");
       EXPECT_TRUE(t.in<QCheckBox>(t.form, "CheckBox1")->isChecked());
       t.type("TextField3", "Cambiado");
       t.tick(t.in<QCheckBox>(t.form, "CheckBox1"));
       t.press("Button6");
       // After a save the callsign field is editable again.
       EXPECT_TRUE(t.field("TextField1")->isEnabled());
     },
     QStringLiteral("Indicativo EA1AAA modificado correctamente"), kBlack, "EA1AAA",
     QStringLiteral("EA1AAA:CLAVE1:José Núñez:0;EA1AAA:OTRA:Cambiado:0")},
    {"edit of a callsign typed as a variant keeps the stored callsign", nullptr,
     [](UsuariosTest& t) {
       t.press("Button1");
       // The server's collation ignores the accent and the trailing blank.
       t.type("TextField1", QStringLiteral("éa1aaa "));
       t.press("Button4");
       t.type("TextField3", "Cambiado");
       t.press("Button6");
     },
     QStringLiteral("Indicativo EA1AAA modificado correctamente"), kBlack, "EA1AAA",
     QStringLiteral("EA1AAA:CLAVE1:Cambiado:0")},
    {"edit may empty the password of the account looked up", nullptr,
     [](UsuariosTest& t) {
       // Unlike adding, an edit may store an empty password.
       t.press("Button1");
       t.type("TextField1", "EA1AAA");
       t.press("Button4");
       t.field("TextField2")->clear();
       t.press("Button6");
     },
     QStringLiteral("Indicativo EA1AAA modificado correctamente"), kBlack, "EA1AAA",
     QStringLiteral("EA1AAA::José Núñez:0")},
    {"Guardar in edit mode without a search writes nothing", nullptr,
     [](UsuariosTest& t) {
       // AÑADIR then the edit button without a search: Guardar is refused in red and the existing
       // row keeps its values.
       t.press("Button2");
       t.press("Button1");  // AÑADIR left the name, the password and Guardar shown
       t.type("TextField1", "EA1AAA");
       t.type("TextField3", "Intruso");
       t.type("TextField2", "otra");
       t.press("Button6");
       EXPECT_TRUE(t.field("TextField1")->isEnabled());
     },
     QStringLiteral("ERROR: Busca primero el indicativo con \"Buscar\" para modificarlo"), kRed,
     "EA1AAA", QStringLiteral("EA1AAA:CLAVE1:José Núñez:0")},
    {"not found after a deletion keeps black; after Cerrar it is red", nullptr,
     [](UsuariosTest& t) {
       t.press("Button3");
       t.type("TextField1", "EA2BBB");
       t.press("Button4");
       t.press("Button1");
       t.type("TextField1", "EA9ZZZ");
       t.press("Button4");
       // A not-found right after a deletion keeps the deletion's black.
       EXPECT_EQ(t.messageLine()->palette().color(QPalette::WindowText), kBlack);
       // Button5 (Cerrar) hides the message line; the next not-found is shown in red.
       t.press("Button5");
       EXPECT_FALSE(t.shown("Label3"));
       t.press("Button1");
       t.type("TextField1", "EA9ZZZ");
       t.press("Button4");
     },
     kNotFound, kRed, "EA2BBB", ""},
    {"Guardar in delete mode changes nothing", nullptr,
     [](UsuariosTest& t) {
       t.press("Button3");
       t.type("TextField1", "EA1AAA");
       // Guardar's action is invoked directly rather than clicked, so it runs whatever the
       // button's state in delete mode.
       t.form->Button6_Action();
     },
     "", kCreated, "EA1AAA", QStringLiteral("EA1AAA:CLAVE1:José Núñez:0")},
};

// Shared check for every FormCase: Cerrar must be visible whenever a message is, and no dialog may
// appear in any case.
TEST_P(UserForm, MessageLineAndRows) {
  const FormCase& c = GetParam();
  if (c.setUp) testserver::sql(QLatin1String(c.setUp));
  c.act(*this);
  EXPECT_EQ(shown("Label3"), !c.message.isEmpty());
  if (!c.message.isEmpty()) {
    EXPECT_EQ(messageLine()->text(), c.message);
    EXPECT_TRUE(shown("Button5"));
  }
  EXPECT_EQ(messageLine()->palette().color(QPalette::WindowText), c.colour);
  EXPECT_EQ(rows(c.callsign), c.rowsAfter);
  EXPECT_TRUE(dialogs->shown().isEmpty());
}

// Cases are named by index, as the descriptions hold spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, UserForm, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A fresh form shows only the mode buttons, the label beside them, Salir and VER; the password
// field is masked before anything is typed.
TEST_F(UsuariosTest, FreshFormShowsOnlyTheTopRow) {
  for (const char* name : {"Label4", "Button1", "Button2", "Button3", "Button7", "Button8"})
    EXPECT_TRUE(shown(name)) << name;
  for (const char* name : {"Label1", "Label2", "Label5", "TextField1", "TextField2", "TextField3",
                           "Button4", "Button6", "CheckBox1", "Label3", "Button5"})
    EXPECT_FALSE(shown(name)) << name;
  EXPECT_EQ(field("TextField2")->echoMode(), QLineEdit::Password);
}

TEST_F(UsuariosTest, SearchFillsAndLocksTheForm) {
  press("Button1");
  type("TextField1", "admin1");
  // A lower-case search finds ADMIN1; the locked field keeps the text as typed while the other
  // fields take the stored row.
  press("Button4");
  EXPECT_FALSE(shown("Label3"));
  EXPECT_FALSE(field("TextField1")->isEnabled());
  EXPECT_EQ(field("TextField1")->text(), "admin1");
  EXPECT_EQ(field("TextField2")->text(), "ADMINPASS");
  EXPECT_EQ(field("TextField2")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field("TextField3")->text(), QStringLiteral("Administración Velmora"));
  EXPECT_TRUE(in<QCheckBox>(form, "CheckBox1")->isChecked());
  EXPECT_TRUE(shown("Button6"));
  EXPECT_FALSE(shown("Button4"));

  // BORRAR then deletes the account just looked up, from the locked field.
  press("Button3");
  // Button4 runs the delete on the callsign still in the locked field, with nothing typed again.
  press("Button4");
  EXPECT_EQ(messageLine()->text(), "Indicativo ADMIN1 borrado de la base de datos.");
  EXPECT_EQ(rows("ADMIN1"), "");
}

TEST_F(UsuariosTest, FailedSaveKeepsTheFormAndTheRow) {
  press("Button1");
  type("TextField1", "EA1AAA");
  press("Button4");
  // Writes are refused only after the search, so the lookup still reads the row.
  refuseUpdates("Usuarios");
  type("TextField3", "Otro nombre");
  press("Button6");
  // The refusal reaches the user as a dialog, not on the message line, and the form stays in edit
  // mode holding the typed name.
  EXPECT_EQ(dialogs->messages(), QStringList{"Escritura rechazada por la prueba"});
  EXPECT_EQ(rows("EA1AAA"), QStringLiteral("EA1AAA:CLAVE1:José Núñez:0"));
  EXPECT_TRUE(shown("Button6"));
  EXPECT_FALSE(shown("Label3"));
  EXPECT_EQ(field("TextField3")->text(), "Otro nombre");
}

// A connection the server dropped: the search that meets it is told once, in
// Spanish; the next one opens the connection again and finds the account.
TEST_F(UsuariosTest, ADroppedConnectionIsToldOnceAndTheNextSearchReconnects) {
  press("Button1");
  type("TextField1", "EA1AAA");
  // The test's own session id is read and killed through the root connection, so the next query
  // meets a dropped link.
  const qint64 id = testserver::db().SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
  press("Button4");
  ASSERT_EQ(dialogs->messages().size(), 1);
  EXPECT_TRUE(dialogs->messages()[0].startsWith("Se ha perdido la conexión"))
      << dialogs->messages()[0].toStdString();
  // The failed lookup leaves the field unlocked, so the same callsign can be searched again.
  EXPECT_TRUE(field("TextField1")->isEnabled());
  press("Button4");
  EXPECT_EQ(field("TextField3")->text(), QStringLiteral("José Núñez"));
  EXPECT_FALSE(field("TextField1")->isEnabled());
  // The count staying at 1 shows the reconnecting search raised no new dialog.
  EXPECT_EQ(dialogs->messages().size(), 1);
}

TEST_F(UsuariosTest, SalirClosesTheFormAndShowsTheMenu) {
  press("Button7");
  EXPECT_EQ(Windows::find<Usuarios>(), nullptr);
  EXPECT_NE(Windows::find<Admin>(), nullptr);
}

class UserList : public UsuariosTest {
 protected:
  // Button8 (VER) opens the list; EXPECT_NE rather than ASSERT lets the caller see a null.
  listadousuarios* openList() {
    press("Button8");
    auto* list = Windows::find<listadousuarios>();
    EXPECT_NE(list, nullptr);
    return list;
  }
};

// Two inserts give five rows with the seeded ADMIN1, EA1AAA and EA2BBB: sorted by callsign, AA0AAA
// comes first and EA1AAA twice.
TEST_F(UserList, SortedMaskedAndCounted) {
  testserver::sql(
      "INSERT INTO Usuarios (Indicativo, Clave, Nombre, Admin) VALUES "
      "('AA0AAA','PRIMERA','Ñandú','0'), ('EA1AAA','OTRA','Dup','1')");
  listadousuarios* list = openList();
  auto* box = in<Listbox>(list, "ListBox1");
  QStringList callsigns;
  for (int r = 0; r < box->RowCount(); ++r) {
    callsigns << box->Cell(r, 1);
    EXPECT_EQ(box->Cell(r, 3), "******");
    // No password reaches the list's model, in any column.
    for (int c = 0; c < box->columnCount(); ++c)
      for (const char* secret : {"PRIMERA", "OTRA", "CLAVE1", "CLAVE2", "ADMINPASS"})
        EXPECT_NE(box->Cell(r, c), secret);
  }
  EXPECT_EQ(callsigns, (QStringList{"AA0AAA", "ADMIN1", "EA1AAA", "EA1AAA", "EA2BBB"}));
  EXPECT_EQ(box->Cell(0, 2), QStringLiteral("Ñandú"));
  // Row 1 is ADMIN1, the seeded administrator, so its column 4 is "1", while AA0AAA was inserted
  // with '0'.
  EXPECT_EQ(box->Cell(1, 4), "1");
  EXPECT_EQ(box->Cell(0, 4), "0");
  EXPECT_TRUE(box->isColumnHidden(0));
  EXPECT_EQ(in<QLabel>(list, "StaticText2")->text(), "5");
  // Its design size counts pixels, as every window's does.
  EXPECT_EQ(box->font().family(), "Verdana");
  EXPECT_EQ(box->font().pixelSize(), 11);

  // VER again brings the same list, not read again.
  testserver::sql("DELETE FROM Usuarios");
  // With the table emptied, VER returns the same window still holding five rows, so reopening does
  // not query again.
  EXPECT_EQ(openList(), list);
  EXPECT_EQ(box->RowCount(), 5);
  // PushButton1 closes the list and leaves the user form open.
  click(list, "PushButton1");
  EXPECT_EQ(Windows::find<listadousuarios>(), nullptr);
  EXPECT_NE(Windows::find<Usuarios>(), nullptr);
}

// Opened on a dead link: the list's own message says what was lost and what
// to do, and nothing is counted, never a 0 that nobody read.
TEST_F(UserList, ALostLinkIsToldAndNothingCounted) {
  Database& db = testserver::db();
  // The link check is forced to report dead and reset to nullptr right after opening, so the
  // shared database object is left as other tests find it.
  db.LinkAlive = [] { return false; };
  const qint64 id = db.SelectSQL("SELECT CONNECTION_ID()").ColumnAt(0).IntegerValue();
  testserver::rootSql(QStringLiteral("KILL %1;").arg(id));
  listadousuarios* list = openList();
  db.LinkAlive = nullptr;
  EXPECT_EQ(dialogs->messages(),
            QStringList{"Error al leer la base de datos de clientes: Se ha perdido la conexión SSH "
                        "con el servidor del evento. Cierra Velmora y vuelve a abrirlo."});
  EXPECT_EQ(in<Listbox>(list, "ListBox1")->RowCount(), 0);
  // On a lost link the count label stays empty instead of showing 0.
  EXPECT_EQ(in<QLabel>(list, "StaticText2")->text(), "");
}

TEST_F(UserList, EmptyTableCountsZero) {
  testserver::sql("DELETE FROM Usuarios");
  listadousuarios* list = openList();
  EXPECT_EQ(in<Listbox>(list, "ListBox1")->RowCount(), 0);
  // An empty table, unlike a lost link, is counted as "0" with no dialog.
  EXPECT_EQ(in<QLabel>(list, "StaticText2")->text(), "0");
  EXPECT_TRUE(dialogs->shown().isEmpty());
}

}  // namespace
