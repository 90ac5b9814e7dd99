#pragma once
// Work handed to threads in batches: the caller adds items; they go, a batch
// at a time, to each of the consumers, each on a thread of its own, while the
// caller goes on. Each consumer sees every item, in order, at its own pace.
// The first batch is small and each next one twice the size, up to
// `batch_items`: the threads start on the first items at once, and later
// batches are big enough that handing them over costs little.
//
// Every `batches_between_checks` batches, and at finish(), the caller waits
// until every consumer has taken everything handed over (so it holds at most
// that many batches). A consumer that throws takes no more items; its failure
// is raised at the next of these checks: of the failures by then, the one at
// the earliest item (at a tie, of the consumer given first), which is the
// failure calling the consumers one after another would have raised. Batches
// and checks are cut by count, so which failure is raised, and by which
// call, is the same on every run. Once raised, it is raised again by every
// later call.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

template <class Item>
class BatchPipeline {
 public:
  using Consumer = std::function<void(const Item&)>;
  static constexpr std::size_t first_batch_items = 16;

  BatchPipeline(std::size_t batch_items, std::size_t batches_between_checks, std::vector<Consumer> consumers)
      : batches_between_checks_(std::max<std::size_t>(batches_between_checks, 1)),
        batch_items_(std::max<std::size_t>(batch_items, 1)),
        next_batch_items_(std::min(first_batch_items, batch_items_)) {
    filling_.reserve(next_batch_items_);
    workers_.reserve(consumers.size());
    std::transform(consumers.begin(), consumers.end(), std::back_inserter(workers_), [](Consumer& consumer) {
      return std::make_unique<Worker>(Worker{std::move(consumer), std::nullopt, 0, {}});
    });
    try {
      for (auto& worker : workers_) worker->thread = std::thread([this, w = worker.get()] { work(*w); });
    } catch (...) {
      stop();
      throw;
    }
  }
  // Stops the threads once they are done with what they were given; items
  // not yet handed over are dropped.
  ~BatchPipeline() { stop(); }
  BatchPipeline(const BatchPipeline&) = delete;
  BatchPipeline& operator=(const BatchPipeline&) = delete;
  BatchPipeline(BatchPipeline&&) = delete;
  BatchPipeline& operator=(BatchPipeline&&) = delete;

  void add(Item item) {
    if (raised_) std::rethrow_exception(raised_);
    filling_.push_back(std::move(item));
    if (filling_.size() >= next_batch_items_) hand_over();
  }

  // Hands over the rest and waits until every consumer is done with it;
  // raises the first failure if there was one.
  void finish() {
    if (raised_) std::rethrow_exception(raised_);
    if (!filling_.empty()) hand_over();
    check();
  }

 private:
  struct Batch {
    std::vector<Item> items;
    std::uint64_t first = 0;  // index of its first item, over the whole run
    std::size_t unread = 0;   // consumers yet to take it
  };
  struct Failure {
    std::uint64_t item = 0;  // index of the item that threw, over the whole run
    std::exception_ptr error;
  };
  struct Worker {
    Consumer consume;
    std::optional<Failure> failure;  // written by its thread, read at a check
    std::uint64_t next_batch = 0;    // index of the batch it takes next
    std::thread thread;
  };

  void hand_over() {
    Batch batch{std::exchange(filling_, {}), items_handed_over_, workers_.size()};
    items_handed_over_ += batch.items.size();
    next_batch_items_ = std::min(2 * next_batch_items_, batch_items_);
    filling_.reserve(next_batch_items_);
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(std::move(batch));
    }
    batch_ready_.notify_all();
    if (++handed_since_check_ == batches_between_checks_) check();
  }

  // Waits until every consumer has taken every batch, then raises the
  // earliest failure, if any.
  void check() {
    handed_since_check_ = 0;
    {
      std::unique_lock lock(mutex_);
      batch_taken_.wait(lock, [this] { return queue_.empty(); });
    }
    // Workers are in the order the consumers were given, and min_element
    // keeps the first of equals.
    const auto earliest = std::min_element(workers_.begin(), workers_.end(), [](const auto& a, const auto& b) {
      if (!a->failure || !b->failure) return a->failure.has_value();
      return a->failure->item < b->failure->item;
    });
    if (earliest == workers_.end() || !(*earliest)->failure) return;
    raised_ = (*earliest)->failure->error;
    std::rethrow_exception(raised_);
  }

  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    batch_ready_.notify_all();
    for (const auto& worker : workers_) {
      if (worker->thread.joinable()) worker->thread.join();
    }
  }

  void work(Worker& worker) {
    for (;;) {
      Batch* batch = nullptr;
      {
        std::unique_lock lock(mutex_);
        const auto has_batch = [&] { return worker.next_batch < first_queued_ + queue_.size(); };
        batch_ready_.wait(lock, [&] { return stopping_ || has_batch(); });
        if (!has_batch()) return;
        // A deque keeps its elements in place as batches are added behind them.
        batch = &queue_[worker.next_batch - first_queued_];
      }
      if (!worker.failure) {
        for (std::size_t i = 0; i < batch->items.size(); ++i) {
          try {
            worker.consume(batch->items[i]);
          } catch (...) {
            worker.failure = Failure{batch->first + i, std::current_exception()};
            break;
          }
        }
      }
      bool all_taken = false;
      {
        const std::lock_guard lock(mutex_);
        ++worker.next_batch;
        // Each consumer takes the batches in order, so a batch that every
        // consumer has taken is the oldest one left.
        if (--batch->unread == 0) {
          queue_.pop_front();
          ++first_queued_;
          all_taken = queue_.empty();
        }
      }
      if (all_taken) batch_taken_.notify_one();
    }
  }

  std::size_t batches_between_checks_;
  std::size_t batch_items_;
  std::size_t next_batch_items_;  // the size at which the batch filling now is handed over
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Item> filling_;
  std::uint64_t items_handed_over_ = 0;
  std::size_t handed_since_check_ = 0;
  std::exception_ptr raised_;

  std::mutex mutex_;
  std::condition_variable batch_ready_;
  std::condition_variable batch_taken_;
  std::deque<Batch> queue_;          // handed over, not yet taken by every consumer
  std::uint64_t first_queued_ = 0;   // index of queue_'s front batch
  bool stopping_ = false;
};

}  // namespace bench
