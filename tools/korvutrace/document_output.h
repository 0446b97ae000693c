#pragma once
// Where a command's documents go. The component writes its documents into one working directory
// under names it derives from the names it is handed; this gives it a staging directory and
// names of its own, then moves each document whole to the path the user asked for (or copies it
// to standard output, "-"). A document therefore never appears half written, and on a failure
// nothing of it is left.

#include <string>
#include <vector>

namespace cli {

class DocumentOutput {
public:
    // targets: one path (or "-") per document the component will write.
    explicit DocumentOutput(std::vector<std::string> targets);
    ~DocumentOutput();  // removes the staging directory and whatever is still in it
    DocumentOutput(const DocumentOutput&) = delete;
    DocumentOutput& operator=(const DocumentOutput&) = delete;

    // Checks that every target's directory exists and is writable, and makes the staging
    // directory beside the first file target (for "-" alone: in the temp directory). On a
    // failure prints "korvutrace: PATH: what (reason)" and returns false.
    bool Prepare();
    // The component's working directory while it writes.
    const std::string& StagingDirectory() const { return staging_; }
    // The trace name to hand the component for document i; its document name is the staged file.
    std::string ComponentName(size_t i) const;
    // Moves every document to its target, printing the path of each file target on standard
    // output when `printPaths`. On a failure prints the message and returns false.
    bool Commit(bool printPaths);

    // "a/b/x.trc.gz" -> "x.trc" (the name without its directory and a compression suffix).
    static std::string TraceBaseName(const std::string& tracePath);
    // "out/x.xml" -> "out/x.detail.xml": the detailed document beside the summary.
    static std::string DetailedBeside(const std::string& summaryPath);
    // The path as the tool tells it: absolute, without "." and ".." steps.
    static std::string Shown(const std::string& path);

private:
    std::string Staged(size_t i) const;

    std::vector<std::string> targets_;
    std::string staging_;
};

}  // namespace cli
