#include "ui/window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QVBoxLayout>

#include "ui/mainmenubar.h"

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
  if (!frame.resizable) layout->setSizeConstraint(QLayout::SetFixedSize);
}

Window::~Window() {
  // A window destroyed without closing (e.g. at exit) leaves no stale entry.
  forget();
}

void Window::forget() {
  for (auto& [type, w] : Windows::detail::registry())
    if (w == this) w.clear();
}

void Window::Show() {
  show();
  raise();
  activateWindow();
}

void Window::ShowModal() {
  if (closed_) return;
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  connect(this, &Window::closed, &loop, &QEventLoop::quit);
  Show();
  if (!closed_) loop.exec();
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
}

namespace Windows::detail {
std::map<std::type_index, QPointer<Window>>& registry() {
  static std::map<std::type_index, QPointer<Window>> r;
  return r;
}
}  // namespace Windows::detail
