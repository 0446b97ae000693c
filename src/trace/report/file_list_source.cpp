/*
 * Presents the files as one stream of lines: OpenDataStream opens the first, and ReadLine moves on
 * whenever the current one runs out, returning nullptr after the last. The returned line lies in
 * line_, so the next ReadLine may overwrite it.
 */
#include "trace/report/file_list_source.h"

#include "exceptions/exceptions.h"

namespace report {

FileListSource::FileListSource(std::vector<std::string> paths) : paths_(std::move(paths)) {}

void FileListSource::OpenDataStream(const std::string&, int32_t) {
    next_ = 0;
    OpenNext();
}

bool FileListSource::OpenNext() {
    if (next_ == paths_.size()) return false;
    const std::string& path = paths_[next_++];
    if (!file_.Open(path, "r")) {
        throw exceptions::ExceptionBase("TraceReport", "FileListSource::OpenNext", "fopen",
                                        "Trace report failed to open trace file " + path + "!");
    }
    return true;
}

const char* FileListSource::ReadLine() {
    for (;;) {
        if (file_.IsOpen()) {
            size_t cLength = 0;
            if (file_.GetLinePiece(line_, sizeof line_, cLength) != 0) return line_;
            // An empty file gives no line and is passed over the same way.
            file_.Close();
        }
        if (!OpenNext()) return nullptr;
    }
}

void FileListSource::CloseDataStream() {
    if (file_.IsOpen()) file_.Close();
}

}  // namespace report
