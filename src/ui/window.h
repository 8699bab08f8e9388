#pragma once
// Every window of the program: a content area of the design's size (controls
// placed at absolute positions in it), an optional menu bar above it, the
// design's Open and Close events, Show and ShowModal, and one instance per
// class reached through Windows::get<T>().
//
// Nested event loops: ShowModal and every message box run the event loop
// inside the handler that opened them. Meanwhile the window's timers fire,
// its other handlers may run, and it may be closed and, being deleted on
// close, destroyed under the waiting handler. So, in every window:
//  - work that must not overlap a wait holds a Busy::Scope, and whatever
//    must not run meanwhile (a poll, a second message) asks Busy::active();
//  - after a wait, a handler touches its window only if it still lives
//    (QPointer), or holds a KeepAlive when it must go on regardless;
//  - a window tells its own close from the user's by closingFromProgram().

#include <QPointer>
#include <QWidget>
#include <map>
#include <typeindex>

class QMenuBar;

class Window : public QWidget {
  Q_OBJECT
 public:
  struct Frame {
    int width = 0;
    int height = 0;
    QString title{};
    bool menuBar = false;     // carries the main menu bar above the content area
    bool closeButton = true;  // false: only the program itself closes the window
    bool resizable = false;   // also gives a maximise button
    bool minimizeButton = true;
  };
  explicit Window(const Frame& frame);
  ~Window() override;

  QWidget* content() const { return content_; }
  QMenuBar* menuBar() const { return menuBar_; }

  template <typename T = QWidget>
  T* control(const QString& name) const {
    return content_->findChild<T*>(name, Qt::FindDirectChildrenOnly);
  }

  void Show();
  // Returns when the window has closed; its own events and timers run meanwhile.
  // A window whose loop ends unanswered (the program's end) gets its Event_Cancel.
  void ShowModal();
  // The program's own close: also closes a window that has no close button.
  void Close();
  bool isClosed() const { return closed_; }

  virtual void Event_Open() {}

  // How many scopes of one kind of work are running in a window (nested ones
  // add up); a member of the window it counts for.
  class Busy {
   public:
    bool active() const { return depth_ > 0; }

    class Scope {
     public:
      Scope(Window* window, Busy& busy) : window_(window), busy_(busy) { ++busy_.depth_; }
      // A window destroyed meanwhile took its count with it.
      ~Scope() {
        if (window_) --busy_.depth_;
      }
      Scope(const Scope&) = delete;
      Scope& operator=(const Scope&) = delete;

     private:
      QPointer<Window> window_;
      Busy& busy_;
    };

   private:
    int depth_ = 0;
  };

  // Held by a handler whose wait may close its own window: the window is
  // deleted when the handler ends instead of during the wait. Not nested.
  class KeepAlive {
   public:
    explicit KeepAlive(Window* window);
    ~KeepAlive();
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

   private:
    Window* window_;
  };

  // The content area plus the menu bar above it: the size the window opens at.
  QSize designSize() const;

 signals:
  void closed();

 protected:
  virtual void Event_Close() {}
  // A modal window that ends without its answer: what its cancel does. It
  // must close the window; closing it is the cancel unless a window says more.
  virtual void Event_Cancel() { Close(); }
  // True while the program itself closes the window (Close()), false when the
  // user closes it from the title bar.
  bool closingFromProgram() const { return closing_; }
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void forget();  // drops this window's registry entry
  void showTitleAsIs();
  QWidget* content_;
  QMenuBar* menuBar_ = nullptr;
  bool closeButton_;
  bool closed_ = false;
  bool closing_ = false;
};

namespace Windows {

// The program ends when none of its windows is left open (the program turns
// this on; tests close their windows without ending).
void quitWhenNoneLeft(bool on);
// Ends the program when no window is visible and the rule is on.
void quitIfNoneLeft();
// A window another process shows for the program (the chat) counts as open
// while `holder` lives; its end checks the rule again.
void countAsOpen(QObject* holder);

namespace detail {
std::map<std::type_index, QPointer<Window>>& registry();
}

// The live instance, or none: never creates one.
template <typename T>
T* find() {
  auto& r = detail::registry();
  auto it = r.find(std::type_index(typeid(T)));
  if (it == r.end() || !it->second || it->second->isClosed()) return nullptr;
  return static_cast<T*>(it->second.data());
}

// The live instance; the first use creates it (controls, then its Open event).
template <typename T>
T* get() {
  if (T* w = find<T>()) return w;
  T* w = new T();
  detail::registry()[std::type_index(typeid(T))] = w;
  w->Event_Open();
  return w;
}

template <typename T>
T* show() {
  T* w = get<T>();
  w->Show();
  return w;
}

template <typename T>
void showModal() {
  get<T>()->ShowModal();
}

// Closes every live window whose class is one of Ts.
template <typename... Ts>
void closeAll() {
  (([] {
     if (auto* w = find<Ts>()) w->Close();
   })(),
   ...);
}

}  // namespace Windows
