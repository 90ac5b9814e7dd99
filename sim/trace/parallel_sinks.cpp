#include "trace/parallel_sinks.hpp"

#include <algorithm>
#include <iterator>

namespace bench {
namespace {

std::vector<BatchPipeline<TraceEvent>::Consumer> deliveries_to(const std::vector<TraceSink*>& sinks) {
  std::vector<BatchPipeline<TraceEvent>::Consumer> consumers;
  consumers.reserve(sinks.size());
  std::transform(sinks.begin(), sinks.end(), std::back_inserter(consumers), [](TraceSink* sink) {
    return [sink](const TraceEvent& event) { deliver(event, *sink); };
  });
  return consumers;
}

}  // namespace

ParallelSinks::ParallelSinks(const std::vector<TraceSink*>& sinks, std::size_t batches_between_checks)
    : calls_(batch_events, batches_between_checks, deliveries_to(sinks)) {}

void ParallelSinks::finish(const RunEnd& end) {
  if (finished_) return;
  calls_.add(FinishEvent{end});
  calls_.finish();
  finished_ = true;
}

}  // namespace bench
