#include "desk/win/desk_event.h"

#include <array>
#include <mutex>

#include "desk/win/windows.h"
#include "desk/win/services.h"
#include "log.h"
#include "util/threads.h"

namespace velorin::desk::win {

void Services::default_handle_event(const DeskEvent&) { log::warn("événement du bureau sans destinataire"); }

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{});  // outlives every thread
  return *wired;
}

namespace {

std::mutex workers_lock;
std::array<std::shared_ptr<EventQueue>, 3> workers;

}  // namespace

bool set_event_workers(std::shared_ptr<EventQueue> question, std::shared_ptr<EventQueue> voice,
                       std::shared_ptr<EventQueue> sign_in) {
  std::lock_guard<std::mutex> guard(workers_lock);
  if (workers[0]) return false;
  workers = {std::move(question), std::move(voice), std::move(sign_in)};
  return true;
}

void post_event(DeskEvent event) {
  int slot = -1;
  if (std::holds_alternative<desk_event::Submit>(event)) slot = 0;
  if (std::holds_alternative<desk_event::Voice>(event)) slot = 1;
  if (std::holds_alternative<desk_event::Login>(event)) slot = 2;
  if (slot == 0) services().get().question_posted();
  if (slot >= 0) {
    std::lock_guard<std::mutex> guard(workers_lock);
    // Before the workers exist the event is dropped: nothing can post one then.
    if (workers[static_cast<std::size_t>(slot)]) workers[static_cast<std::size_t>(slot)]->send(std::move(event));
    return;
  }
  util::spawn("desk_event_once", [event = std::move(event)]() mutable { dispatch_event(std::move(event)); });
}

void event_worker_loop(std::shared_ptr<EventQueue> queue) {
  for (;;) {
    DeskEvent event = queue->receive();
    require_started();
    services().get().handle_event(event);
  }
}

void dispatch_event(DeskEvent event) {
  require_started();
  services().get().handle_event(event);
}

}  // namespace velorin::desk::win
