// The detailed and the aggregated document written side by side: the aggregated one is staged on a
// thread of its own while the calling thread writes the detailed one, so the two files' formatting
// and kernel writes overlap; the commits then come in the order of the two writers one after the
// other.
#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "trace/document/document_file.h"
#include "trace/document/documents.h"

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

DocumentInput WithThreads(const DocumentInput& input, unsigned threads) {
    DocumentInput copy = input;
    copy.settings.threads = threads;
    return copy;
}

}  // namespace

void WriteDetailedAndAggregatedDocuments(const DocumentInput& detailed, const DocumentInput& aggregated) {
    const unsigned threads = detailed.settings.Threads();
    // The detailed document has more than three times the aggregated one's bytes, and its
    // writing thread sets the pace: one thread formatting and writing the aggregated one keeps up
    // with it (bench/README.md, "The two documents written side by side").
    const unsigned aggregatedThreads = std::max(1u, threads / 8);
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
