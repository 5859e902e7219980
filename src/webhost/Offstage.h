#pragma once
// Keeps every window of this process off the desktop. The view lives as a
// child of a window that is never shown (so the page runs as a seen one,
// drawn and able to take the focus, yet nothing reaches the screen or the
// window manager) until it moves into the program's window; and no window of
// the engine's own (a popup of a select, a tooltip, a dialog) is ever a
// window of the desktop: it is put under the hidden window before it shows,
// then closed.
//
// The engine may make the view's native window anew (when its way of drawing
// changes): the new one goes where the old one was before it shows. Should
// the program's window go while the view is in it, the X server hands the
// view's window to the desktop's root: it comes back here at once.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWindow>

class QWidget;

class Offstage final : public QObject, public QAbstractNativeEventFilter {
 public:
  // view: the one window that may leave, into the program's window.
  explicit Offstage(QWidget& view);
  ~Offstage() override;

  // The view's window goes under parent (the program's window), or back
  // under the hidden window when parent is null.
  void placeView(QWindow* parent);
  bool viewEmbedded() const { return !embedder_.isNull(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  QWindow* viewParent() const;
  // widget: the widget the window is of, if any.
  void keepOff(QWindow* window, QWidget* widget);

  QWidget& view_;
  QWindow holder_;
  QPointer<QWindow> embedder_;
};
