// The cluster settings: what the window shows, the password field's rule, and
// the save (one statement, the copies after it, the counter through an open grid).
#include <QCheckBox>
#include <QRadioButton>

#include "adminfixture.h"

namespace {

// Drives the cluster settings window, reached through the administrator menu's PushButton4 and
// filled from the Module1 cluster globals. setCopies fills those globals and openForm then clicks
// the button, so the form opens on them. The accessors find the form's fields and buttons by
// object name. watchUpdates records every update of the settings row in a side table, and
// updates() reads those records back in order. The parameterised cases check what the form shows
// on opening. The others check the password rule, the save, a refused save and Escape.
class ClusterSettings : public AdminTest {
 public:
  // Every case calls this before openForm, so the form opens on these values; the password
  // defaults to "clave", which every opening case expects to find in the field.
  void setCopies(const char* tipo, const char* myc, const char* pass = "clave") {
    Module1::Clusterdirglobal = "dx.example.org";
    Module1::Clusterpuertoglobal = "7300";
    Module1::Clustertipoglobal = tipo;
    Module1::Clustermycglobal = myc;
    Module1::Clusterspotglobal = "EG7VEL";
    Module1::Clusterpassglobal = pass;
  }
  // EXPECT rather than ASSERT: a window that did not open records a failure and form is left null.
  Clusterconfig* openForm() {
    click(menu, "PushButton4");
    form = Windows::find<Clusterconfig>();
    EXPECT_NE(form, nullptr);
    return form;
  }
  QLineEdit* field(const char* name) { return in<QLineEdit>(form, name); }
  QCheckBox* usuario() { return in<QCheckBox>(form, "CheckBox1"); }
  // RadioButton1 is an array of two buttons on the form; the PasswordRule comments call index 0 DX
  // Spider and index 1 CCC.
  QRadioButton* kind(int index) { return form->RadioButton1[index]; }
  // The placeholder tells the field's state: "opcional" when it is enabled, dashes when not, while
  // the echo mode stays Password in both.
  void expectPassword(bool enabled, const char* text) {
    EXPECT_EQ(field("TextField5")->isEnabled(), enabled);
    EXPECT_EQ(field("TextField5")->placeholderText(), enabled ? "opcional" : "--------");
    EXPECT_EQ(field("TextField5")->text(), text);
    EXPECT_EQ(field("TextField5")->echoMode(), QLineEdit::Password);
  }
  // Every update of the settings row, as the database saw it.
  static void watchUpdates() {
    // The AFTER UPDATE trigger copies each new cluster column and NEW.Secuencia - OLD.Secuencia,
    // so an update that only writes settings records 0 in the last column and the counter's
    // increment records 1.
    testserver::rootSql(
        "CREATE TABLE watched (n INT AUTO_INCREMENT PRIMARY KEY, dir VARCHAR(255), "
        "tipo VARCHAR(8), myc VARCHAR(32), spot VARCHAR(32), puerto VARCHAR(16), "
        "pass VARCHAR(255), counted BIGINT);"
        "CREATE TRIGGER watch AFTER UPDATE ON Preferencias FOR EACH ROW INSERT INTO watched "
        "(dir, tipo, myc, spot, puerto, pass, counted) VALUES (NEW.Clusterdir, "
        "NEW.Clustertipo, NEW.Clustermyc, NEW.Clusterspot, NEW.Clusterpuerto, "
        "NEW.Clusterpass, NEW.Secuencia - OLD.Secuencia)");
  }
  // One string per recorded update, its cells joined by '|' in the trigger's column order; the
  // empty port in the save case shows as nothing between two bars.
  static QStringList updates() {
    QStringList out;
    for (const DatabaseRow& r : testserver::db().SelectSQL("SELECT * FROM watched ORDER BY n")) {
      QStringList cells;
      for (const char* c : {"dir", "tipo", "myc", "spot", "puerto", "pass", "counted"})
        cells << r.Column(c).StringValue();
      out << cells.join('|');
    }
    return out;
  }

