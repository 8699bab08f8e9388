#include "ui/window.h"

#include <xcb/xcb.h>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/mainmenubar.h"
#include "ui/program.h"

Window::Window(const Frame& frame) : QWidget(nullptr), closeButton_(frame.closeButton) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(frame.title);
  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
  if (frame.minimizeButton) flags |= Qt::WindowMinimizeButtonHint;
  if (frame.closeButton) flags |= Qt::WindowCloseButtonHint;
  if (frame.resizable) flags |= Qt::WindowMaximizeButtonHint;
  setWindowFlags(flags);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (frame.menuBar) {
    menuBar_ = MainMenuBar::create(this);
    layout->setMenuBar(menuBar_);
  }
  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("content"));
  content_->setFixedSize(frame.width, frame.height);
  // Anchored at the top left: a resized window moves none of its controls.
  layout->addWidget(content_, 0, Qt::AlignLeft | Qt::AlignTop);
  if (!frame.resizable) {
    layout->setSizeConstraint(QLayout::SetFixedSize);
  } else {
    // A resizable window may be made as small or as large as the user likes;
    // it cuts its content off rather than rearranging it.
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
  }
}

Window::~Window() {
  // A window destroyed without closing (e.g. at exit) leaves no stale entry.
  forget();
}

void Window::forget() {
  for (auto& [type, w] : Windows::detail::registry())
    if (w == this) w.clear();
}

QSize Window::designSize() const {
  const int width = content_->width();
  return {width, content_->height() + (menuBar_ ? menuBar_->heightForWidth(width) : 0)};
}

Window::KeepAlive::KeepAlive(Window* window) : window_(window) {
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
}

Window::KeepAlive::~KeepAlive() {
  if (window_->isClosed())
    window_->deleteLater();
  else
    window_->setAttribute(Qt::WA_DeleteOnClose, true);
}

void Window::Show() {
  // Left to itself the toolkit gives a resizable window two thirds of the
  // screen, cutting off the grid; a window bigger than the screen keeps its size too.
  if (!testAttribute(Qt::WA_Resized)) resize(designSize());
  show();
  raise();
  activateWindow();
}

void Window::ShowModal() {
  if (closed_) return;
  // Closed during its loop, the window may be deleted before the loop returns.
  const QPointer<Window> self(this);
  // While the program ends no loop runs: the window is not even shown.
  if (!Program::ending()) {
    setWindowModality(Qt::ApplicationModal);
    // A window that asks something opens over the window it interrupts.
    if (!testAttribute(Qt::WA_Moved)) {
      if (const QWidget* over = QApplication::activeWindow(); over && over != this) {
        const QSize size = testAttribute(Qt::WA_Resized) ? this->size() : designSize();
        move(over->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
      }
    }
    QEventLoop loop;
    connect(this, &Window::closed, &loop, &QEventLoop::quit);
    Show();
    if (!closed_) loop.exec();
  }
  // Its loop ended with the window still open: the program's end ended every
  // loop, and an answer nobody gave is the window's cancel.
  if (self && !closed_) Event_Cancel();
}

void Window::Close() {
  closing_ = true;
  close();
  closing_ = false;
}

void Window::closeEvent(QCloseEvent* event) {
  if (!closeButton_ && !closing_) {
    event->ignore();
    return;
  }
  if (closed_) return;
  closed_ = true;
  Event_Close();
  // The entry goes now, so the next use creates a fresh window even while
  // this one still waits for its deferred deletion.
  forget();
  event->accept();
  emit closed();
  // Checked once control is back in the event loop, so a window that a handler
  // closes and replaces (login, splash, grid) does not end the program.
  QTimer::singleShot(0, qApp, &Windows::quitIfNoneLeft);
}

bool Window::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange) showTitleAsIs();
  return handled;
}

void Window::showTitleAsIs() {
  // The X11 platform puts the application's name in an empty title; the
  // window system must receive the empty title itself.
  if (!windowTitle().isEmpty() || !testAttribute(Qt::WA_WState_Created)) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  static const char kName[] = "_NET_WM_NAME";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
  if (!atom) return;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(winId()), atom->atom, XCB_ATOM_STRING,
                      8, 0, nullptr);
  free(atom);
  xcb_flush(c);
}

namespace Windows {

namespace {
bool quitRule = false;
QList<QPointer<QObject>> heldOpen;
}  // namespace

void quitWhenNoneLeft(bool on) { quitRule = on; }

void quitIfNoneLeft() {
  if (!quitRule) return;
  heldOpen.removeAll(nullptr);
  if (!heldOpen.isEmpty()) return;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = w->windowType();
    if (w->isVisible() && (type == Qt::Window || type == Qt::Dialog)) return;
  }
  Program::beginEnding();
}

void countAsOpen(QObject* holder) {
  heldOpen.append(holder);
  QObject::connect(holder, &QObject::destroyed, qApp,
                   [] { QTimer::singleShot(0, qApp, &Windows::quitIfNoneLeft); });
}

}  // namespace Windows

namespace Windows::detail {
std::map<std::type_index, QPointer<Window>>& registry() {
  static std::map<std::type_index, QPointer<Window>> r;
  return r;
}
}  // namespace Windows::detail
