// The event title and the administrator's message: one form, two columns.
#include "adminfixture.h"

namespace {

struct TextWindow {
  const char* menuButton;
  const char* column;
  QString* copy;
  std::function<Window*()> find;
  const char* what;  // the text's name in a message
};

const TextWindow kWindows[] = {
    {"PushButton1", "Titulo", &Module1::tituloglobal, [] { return Windows::find<Cambianombre>(); },
     "El nombre de la actividad"},
    {"BevelButton1", "QTC", &Module1::QTCglobal, [] { return Windows::find<QTCAdmin>(); },
     "El QTC"},
};

class SettingsText : public AdminTest, public ::testing::WithParamInterface<TextWindow> {
 public:
  Window* openForm() {
    click(menu, GetParam().menuButton);
    Window* w = GetParam().find();
    EXPECT_NE(w, nullptr);
    return w;
  }
  void typeAndSave(Window* w, const QString& text) {
    typeInto(in<QLineEdit>(w, "TextField1"), text);
    QTest::keyClick(in<QLineEdit>(w, "TextField1"), Qt::Key_Return);
  }
};

TEST_P(SettingsText, SaveWritesRowCopyAndCounter) {
  const TextWindow& p = GetParam();
  *p.copy = setting(p.column);
  Module1::secuenciaglobal = 3;
  sql("UPDATE Preferencias SET Secuencia = 3 WHERE ID = 1");
  Window* w = openForm();
  EXPECT_EQ(in<QLabel>(w, "Label2")->text(), *p.copy);

  const QString text = QStringLiteral("Nuevo \"texto\" d'Ámbar ñ");
  typeAndSave(w, text);
  EXPECT_EQ(setting(p.column), text);
  EXPECT_EQ(*p.copy, text);
  EXPECT_EQ(counter(), 4);
  EXPECT_EQ(Module1::secuenciaglobal, 4);
  EXPECT_EQ(p.find(), nullptr);
  EXPECT_NE(Windows::find<Admin>(), nullptr);
  EXPECT_TRUE(dialogs->shown().isEmpty());

  // Opened again, it shows the new text.
  EXPECT_EQ(in<QLabel>(openForm(), "Label2")->text(), text);
}

// The title is every empty spot comment, and a cluster session is
// line-based: a control character is refused where the text is saved, the
// form stays open to mend it, and nothing is written.
TEST_P(SettingsText, ControlCharactersAreRefusedAndNothingIsWritten) {
  const TextWindow& p = GetParam();
  *p.copy = setting(p.column);
  const QString before = setting(p.column);
  Window* w = openForm();
  for (const QString& text : {QStringLiteral("linea1\nlinea2\a"), QStringLiteral("tab\tuado"),
                              QStringLiteral("nul") + QChar(0)}) {
    dialogs->clear();
    in<QLineEdit>(w, "TextField1")->setText(text);  // as a paste would put it there
    click(w, "PushButton1");
    EXPECT_EQ(dialogs->messages(),
              QStringList{QString::fromUtf8(p.what) +
                          " no puede llevar caracteres de control (saltos de línea, "
                          "tabuladores...)"});
    EXPECT_FALSE(w->isClosed());
  }
  EXPECT_EQ(setting(p.column), before);
  EXPECT_EQ(*p.copy, before);
  EXPECT_EQ(counter(), 0);
}

TEST_P(SettingsText, EmptyTextIsSaved) {
  typeAndSave(openForm(), QString());
  EXPECT_EQ(setting(GetParam().column), "");
  EXPECT_EQ(*GetParam().copy, "");
  EXPECT_EQ(counter(), 1);
}

TEST_P(SettingsText, EscapeCancelsAndChangesNothing) {
  const TextWindow& p = GetParam();
  *p.copy = QStringLiteral("antes");
  Window* w = openForm();
  QTest::keyClicks(in<QLineEdit>(w, "TextField1"), "descartado");
  QTest::keyClick(in<QLineEdit>(w, "TextField1"), Qt::Key_Escape);
  EXPECT_EQ(p.find(), nullptr);
  EXPECT_EQ(*p.copy, "antes");
  EXPECT_NE(setting(p.column), "descartado");
  EXPECT_EQ(counter(), 0);
}

TEST_P(SettingsText, FailedSaveChangesNeitherDatabaseNorCopy) {
  const TextWindow& p = GetParam();
  *p.copy = setting(p.column);
  const QString before = *p.copy;
  refuseUpdates("Preferencias");
  Window* w = openForm();
  typeAndSave(w, "rechazado");
  EXPECT_EQ(dialogs->messages(), QStringList{"Escritura rechazada por la prueba"});
  EXPECT_EQ(*p.copy, before);
  EXPECT_EQ(setting(p.column), before);
  EXPECT_EQ(counter(), 0);
  EXPECT_EQ(Module1::secuenciaglobal, 0);
  EXPECT_EQ(p.find(), w);  // still open with the typed text
  EXPECT_EQ(in<QLineEdit>(w, "TextField1")->text(), "rechazado");
}

TEST_P(SettingsText, ClosedMenuIsCreatedAgainBySave) {
  Window* w = openForm();
  menu->Close();
  typeAndSave(w, "x");
  EXPECT_NE(Windows::find<Admin>(), nullptr);
  EXPECT_EQ(counter(), 1);
}

INSTANTIATE_TEST_SUITE_P(Windows, SettingsText, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.column); });

// A grid in this client takes the new title at its next load; another client's
// grid reloads its slots at its next poll but keeps the texts it read at its
// start (the settings row is read at start-up only).
TEST_F(AdminTest, OtherClientsReloadSlotsButKeepTheirStartTitle) {
  const QString startTitle = setting("Titulo");
  Module1::tituloglobal = startTitle;
  open();
  const qint64 otherClientsCopy = Module1::secuenciaglobal;
  click(menu, "PushButton1");
  typeInto(in<QLineEdit>(Windows::find<Cambianombre>(), "TextField1"), "Título nuevo");
  click(Windows::find<Cambianombre>(), "PushButton1");
  ASSERT_EQ(counter(), otherClientsCopy + 1);

  // This client: its own increment causes no reload; its next load shows the title.
  grid->Timer1_Action();
  grid->Refrescando();
  EXPECT_EQ(grid->windowTitle(), QStringLiteral("Título nuevo"));

  // Another client: its copies as it read them at start.
  Module1::tituloglobal = startTitle;
  Module1::secuenciaglobal = otherClientsCopy;
  sql("UPDATE SSB SET SSB14 = 'EA2BBB' WHERE ID = 1");
  grid->Timer1_Action();
  EXPECT_EQ(button("SSB14")->Caption(), "EA2BBB");
  EXPECT_EQ(grid->windowTitle(), startTitle);
}

}  // namespace
