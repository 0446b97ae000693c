/*
 * Decides whether a wait event counts as idle by scanning a fixed list of names from the start
 * until one matches. Nothing is changed after start-up, so lookups need no locking.
 */
#include "trace/report/idle_events.h"

#include <cctype>

namespace report {

namespace {

// The views point at string literals, which live as long as the program. The vector itself is
// built during static initialization, so initializers in other source files must not rely on it.
// The order of the names does not affect the result.
const std::vector<std::string_view> kIdleEvents = {
    "SQL*Net message from client",
    "SQL*Net more data from client",
    "pipe get",
    "rdbms ipc message",
    "pmon timer",
    "smon timer",
    "PX Idle Wait",
    "jobq slave wait",
    "client message",
    "dispatcher timer",
    "virtual circuit status",
    "single-task message",
    "lock manager wait for remote message",
    "wakeup time manager",
    "PL/SQL lock timer",
    "Queue Monitor Wait",
    "Queue Monitor Slave Wait",
    "Queue Monitor Shutdown Wait",
    "queue messages",
    "gcs remote message",
    "ges remote message",
    "ges inter-instance idle wait",
    "DIAG idle wait",
    "heartbeat monitor sleep",
    "Space Manager: slave idle wait",
    "Streams AQ: waiting for messages in the queue",
    "Streams AQ: qmn slave idle wait",
    "Streams AQ: qmn coordinator idle wait",
    "Streams AQ: waiting for time management or cleanup tasks",
    "Streams AQ: emn coordinator idle wait",
    "EMON slave idle wait",
    "class slave wait",
    "shared server idle wait",
    "pool server timer",
    "watchdog main loop",
    "VKTM Logical Idle Wait",
    "LGWR worker group idle",
    "fbar timer",
    "AQPC idle",
    "parallel recovery slave idle wait",
    "PX Deq: Execution Msg",
    "PX Deq: Table Q Normal",
    "PX Deq: Index Merge Close",
    "PX Deq: Join ACK",
    "PX Deq: Msg Fragment",
    "PX Deq: Parse Reply",
    "PX Deq: Txn Recovery Reply",
    "PX Deq: Txn Recovery Start",
    "PX Deque wait",
    "HS message to agent",
    "wait for unread message on broadcast channel",
    "wait for unread message on multiple broadcast channels",
};

// Comparing sizes first keeps a prefix from matching and makes b[i] valid for every i below
// a.size().
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, which a plain char above
        // 127 can give; hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

const std::vector<std::string_view>& IdleEventNames() { return kIdleEvents; }

// A name that is not idle is compared with the whole list, though a differing length ends a
// comparison at once. An empty name gives false, as no entry is empty.
bool IsIdleEvent(std::string_view name) {
    for (std::string_view idle : kIdleEvents) {
        if (EqualIgnoringCase(idle, name)) return true;
    }
    return false;
}

}  // namespace report
