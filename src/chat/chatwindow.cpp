#include "chat/chatwindow.h"

#include <QCoreApplication>
#include <QLayout>
#include <QTranslator>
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

namespace {

// The engine asks for these under this context; nothing else is translated here.
class EngineMenuSpanish : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    static const char* const kContext = "RenderViewContextMenuQt";
    static const struct {
      const char* english;
      const char* spanish;
    } kTexts[] = {
        {"Back", "Atrás"},
        {"Forward", "Adelante"},
        {"Reload", "Recargar"},
        {"Cut", "Cortar"},
        {"Copy", "Copiar"},
        {"Paste", "Pegar"},
        {"Paste and match style", "Pegar con el mismo estilo"},
        {"Undo", "Deshacer"},
        {"Redo", "Rehacer"},
        {"Select all", "Seleccionar todo"},
        {"Open link in new tab", "Abrir el enlace en una pestaña nueva"},
        {"Open link in new window", "Abrir el enlace en una ventana nueva"},
        {"Copy link address", "Copiar la dirección del enlace"},
        {"Save link", "Guardar el enlace"},
        {"Copy image", "Copiar la imagen"},
        {"Copy image address", "Copiar la dirección de la imagen"},
        {"Save image", "Guardar la imagen"},
        {"Save media", "Guardar el contenido multimedia"},
        {"Toggle Play/Pause", "Reproducir o pausar"},
        {"Toggle Mute", "Silenciar o activar el sonido"},
        {"Exit full screen", "Salir de pantalla completa"},
        {"Save page", "Guardar la página"},
        {"View page source", "Ver el código fuente"},
        {"Inspect", "Inspeccionar"},
    };
    if (!context || qstrcmp(context, kContext) != 0 || !source) return {};
    for (const auto& t : kTexts)
      if (qstrcmp(source, t.english) == 0) return QString::fromUtf8(t.spanish);
    return {};
  }
};

}  // namespace

void installEngineMenuSpanish() {
  QCoreApplication::installTranslator(new EngineMenuSpanish(QCoreApplication::instance()));
}
