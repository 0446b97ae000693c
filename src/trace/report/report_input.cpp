/*
 * Feeds a trace to the parser from local files or from a stream source, a stream taking the first
 * listed name, or an empty one if there is none.
 */
#include "trace/report/report_input.h"

#include "trace/report/file_list_source.h"

namespace report {

LocalTraceFiles::LocalTraceFiles(std::vector<std::string> paths, std::vector<std::string> names)
    : paths_(std::move(paths)), names_(std::move(names)) {}

void LocalTraceFiles::ParseInto(CTraceParser& parser) {
    if (paths_.size() == 1) {
        // Only a single file reports progress. The pointer is taken back after the parse because
        // it need only outlive ParseInto.
        parser.SetReadProgress(progress_);
        parser.Parse(paths_.front(), 0);
        parser.SetReadProgress(nullptr);
        return;
    }
    FileListSource source(paths_);
    parser.Parse(source, names_.empty() ? std::string() : names_.front(), 0);
}

StreamInput::StreamInput(CStreamSource& source, std::vector<std::string> names)
    : source_(source), names_(std::move(names)) {}

void StreamInput::ParseInto(CTraceParser& parser) {
    parser.Parse(source_, names_.empty() ? std::string() : names_.front(), 0);
}

}  // namespace report
