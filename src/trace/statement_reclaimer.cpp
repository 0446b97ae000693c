/*
 * Hands finished statements to a worker thread through a list guarded by a mutex. Run moves the
 * whole list to one of its own and destroys it with the lock released, so Take waits only for
 * brief list operations.
 */
#include "trace/statement_reclaimer.h"

StatementReclaimer::StatementReclaimer(ModelArena& arena) : arena_(arena), pending_(&arena) {
    thread_ = std::thread([this] { Run(); });
    // The id exists only once the thread has started, and no statement can reach the thread before
    // the constructor returns.
    arena_.AcceptReturnsFrom(thread_.get_id());
}

StatementReclaimer::~StatementReclaimer() { Finish(); }

void StatementReclaimer::Take(ParsedStatementList& statements) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.splice(pending_.end(), statements);
    }
    wake_.notify_one();
}

StatementCounts StatementReclaimer::Finish() {
    // A second call, such as the destructor's after an explicit one, only returns the counts.
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finishing_ = true;
        }
        wake_.notify_one();
        thread_.join();
        arena_.AcceptReturnsFrom(std::thread::id());
    }
    // Run updates counts_ without the lock, so it may be read only after the join.
    return counts_;
}

void StatementReclaimer::Destroy(ParsedStatementList& statements, StatementCounts& counts) {
    while (!statements.empty()) {
        counts.Add(statements.front());
        statements.pop_front();
    }
}

void StatementReclaimer::Run() {
    ParsedStatementList work(&arena_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return finishing_ || !pending_.empty(); });
        if (pending_.empty()) return;  // finishing, and all taken is destroyed
        work.splice(work.end(), pending_);
        lock.unlock();
        Destroy(work, counts_);
        lock.lock();
    }
}
