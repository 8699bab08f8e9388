#include "chat/chatwindow.h"

#include <QLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// The page address carries the operator's password, and the page's console
// messages (its own and the engine's load errors) name that address: none is logged.
class QuietPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                const QString&) override {}
};

}  // namespace

ChatWindow::ChatWindow()
    : Window({.width = 1270, .height = 700, .title = QStringLiteral("VLChat"), .resizable = true}) {
  // The view keeps its design size: a larger window shows a margin, a smaller one cuts it off.
  layout()->setSizeConstraint(QLayout::SetNoConstraint);
  layout()->setAlignment(content(), Qt::AlignLeft | Qt::AlignTop);

  HTMLViewer1 = new QWebEngineView(content());
  HTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
  HTMLViewer1->setGeometry(0, 0, 1270, 700);
  HTMLViewer1->setPage(new QuietPage(HTMLViewer1));
}

void ChatWindow::load(const QUrl& page) {
  if (page.isValid()) HTMLViewer1->load(page);
}

void ChatWindow::Event_Close() {
  HTMLViewer1->load(QUrl(QStringLiteral("about:blank")));
  HTMLViewer1->close();
}
