/*
 * Carries pictures from the capture thread to the main thread, and session control from the main
 * thread to a serial queue. The sink copies a picture into the slot under its mutex and posts to
 * the main queue unless a post is already pending; that post calls show(), which takes the pixels
 * and publishes them. start(), stop() and the destructor queue jobs that hold the core rather than
 * the controller.
 */
#include "dashboard/CameraController.h"

#include "base/MainQueue.h"
#include "base/WorkQueue.h"

#include <algorithm>
#include <cstring>

namespace brim {

CameraController::CameraController(Camera& camera) : core_(std::make_shared<Core>()) {
  BRIM_ASSERT_MAIN();
  // The sink runs on the capture thread: it holds the slot, never the controller.
  std::shared_ptr<Slot> slot = slot_;
  WeakPtr<CameraController> weak = weak_.get();
  core_->session = camera.makeSession([slot, weak](const CameraPixels& px) {
    keep(*slot, px);
    bool post = false;
    {
      std::lock_guard lock(slot->mutex);
      post = !slot->posted;
      slot->posted = true;
    }
    if (post)
      MainQueue::main().post([slot, weak] {
        {
          std::lock_guard lock(slot->mutex);
          // Cleared before show(), so a picture arriving while show() runs can post again; cleared
          // afterwards, that picture could sit in the slot with no post to fetch it.
          slot->posted = false;
        }
        if (CameraController* c = weak.get()) c->show();
      });
  });
}

CameraController::~CameraController() {
  BRIM_ASSERT_MAIN();
  // The last holder of the session is this job: it is stopped, then
  // destroyed, on the queue.
  WorkQueue::named(kQueue).async([core = std::move(core_)]() mutable {
    if (core->session && core->session->isRunning()) core->session->stop();
    core.reset();
  });
}

void CameraController::start() {
  BRIM_ASSERT_MAIN();
  WorkQueue::named(kQueue).async([core = core_] {
    if (!core->session) return;
    if (!core->isSetup) {
      core->session->configure();
      core->isSetup = true;
    }
    if (!core->session->isRunning()) core->session->start();
  });
}

void CameraController::stop() {
  BRIM_ASSERT_MAIN();
  WorkQueue::named(kQueue).async([core = core_] {
    if (core->session && core->session->isRunning()) core->session->stop();
  });
}

bool CameraController::isSetup() const { return core_->isSetup; }

void CameraController::keep(Slot& slot, const CameraPixels& px) {
  if (px.width <= 0 || px.height <= 0 || px.stride < px.width * 4 || !px.data) return;
  std::lock_guard lock(slot.mutex);
  slot.width = px.width;
  slot.height = px.height;
  slot.pixels.resize(std::size_t(px.width) * std::size_t(px.height));
  // Rows are packed as they are copied: at width 3 and stride 16, each row copies 12 bytes and
  // skips 4 of padding.
  for (int y = 0; y < px.height; ++y)
    std::memcpy(&slot.pixels[std::size_t(y) * px.width], px.data + std::size_t(y) * px.stride, std::size_t(px.width) * 4);
  slot.fresh = true;
}

void CameraController::show() {
  int w = 0, h = 0;
  {
    std::lock_guard lock(slot_->mutex);
    // A post can find nothing new, since the sink posts even when keep() rejected the picture.
    if (!slot_->fresh) return;
    slot_->fresh = false;
    w = slot_->width;
    h = slot_->height;
    // Swapping keeps the lock short and hands the previous buffer back for keep() to resize and
    // reuse.
    std::swap(taken_, slot_->pixels);
  }
  // The x byte means nothing: the picture is opaque.
  for (auto& p : taken_) p |= 0xff000000u;
  if (auto image = ui::Image::fromArgb(w, h, taken_)) {
    ++framesShown_;
    frame = std::move(*image);
  }
}

}  // namespace brim
