// The detailed and the aggregated document written side by side: the aggregated one is staged on a
// thread of its own while the calling thread writes the detailed one, so the two files' formatting
// and kernel writes overlap; the commits then come in the order of the two writers one after the
// other.
#include <exception>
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

DocumentInput SharingTurns(const DocumentInput& input, unsigned threads, FormattingTurns& turns) {
    DocumentInput copy = input;
    copy.settings.threads = threads;
    copy.settings.turns = &turns;
    return copy;
}

}  // namespace

void WriteDetailedAndAggregatedDocuments(const DocumentInput& detailed, const DocumentInput& aggregated) {
    // Each document has as many workers as one written alone, and the two share that many turns
    // at formatting, which go to whichever has batches waiting (the aggregated document is a
    // third to two thirds of the detailed one's size, by the statements' merging).
    const unsigned threads = detailed.settings.Threads();
    FormattingTurns turns(threads);
    std::optional<StagedBeside> beside;
    if (threads > 1) {
        try {
            beside.emplace(SharingTurns(aggregated, threads, turns));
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
    StageDetailedDocument(SharingTurns(detailed, threads, turns)).Commit();
    beside->Take().Commit();
}
