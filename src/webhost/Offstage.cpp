#include "Offstage.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

#include <xcb/xcb.h>

Offstage::Offstage(QWidget& view) : view_(view) {
  holder_.create();
  view_.winId();
  view_.windowHandle()->setParent(&holder_);
  view_.installEventFilter(this);
  qApp->installEventFilter(this);
  qApp->installNativeEventFilter(this);
}

Offstage::~Offstage() { qApp->removeNativeEventFilter(this); }

QWindow* Offstage::viewParent() const { return embedder_ ? embedder_.data() : const_cast<QWindow*>(&holder_); }

void Offstage::placeView(QWindow* parent) {
  embedder_ = parent;
  QWindow* w = view_.windowHandle();
  if (!w) return;
  const bool shown = view_.isVisible();
  if (shown) view_.hide();
  w->setParent(viewParent());
  view_.move(0, 0);
  if (shown) view_.show();
}

void Offstage::keepOff(QWindow* window, QWidget* widget) {
  if (window->parent()) return;
  window->setParent(&holder_);
  // Whatever it would have shown is not wanted: a dialog is refused, a
  // popup (which would take every click meanwhile) or a tooltip goes.
  QPointer<QWindow> w = window;
  QPointer<QWidget> owner = widget;
  QMetaObject::invokeMethod(
      this,
      [w, owner, isWidget = widget != nullptr] {
        if (isWidget) {
          if (owner) owner->close();
        } else if (w) {
          w->close();
        }
      },
      Qt::QueuedConnection);
}

bool Offstage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &view_ && event->type() == QEvent::WinIdChange) {
    // A new native window for the view: it goes where the old one was,
    // before it shows.
    if (QWindow* w = view_.windowHandle(); w && w->parent() != viewParent()) w->setParent(viewParent());
    return false;
  }
  if (event->type() != QEvent::Show) return false;
  QWindow* window = nullptr;
  QWidget* widget = qobject_cast<QWidget*>(watched);
  if (widget) {
    if (widget == &view_ || !widget->isWindow()) return false;
    window = widget->windowHandle();
  } else {
    window = qobject_cast<QWindow*>(watched);
    // A widget's own window: the widget is closed, as it shows.
    if (window && window->inherits("QWidgetWindow")) return false;
  }
  if (!window || window == &holder_ || window == view_.windowHandle()) return false;
  keepOff(window, widget);
  return false;
}

bool Offstage::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t") return false;
  auto* ev = static_cast<xcb_generic_event_t*>(message);
  if ((ev->response_type & 0x7f) != XCB_REPARENT_NOTIFY) return false;
  auto* r = static_cast<xcb_reparent_notify_event_t*>(message);
  QWindow* w = view_.windowHandle();
  if (!w || !w->handle() || r->window != xcb_window_t(w->winId())) return false;
  if (r->parent == xcb_window_t(viewParent()->winId())) return false;
  // Taken from its place (the program's window went): back here, hidden.
  QMetaObject::invokeMethod(
      this, [this] { placeView(nullptr); }, Qt::QueuedConnection);
  return false;
}
