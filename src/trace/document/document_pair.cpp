// The detailed and the aggregated document written side by side: the aggregated one is staged on a
// thread of its own while the calling thread writes the detailed one, so the two files' formatting
// and kernel writes overlap; the commits then come in the order of the two writers one after the
// other.
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "trace/document/documents.h"
#include "trace/document/staged_documents.h"

namespace {

// The aggregated document staged on a thread of its own from construction on; destroyed, it waits
// for the thread, and a document not taken is thrown away.
class StagedBeside {
public:
    explicit StagedBeside(const DocumentInput& input) : thread_([this, input] { Stage(input); }) {}
    ~StagedBeside() {
        if (thread_.joinable()) thread_.join();
    }
    StagedBeside(const StagedBeside&) = delete;
    StagedBeside& operator=(const StagedBeside&) = delete;

    // Waits for the document and gives it, or throws what its writer threw.
    StagedDocument& Take() {
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
        return *staged_;
    }

private:
    void Stage(const DocumentInput& input) {
        try {
            staged_.emplace(StageAggregatedDocument(input));
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    std::optional<StagedDocument> staged_;
    std::exception_ptr failure_;
    std::thread thread_;  // last: starts once the rest is there
};

// How many of `threads` (at least 2) format the aggregated document: as many as its share of the
// two documents' estimated bytes, since formatting costs about the same per byte in both and each
// document's writing thread writes as fast. The share is taken from the first statements: a walk
// of all of them would cost 20 to 90 ms on the 500 MB trace (the first 4096 cost 1 ms).
unsigned AggregatedThreads(const DocumentInput& detailed, const DocumentInput& aggregated, unsigned threads) {
    constexpr size_t kSample = 4096;
    const std::unique_ptr<StatementFormatter> detailedFormatter = DetailedFormatterFor(detailed);
    const std::unique_ptr<StatementFormatter> aggregatedFormatter = AggregatedFormatterFor(aggregated);
    double detailedBytes = 0;
    double aggregatedBytes = 0;
    auto it = detailed.statements.begin();
    for (size_t n = 0; n < kSample && it != detailed.statements.end(); ++n, ++it) {
        detailedBytes += static_cast<double>(detailedFormatter->EstimateBytes(*it));
        aggregatedBytes += static_cast<double>(aggregatedFormatter->EstimateBytes(*it));
    }
    const double share = aggregatedBytes / std::max(1.0, detailedBytes + aggregatedBytes);
    const auto rounded = static_cast<unsigned>(share * threads + 0.5);
    return std::clamp(rounded, 1u, threads - 1);
}

DocumentInput WithThreads(const DocumentInput& input, unsigned threads) {
    DocumentInput copy = input;
    copy.settings.threads = threads;
    return copy;
}

}  // namespace

void WriteDetailedAndAggregatedDocuments(const DocumentInput& detailed, const DocumentInput& aggregated) {
    const unsigned threads = detailed.settings.Threads();
    const unsigned aggregatedThreads = threads > 1 ? AggregatedThreads(detailed, aggregated, threads) : 1;
    std::optional<StagedBeside> beside;
    if (threads > 1) {
        try {
            beside.emplace(WithThreads(aggregated, aggregatedThreads));
        } catch (const std::system_error&) {
            // No thread to be had: one after the other.
        }
    }
    if (!beside) {
        WriteDetailedDocument(detailed);
        WriteAggregatedDocument(aggregated);
        return;
    }
    // A failure here throws the staged aggregated document away once its thread ended.
    StageDetailedDocument(WithThreads(detailed, threads - aggregatedThreads)).Commit();
    beside->Take().Commit();
}
