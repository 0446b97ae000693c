#pragma once
// Writes the statement sections of a document on several threads, with the same bytes as one
// pass over the statements: the statements are cut into consecutive batches, worker threads
// format whole batches into memory of their own, and the calling thread writes the finished
// batches to the document strictly in list order. Only a fixed number of batches is in flight
// (two per worker, whose estimated sizes together stay within two batch sizes per worker), and
// their memory comes in blocks reused from batch to batch, so the memory used stays bounded
// whatever the number and size of the statements.
//
// The caller writes the document's head before and its tail after, to the same DocumentBuffer.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "trace/document/document_buffer.h"
#include "trace/model/statement.h"
#include "trace/model/statement_range.h"

// Turns at formatting shared by writers of documents written at the same time: a worker holds one
// while it formats a batch, so together they format on no more threads than there are turns, and
// the turns go to whichever document has batches waiting.
class FormattingTurns {
public:
    explicit FormattingTurns(unsigned count) : free_(count) {}  // count >= 1
    FormattingTurns(const FormattingTurns&) = delete;
    FormattingTurns& operator=(const FormattingTurns&) = delete;

    void Take();  // waits for a free turn
    void Give();

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    unsigned free_;
};

struct DocumentWriterSettings {
    // Threads formatting statements: 1 formats everything on the calling thread and starts no
    // thread; 0 means DefaultThreads().
    unsigned threads = 0;
    // The formatted size a batch aims at; 0 means kDefaultBatchBytes.
    size_t batchBytes = 0;
    // Shared with writers running at the same time (not owned; null: the threads format freely).
    FormattingTurns* turns = nullptr;

    // `threads`, or DefaultThreads() for 0.
    unsigned Threads() const { return threads == 0 ? DefaultThreads() : threads; }

    static constexpr size_t kDefaultBatchBytes = 384 * 1024;
    static constexpr unsigned kMaxDefaultThreads = 8;
    // The cores the process may use (platform::UsableCores), at most kMaxDefaultThreads.
    static unsigned DefaultThreads();
};

// Formats the section of one statement. The writer makes a copy per worker thread (Clone), so a
// cache or count it keeps is used by one thread only.
class StatementFormatter {
public:
    virtual ~StatementFormatter() = default;
    virtual std::unique_ptr<StatementFormatter> Clone() const = 0;
    // About how many bytes the statement's section takes (a guess within a small factor; 0 for a
    // statement that writes nothing). Cuts the batches; called on a worker thread, for statements
    // no thread formats yet.
    virtual size_t EstimateBytes(const CTraceStatement& statement) const = 0;
    // Writes the section; may change the statement itself (no other thread touches it meanwhile).
    virtual void Format(DocumentBuffer& out, CTraceStatement& statement) = 0;
    // Takes over what a clone gathered (such as a count), once every thread finished without
    // failure.
    virtual void Absorb(const StatementFormatter& clone) { (void)clone; }
};

// Formats every statement of `statements` in order into `out`. A failure of a worker (such
// as std::bad_alloc) stops the others and is rethrown here after all threads ended; no thread
// outlives the call.
void WriteStatementSections(DocumentBuffer& out, const StatementRange& statements,
                            StatementFormatter& formatter, const DocumentWriterSettings& settings);

class SectionPipeline;

// The sections of statements that keep arriving while they are written, with the threads and
// the bytes of WriteStatementSections: one thread (the feeding one) hands over the statements of
// a list as they become final, each time up to a position further on in the list, while another
// (the writing one) writes their sections in order. Written() tells the feeding thread which
// statements nothing reads any more, so it may release them.
class StreamedSections {
public:
    // The statements from `begin` on; none is handed over yet. The formatter, as with
    // WriteStatementSections, is cloned for each worker.
    StreamedSections(StatementRange::Iterator begin, StatementFormatter& formatter, const DocumentWriterSettings& settings);
    ~StreamedSections();  // after Write returned, or before it began
    StreamedSections(const StreamedSections&) = delete;
    StreamedSections& operator=(const StreamedSections&) = delete;

    // Feeding thread: every statement before `end` (a position of the same list, not before the
    // last one given) is final. Those statements must stay as they are until Written() counts
    // them, and the list may gain statements only after `end` meanwhile.
    void Add(StatementRange::Iterator end);
    // Feeding thread: no statement comes after those handed over.
    void End();
    // Feeding thread: Write stops as soon as it can (its sections are not needed after all).
    void Abandon();
    // Writing thread, once: writes the sections into `out` until every statement handed over by
    // End is written, or Abandon. A worker's failure is rethrown here.
    void Write(DocumentBuffer& out);
    // How many statements, from the first on, are written and no longer read (any thread).
    size_t Written() const;

private:
    std::unique_ptr<SectionPipeline> pipeline_;
};
