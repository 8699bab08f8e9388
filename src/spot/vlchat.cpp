#include "spot/vlchat.h"

#include <QLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/module1.h"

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

vlchat::vlchat()
    : Window({.width = 1270, .height = 700, .title = QStringLiteral("VLChat"), .resizable = true}) {
  // The view keeps its design size: a larger window shows a margin, a smaller one cuts it off.
  layout()->setSizeConstraint(QLayout::SetNoConstraint);
  layout()->setAlignment(content(), Qt::AlignLeft | Qt::AlignTop);

  HTMLViewer1 = new QWebEngineView(content());
  HTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
  HTMLViewer1->setGeometry(0, 0, 1270, 700);
  HTMLViewer1->setPage(new QuietPage(HTMLViewer1));
}

QUrl vlchat::pageAddress() {
  // Every value percent-encoded (UTF-8), "+" and "&" included, so the chat
  // service decodes exactly the stored callsign and password.
  const QByteArray query = "call=" + QUrl::toPercentEncoding(Module1::userglobal) +
                           "&pass=" + QUrl::toPercentEncoding(Module1::passglobal);
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  // Strict: an address that is not a host name or an IP address gives no page at all.
  url.setHost(Module1::servidorglobal, QUrl::StrictMode);
  url.setPort(9191);
  url.setPath(QStringLiteral("/"));
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return url;
}

void vlchat::Event_Open() {
  const QUrl page = pageAddress();
  if (page.isValid()) HTMLViewer1->load(page);
}

void vlchat::Event_Close() {
  HTMLViewer1->load(QUrl(QStringLiteral("about:blank")));
  HTMLViewer1->close();
}
