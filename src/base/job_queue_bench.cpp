#include <benchmark/benchmark.h>

#include <atomic>

#include "base/job_queue.h"
#include "engine/qtime.h"

namespace {

class CountJob : public CXCallbackBase {
public:
    explicit CountJob(std::atomic<int>& count) : count_(count) {}
    int Invoke(void*) override {
        count_.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

private:
    std::atomic<int>& count_;
};

// 10,000 small jobs posted to the workers and awaited; the counter gives the cost per job.
void BM_JobQueueSmallJobs(benchmark::State& state) {
    constexpr int kJobs = 10000;
    static JobQueue queue;
    for (auto _ : state) {
        std::atomic<int> done{0};
        for (int i = 0; i < kJobs; ++i) PostJob(std::make_unique<CountJob>(done), queue, kJobAsync);
        while (done.load() != kJobs) Qub::Time::Delay(0);
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
    // Seconds per job, shown with its unit prefix (u = microseconds).
    state.counters["per_job"] = benchmark::Counter(static_cast<double>(state.iterations() * kJobs),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_JobQueueSmallJobs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
