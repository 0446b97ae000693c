/*
 * Sums count, longest and total wait per event name, keeping the events in first-seen order. Add
 * and Absorb both go through Find, which gives the name's place in events_ and appends an empty
 * entry for a new name. Take regroups the entries by the names' bytes, has EventKinds set class
 * and idleness, and sorts by total.
 */
#include "trace/report/event_tally.h"

#include <algorithm>

#include "trace/report/idle_events.h"

namespace report {

namespace {

void AddEvent(EventFigures& e, const WaitRecord& w) {
    ++e.count;
    e.maxEla = std::max(e.maxEla, w.ela);
    e.totalEla += w.ela;
}

void AddEvent(EventFigures& e, const EventFigures& more) {
    e.count += more.count;
    e.maxEla = std::max(e.maxEla, more.maxEla);
    e.totalEla += more.totalEla;
}

}  // namespace

void EventKinds::Fill(EventFigures& e) {
    auto [it, fresh] = kinds_.try_emplace(NameAddress(e.name));
    if (fresh) it->second = {ClassifyWait(e.name), IsIdleEvent(e.name)};
    e.waitClass = it->second.first;
    e.idle = it->second.second;
}

template <class More>
void EventTally::Add(std::string_view name, const More& more) {
    AddEvent(events_[Find(name)], more);
}

void EventTally::Add(const WaitRecord& w) { Add(w.nam, w); }

void EventTally::Absorb(const EventTally& other) {
    for (const EventFigures& e : other.events_) Add(e.name, e);
}

std::vector<EventFigures> EventTally::Take(EventKinds& kinds) {
    EventTally byName;
    byName.byBytes_ = true;
    // Two entries with the same text at different addresses, totals 30 and 20, become one of 50.
    for (const EventFigures& e : events_) byName.Add(e.name, e);
    for (EventFigures& e : byName.events_) kinds.Fill(e);
    std::stable_sort(byName.events_.begin(), byName.events_.end(),
                     [](const EventFigures& a, const EventFigures& b) { return a.totalEla > b.totalEla; });
    *this = EventTally();
    return std::move(byName.events_);
}

size_t EventTally::Find(std::string_view name) {
    // The size check also covers an empty tally, where last_ is 0 but no entry exists.
    if (last_ < events_.size() && Same(events_[last_], name)) return last_;  // waits come in runs
    if (!index_) {
        for (size_t i = 0; i < events_.size(); ++i) {
            if (Same(events_[i], name)) return last_ = i;
        }
        events_.push_back(EventFigures{name});
        // The 17th name builds the index over the whole list, and later calls skip the linear
        // search.
        if (events_.size() > kSearched) {
            index_ = std::make_unique<std::unordered_map<std::string_view, size_t>>();
            for (size_t i = 0; i < events_.size(); ++i) index_->emplace(events_[i].name, i);
        }
        return last_ = events_.size() - 1;
    }
    // An index by bytes serves both kinds of tally: equal addresses have equal bytes.
    auto [it, fresh] = index_->try_emplace(name, events_.size());
    // The size given to try_emplace was taken before this append, so it is the new entry's place.
    if (fresh) events_.push_back(EventFigures{name});
    return last_ = it->second;
}

}  // namespace report
