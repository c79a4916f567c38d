/*
 * Runs tasks, timers and nested loops on GLib's default main context. Tasks run once and timers
 * repeat until stopped; both are dispatched by whichever loop or single iteration is running on
 * that context.
 */
#include "platform/main_loop.h"

#include <glib.h>

namespace kvdl::platform::detail {

namespace {

gboolean RunTask(gpointer task) {
  reinterpret_cast<void (*)()>(task)();
  return G_SOURCE_REMOVE;
}

gboolean FireTimer(gpointer fire) {
  (*static_cast<std::function<void()>*>(fire))();
  return G_SOURCE_CONTINUE;
}

void FreeTimer(gpointer fire) { delete static_cast<std::function<void()>*>(fire); }

}  // namespace

struct LoopRun::State {
  GMainLoop* loop;
};

void ScheduleOnLoop(void (*task)()) {
  g_idle_add_full(G_PRIORITY_DEFAULT, RunTask, reinterpret_cast<gpointer>(task), nullptr);
}

// The function is moved to the heap and belongs to the source, which frees it through FreeTimer
// once the timer is removed.
unsigned StartLoopTimer(unsigned ms, std::function<void()> fire) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, ms, FireTimer, new std::function<void()>(std::move(fire)),
                            FreeTimer);
}

void StopLoopTimer(unsigned id) { g_source_remove(id); }

LoopRun::LoopRun() : state_(new State{g_main_loop_new(nullptr, FALSE)}) {}

LoopRun::~LoopRun() {
  g_main_loop_unref(state_->loop);
  delete state_;
}

void LoopRun::Run() { g_main_loop_run(state_->loop); }

void LoopRun::Quit() { g_main_loop_quit(state_->loop); }

// Runs one iteration, which blocks until something is ready. The temporary timer bounds that wait
// to about maxWaitMs when nothing else happens.
void RunPendingWork(int maxWaitMs) {
  GSource* wake = g_timeout_source_new(static_cast<guint>(maxWaitMs));
  // GLib warns when a timeout source fires without a callback, so it gets an empty one.
  g_source_set_callback(wake, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(wake, nullptr);
  g_main_context_iteration(nullptr, TRUE);
  // The context holds its own reference, so unref alone would leave the timer attached.
  g_source_destroy(wake);
  g_source_unref(wake);
}

}  // namespace kvdl::platform::detail