  Clusterconfig* form = nullptr;
};

// One opening case: the stored kind and callsign, the index of the radio button that must be
// checked, whether CheckBox1 is ticked, the text expected in TextField2 and whether the password
// field is enabled.
struct Opening {
  const char* tipo;
  const char* myc;
  int chosen;
  bool usuarioTicked;
  const char* fixedCallsign;
  bool passwordEnabled;
};

class ClusterOpening : public ClusterSettings, public ::testing::WithParamInterface<Opening> {};

TEST_P(ClusterOpening, ShowsTheCopies) {
  const Opening& o = GetParam();
  setCopies(o.tipo, o.myc);
  openForm();
  // kind(1 - chosen) is the other button of the two, so exactly one of them is checked.
  EXPECT_TRUE(kind(o.chosen)->isChecked());
  EXPECT_FALSE(kind(1 - o.chosen)->isChecked());
  EXPECT_EQ(usuario()->isChecked(), o.usuarioTicked);
  EXPECT_EQ(field("TextField2")->text(), o.fixedCallsign);
  EXPECT_EQ(field("TextField1")->text(), "dx.example.org");
  EXPECT_EQ(field("TextField4")->text(), "7300");
  EXPECT_EQ(field("TextField3")->text(), "EG7VEL");
  // The stored password stays in the field even where it is disabled.
  expectPassword(o.passwordEnabled, "clave");
}

// Kind "0" with a callsign enables the password; a "*" callsign ticks the box and leaves
// TextField2 empty; kind "1" disables the password; an empty or unknown kind ("" or "7") opens on
// button 1.
INSTANTIATE_TEST_SUITE_P(Copies, ClusterOpening,
                         ::testing::Values(Opening{"0", "EA1XYZ", 0, false, "EA1XYZ", true},
                                           Opening{"0", "*", 0, true, "", false},
                                           Opening{"1", "EA1XYZ", 1, false, "EA1XYZ", false},
                                           Opening{"", "", 1, false, "", false},
                                           Opening{"7", "*", 1, true, "", false}));

// Choosing CCC disables and empties the password, and going back to DX Spider enables it, still
// empty. Ticking the box empties TextField2 and disables the password but keeps the typed text.
// Unticking it under DX Spider enables the password again, and a click in TextField2 unticks the
// box.
TEST_F(ClusterSettings, PasswordRule) {
  setCopies("0", "EA1XYZ");
  openForm();
  tick(kind(1));  // CCC
  expectPassword(false, "");
  tick(kind(0));  // DX Spider again
  expectPassword(true, "");
  QTest::keyClicks(field("TextField5"), "nueva");
  tick(usuario());  // ticked: the password stays
  EXPECT_EQ(field("TextField2")->text(), "");
  // When the window is not active no widget reports the focus, so the focus is only checked on an
  // active window.
  EXPECT_TRUE(field("TextField3")->hasFocus() || !form->isActiveWindow());
  expectPassword(false, "nueva");
  tick(usuario());  // unticked with DX Spider
  expectPassword(true, "nueva");
  tick(usuario());
  QTest::mouseClick(field("TextField2"), Qt::LeftButton);  // a click in "Otro" unticks
  EXPECT_FALSE(usuario()->isChecked());
}

// Return in TextField3 saves. The trigger sees the settings update with a count of 0 and then the
// counter's increment with a count of 1. The quoted address is stored as typed and the blank port
// is stored empty. The copies then follow, and the form closes while the menu stays.
TEST_F(ClusterSettings, SaveIsOneStatementThenTheCopiesAndOneCount) {
  setCopies("0", "EA1XYZ");
  Module1::secuenciaglobal = 5;
  sql("UPDATE Preferencias SET Secuencia = 5 WHERE ID = 1");
  watchUpdates();
  openForm();
  field("TextField1")->setText("cluster 'uno'");
  field("TextField4")->setText("");
  tick(usuario());  // "*", the password kept
  QTest::keyClick(field("TextField3"), Qt::Key_Return);

  EXPECT_EQ(updates(), (QStringList{"cluster 'uno'|0|*|EG7VEL||clave|0",
                                    "cluster 'uno'|0|*|EG7VEL||clave|1"}));
  EXPECT_EQ(Module1::Clusterdirglobal, "cluster 'uno'");
  EXPECT_EQ(Module1::Clusterpuertoglobal, "");
  EXPECT_EQ(Module1::Clustertipoglobal, "0");
  EXPECT_EQ(Module1::Clustermycglobal, "*");
  EXPECT_EQ(Module1::Clusterspotglobal, "EG7VEL");
  EXPECT_EQ(Module1::Clusterpassglobal, "clave");
  EXPECT_EQ(counter(), 6);
  EXPECT_EQ(Module1::secuenciaglobal, 6);
  EXPECT_EQ(Windows::find<Clusterconfig>(), nullptr);
  EXPECT_NE(Windows::find<Admin>(), nullptr);
  EXPECT_EQ(Windows::find<Cuadrante>(), nullptr);  // no grid was created for the count
  EXPECT_TRUE(dialogs->shown().isEmpty());
}

// open() and grid come from the grid fixture: the grid is open before the form saves, and the
// increment must go through it.
TEST_F(ClusterSettings, OpenGridCountsAndStaysOpen) {
  setCopies("1", "*");
  open();
  // Another client counted meanwhile: the grid reloads before it counts.
  sql("UPDATE Preferencias SET Secuencia = Secuencia + 1 WHERE ID = 1");
  sql("UPDATE SSB SET SSB14 = 'EA2BBB' WHERE ID = 1");
  const qint64 before = counter();
  openForm();
  click(form, "PushButton1");
  EXPECT_EQ(counter(), before + 1);
  EXPECT_EQ(Module1::secuenciaglobal, before + 1);
  EXPECT_EQ(Windows::find<Cuadrante>(), grid);
  EXPECT_TRUE(grid->isVisible());
  // EA2BBB reached the database only by the other client's update, so this caption shows that the
  // grid read the database again.
  EXPECT_EQ(button("SSB14")->Caption(), "EA2BBB");
  EXPECT_EQ(setting("Clustertipo"), "1");
}

TEST_F(ClusterSettings, FailedSaveChangesNeitherDatabaseNorCopies) {
  setCopies("0", "EA1XYZ");
  refuseUpdates("Preferencias");
  openForm();
  field("TextField1")->setText("otro.example.org");
  click(form, "PushButton1");
  EXPECT_EQ(dialogs->messages(), QStringList{"Escritura rechazada por la prueba"});
  EXPECT_EQ(Module1::Clusterdirglobal, "dx.example.org");
  EXPECT_EQ(setting("Clusterdir"), "127.0.0.1");
  EXPECT_EQ(counter(), 0);
  EXPECT_EQ(Windows::find<Clusterconfig>(), form);
  EXPECT_EQ(field("TextField1")->text(), "otro.example.org");
}

// Escape closes the form without writing the typed address to the database or to the copies, and
// without counting.
TEST_F(ClusterSettings, EscapeCancels) {
  setCopies("0", "EA1XYZ");
  openForm();
  field("TextField1")->setText("descartado");
  QTest::keyClick(field("TextField1"), Qt::Key_Escape);
  EXPECT_EQ(Windows::find<Clusterconfig>(), nullptr);
  EXPECT_EQ(Module1::Clusterdirglobal, "dx.example.org");
  EXPECT_EQ(setting("Clusterdir"), "127.0.0.1");
  EXPECT_EQ(counter(), 0);
}

}  // namespace
