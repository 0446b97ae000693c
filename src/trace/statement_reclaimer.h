#pragma once
// Finished statements destroyed on a thread of their own, in the order they were handed over, so
// the parse that released them goes on reading meanwhile (destroying a statement last read by the
// writer threads waits for memory on every record array it holds). Their memory goes back to the
// parser's model arena, which takes returns from this thread (ModelArena::AcceptReturnsFrom)
// while the parse cuts new blocks. Their texts must have been released already: the text arena is
// the parse's thread's alone. What the statements held is counted.
//
// Take and Finish are called on the parse's thread.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "trace/model/model_arena.h"
#include "trace/parsed_statement.h"

class StatementReclaimer {
public:
    // Starts the thread (throws std::system_error when none can be had) and has `arena`, whose
    // chunks are taken back whole, accept its returns. The arena must outlive the reclaimer.
    explicit StatementReclaimer(ModelArena& arena);
    ~StatementReclaimer();  // Finish, if it was not called
    StatementReclaimer(const StatementReclaimer&) = delete;
    StatementReclaimer& operator=(const StatementReclaimer&) = delete;

    // Takes every statement of `statements`, a list in the arena, leaving it empty. Nothing reads
    // them any more.
    void Take(ParsedStatementList& statements);
    // Waits until every statement taken is destroyed and stops the thread; the arena accepts no
    // more returns. The counts of all it destroyed.
    StatementCounts Finish();

    // What the thread does with each list: counts its statements into `counts` and destroys them.
    static void Destroy(ParsedStatementList& statements, StatementCounts& counts);

private:
    void Run();

    ModelArena& arena_;
    std::mutex mutex_;
    std::condition_variable wake_;
    ParsedStatementList pending_;
    bool finishing_ = false;
    StatementCounts counts_;  // the thread's; read once it ended
    std::thread thread_;
};
