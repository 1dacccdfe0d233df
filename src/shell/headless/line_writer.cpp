/*
 * One mutex guards the queue and the three flags. Writers and seal() sleep on moved_, the thread
 * in run() sleeps on queued_, and the sink is called with the mutex released, so lines can still
 * be queued while it blocks.
 */
#include "shell/headless/line_writer.h"

#include <utility>

namespace ombrel::shell {

LineWriter::LineWriter(Sink sink, std::size_t bound)
    : sink_(std::move(sink)), queue_(bound), thread_([this] { run(); }) {}

LineWriter::~LineWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  moved_.notify_all();
  thread_.join();
}

void LineWriter::write(LineKind kind, std::string line) {
  std::unique_lock lock(mutex_);
  moved_.wait(lock, [&] { return queue_.has_room(kind) || sealed_ || stopping_; });
  if (sealed_ || stopping_) return;
  queue_.add(kind, std::move(line));
  queued_.notify_one();
}

void LineWriter::seal() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: run() takes a line out before the sink has it, and writing_
  // covers that gap.
  moved_.wait(lock, [&] { return (queue_.empty() && !writing_) || stopping_; });
  sealed_ = true;
  moved_.notify_all();  // writers waiting for room give up
}

void LineWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stopping_ || (!queue_.empty() && !sealed_); });
    if (stopping_) return;
    std::string line = *queue_.take();
    writing_ = true;
    moved_.notify_all();
    lock.unlock();
    sink_(line);
    lock.lock();
    writing_ = false;
    moved_.notify_all();
  }
}

}  // namespace ombrel::shell
