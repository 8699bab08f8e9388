// Qt's own texts in Spanish once the start-up has loaded its translation, and
// the save dialog of the CSV export: Spanish, in the home folder, a CSV
// filter and no overwrite question (the export appends).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "ui/qtspanish.h"
#include "ui/dialogs.h"

namespace {

class QtSpanishTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(QtSpanish::load()); }
};

TEST_F(QtSpanishTest, StandardButtonsAndContextMenusReadSpanish) {
  QMessageBox box(QMessageBox::NoIcon, QString(), QStringLiteral("Texto"),
                  QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), "Aceptar");
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), "Cancelar");

  QLineEdit field;
  std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
  QStringList actions;
  for (const QAction* a : menu->actions())
    if (!a->isSeparator()) actions << a->text().remove(QLatin1Char('&')).section('\t', 0, 0);
  EXPECT_TRUE(actions.contains("Deshacer")) << actions.join('|').toStdString();
  EXPECT_TRUE(actions.contains("Pegar")) << actions.join('|').toStdString();
}

TEST_F(QtSpanishTest, SaveDialogStartsAtHomeOffersCsvAndAsksNoOverwriteQuestion) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(home.path()));
  // A file that exists already: choosing it must not ask whether to replace it.
  const QString existing = QDir(home.path()).filePath("Velmora_log_export.csv");
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no save dialog";
      return;
    }
    seen = true;
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(home.path()).canonicalPath());
    EXPECT_TRUE(dialog->nameFilters().value(0).contains("*.csv"))
        << dialog->nameFilters().join('|').toStdString();
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QStringList captions;
    for (QAbstractButton* b : buttons->buttons()) captions << b->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(captions.contains("Guardar")) << captions.join('|').toStdString();
    EXPECT_TRUE(captions.contains("Cancelar")) << captions.join('|').toStdString();
    // The proposed name, which exists. Were a question asked, it would come up
    // inside accept(): it is then answered, so the test fails without hanging.
    QTimer::singleShot(0, [] {
      if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ADD_FAILURE() << "asked: " << question->text().toStdString();
        question->done(QMessageBox::Yes);
      }
    });
    static_cast<QDialog*>(dialog)->accept();
  });
  const QString chosen = Dialogs::SaveAsDialog(QStringLiteral("Velmora_log_export.csv"));
  qputenv("HOME", oldHome);
  EXPECT_TRUE(seen);
  EXPECT_EQ(QFileInfo(chosen).canonicalFilePath(), QFileInfo(existing).canonicalFilePath());
}

}  // namespace
