#pragma once
// Waits counted by event name: a statement's, as its waits are added, or a whole trace's, from
// the statements' tallies.

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "trace/document/wait_classes.h"
#include "trace/model/name_table.h"
#include "trace/model/statement.h"
#include "trace/report/measures.h"

namespace report {

// The class and idleness of each wait name, looked up once per name.
class EventKinds {
public:
    void Fill(EventFigures& e);

private:
    // Names are usually stored once per distinct text: keyed by where they lie.
    NameAddressMap<std::pair<WaitClass, bool>> kinds_;
};

// Waits by event name, in the order the names first came. A statement waits on few events, so
// a short list is searched in place; only a long one (the whole trace's) gets an index. Names
// are told apart by where they are stored until Take.
class EventTally {
public:
    void Add(const WaitRecord& w);
    void Absorb(const EventTally& other);
    bool Empty() const { return events_.empty(); }

    // The events, those of equal names at different addresses merged, highest total first
    // (equal totals in the order the names first came). Leaves the tally empty.
    std::vector<EventFigures> Take(EventKinds& kinds);

private:
    static constexpr size_t kSearched = 16;  // longer lists get an index

    template <class More>  // a WaitRecord or EventFigures
    void Add(std::string_view name, const More& more);
    bool Same(const EventFigures& e, std::string_view name) const {
        return byBytes_ ? e.name == name : (e.name.data() == name.data() && e.name.size() == name.size());
    }
    size_t Find(std::string_view name);

    bool byBytes_ = false;  // names compared by their bytes, not by where they are stored
    size_t last_ = 0;
    std::vector<EventFigures> events_;
    std::unique_ptr<std::unordered_map<std::string_view, size_t>> index_;  // made for long lists
};

}  // namespace report
