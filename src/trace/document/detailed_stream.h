#pragma once
// The detailed document written while the parse that makes its statements still runs: the parse
// hands over its finished statements as they become final, a thread of the stream's own writes
// their sections (formatted on the writer threads, as WriteDetailedDocument's are) and counts
// what is written, so the parse can release those statements. The document is complete soon
// after the parse ends, with the bytes WriteDetailedDocument writes of the same statements and
// head facts.
//
// Used by one thread, the parse's; the writing threads only read the statements handed over.
// Failures of the document (it cannot be opened, a write fails) are kept and thrown by Commit, so
// a parse that fails reports its own failure, as a parse followed by WriteDetailedDocument does.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "trace/document/document_file.h"
#include "trace/document/documents.h"
#include "trace/document/parallel_document.h"
#include "trace/model/statement_range.h"

class DetailedDocumentStream {
public:
    // The document of `input`, whose statements and head facts are not used (its texts are
    // copied). Nothing is opened yet.
    explicit DetailedDocumentStream(const DocumentInput& input);
    // Without Commit: stops writing and drops what was written; the old document stays.
    ~DetailedDocumentStream();
    DetailedDocumentStream(const DetailedDocumentStream&) = delete;
    DetailedDocumentStream& operator=(const DetailedDocumentStream&) = delete;

    // The head's facts are final: opens the document and starts writing, its statements from
    // `first` on. Once only. Where no thread can be had, everything is written by Commit.
    void Begin(std::string_view sessionTime, int64_t firstParseInCursorTim, StatementRange::Iterator first);
    bool Begun() const { return sections_ != nullptr; }
    // After Begin: the statements before `end` are final (see StreamedSections::Add).
    void Add(StatementRange::Iterator end) { sections_->Add(end); }
    // How many statements, from `first` on, are written and no longer read.
    size_t Written() const { return sections_->Written(); }
    // After Begin and the last Add: writes what is left and the tail, and puts the document in
    // place. Throws the first failure of the document (exceptions::ExceptionBase, as
    // WriteDetailedDocument does).
    void Commit();

private:
    void Run();

    std::string workingDir_;
    std::string traceName_;
    std::string traceBeingRead_;
    std::string sessionTime_;
    DocumentInput input_;
    StagedDocument staged_;
    std::unique_ptr<StatementFormatter> formatter_;
    std::unique_ptr<StreamedSections> sections_;
    std::exception_ptr failure_;  // the writing thread's; read once it ended
    std::thread thread_;
};
