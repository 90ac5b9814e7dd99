#pragma once
// Work handed to threads in batches: the caller adds items; every
// `batch_items` of them go, as one batch, to each of the consumers, each on a
// thread of its own, while the caller fills the next batch. Each consumer
// sees every item, in order. Before a batch is handed over, all threads have
// finished the one before, so the caller holds at most two batches.
//
// A consumer that throws takes no more items. Its failure is raised to the
// caller when the next batch is handed over, or by finish(): of the failures
// met by then, the one at the earliest item (at a tie, of the consumer given
// first), which is the failure calling the consumers one after another would
// have raised. Batches are cut by count, so where a failure shows is the same
// on every run. Once raised, it is raised again by every later call.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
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

  BatchPipeline(std::size_t batch_items, std::vector<Consumer> consumers) : batch_items_(batch_items) {
    filling_.reserve(batch_items_);
    working_.reserve(batch_items_);
    workers_.reserve(consumers.size());
    std::transform(consumers.begin(), consumers.end(), std::back_inserter(workers_), [](Consumer& consumer) {
      return std::make_unique<Worker>(Worker{std::move(consumer), std::nullopt, {}});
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
    if (filling_.size() >= batch_items_) hand_over();
  }

  // Hands over the rest and waits until every consumer is done with it;
  // raises the first failure if there was one.
  void finish() {
    if (raised_) std::rethrow_exception(raised_);
    hand_over();
    wait_until_idle();
    raise_first_failure();
  }

 private:
  struct Failure {
    std::uint64_t item = 0;  // index of the item that threw, over the whole run
    std::exception_ptr error;
  };
  struct Worker {
    Consumer consume;
    std::optional<Failure> failure;  // written by its thread, read once it is idle
    std::thread thread;
  };

  void hand_over() {
    wait_until_idle();
    raise_first_failure();
    std::swap(filling_, working_);
    filling_.clear();
    working_first_ = items_handed_over_;
    items_handed_over_ += working_.size();
    {
      const std::lock_guard lock(mutex_);
      ++generation_;
      busy_ = workers_.size();
    }
    batch_ready_.notify_all();
  }

  void wait_until_idle() {
    std::unique_lock lock(mutex_);
    batch_done_.wait(lock, [this] { return busy_ == 0; });
  }

  void raise_first_failure() {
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
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        batch_ready_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (generation_ == seen) return;
        seen = generation_;
      }
      if (!worker.failure) {
        for (std::size_t i = 0; i < working_.size(); ++i) {
          try {
            worker.consume(working_[i]);
          } catch (...) {
            worker.failure = Failure{working_first_ + i, std::current_exception()};
            break;
          }
        }
      }
      bool last = false;
      {
        const std::lock_guard lock(mutex_);
        last = --busy_ == 0;
      }
      if (last) batch_done_.notify_one();
    }
  }

  std::size_t batch_items_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Item> filling_;
  std::vector<Item> working_;  // read by the threads while they are busy
  std::uint64_t working_first_ = 0;
  std::uint64_t items_handed_over_ = 0;
  std::exception_ptr raised_;

  std::mutex mutex_;
  std::condition_variable batch_ready_;
  std::condition_variable batch_done_;
  std::uint64_t generation_ = 0;  // batches handed over
  std::size_t busy_ = 0;          // threads still on the current batch
  bool stopping_ = false;
};

}  // namespace bench
