#pragma once
// The administration windows on the local event server's database, reached as
// an administrator reaches them and driven by the names of their controls.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "admin/cambianombre.h"
#include "admin/clusterconfig.h"
#include "admin/listadousuarios.h"
#include "admin/usuarios.h"
#include "grid/gridfixture.h"

class AdminTest : public GridTest {
 public:
  void SetUp() override {
    GridTest::SetUp();
    Module1::userglobal = QStringLiteral("ADMIN1");
    Module1::adminglobal = QStringLiteral("1");
    menu = Windows::show<Admin>();
  }

  template <typename T = QWidget>
  static T* in(Window* w, const char* name) {
    T* c = w->control<T>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  static void click(Window* w, const char* name) {
    QTest::mouseClick(in<QAbstractButton>(w, name), Qt::LeftButton);
  }
  // Typed key by key, accented letters included.
  static void typeInto(QWidget* w, const QString& text) {
    for (const QChar ch : text)
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }
  // A check box or radio button takes a click on its box or its caption only.
  static void tick(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
  }
  // Another client's change, or what a test reads back.
  static qint64 number(const QString& query, const QVariantList& values = {}) {
    return testserver::db().SelectSQL(query, values).ColumnAt(0).IntegerValue();
  }
  static qint64 counter() { return number(QStringLiteral("SELECT Secuencia FROM Preferencias")); }
  static QString setting(const char* column) {
    return testserver::db()
        .SelectSQL(QStringLiteral("SELECT * FROM Preferencias WHERE ID = 1"))
        .Column(QLatin1String(column))
        .StringValue();
  }
  // Makes every update of `table` fail with the database's own error.
  static void refuseUpdates(const char* table) {
    testserver::rootSql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON "
                                       "%1 FOR EACH ROW SIGNAL SQLSTATE '45000' "
                                       "SET MESSAGE_TEXT = 'Escritura rechazada por la prueba'")
                            .arg(QLatin1String(table)));
  }

  Admin* menu = nullptr;
};
