#include "trace/report/gathered_figures.h"

#include <algorithm>
#include <utility>

namespace report {

GatheredFigures::GatheredFigures() = default;

GatheredFigures::~GatheredFigures() { Stop(); }

void GatheredFigures::Note(uint64_t statement, uint32_t what, int64_t value) {
    if (filling_.used == kBlockEntries) HandOn();
    if (!filling_.entries) filling_.entries.reset(new Entry[kBlockEntries]);
    filling_.entries[filling_.used++] = Entry{static_cast<uint32_t>(statement), what, value};
}

void GatheredFigures::HandOn() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        full_.push_back(std::move(filling_));
    }
    filling_ = Block();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!emptied_.empty()) {
            filling_.entries = std::move(emptied_.back());
            emptied_.pop_back();
        }
    }
    if (!tallier_.joinable()) tallier_ = std::thread([this] { TallyBlocks(); });
    changed_.notify_one();
}

void GatheredFigures::TallyBlocks() {
    std::vector<Block> taken;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !full_.empty(); });
            if (full_.empty()) return;
            taken.swap(full_);
            tallyNames_ = names_;
        }
        for (const Block& block : taken) Add(block);
        std::lock_guard<std::mutex> lock(mutex_);
        for (Block& block : taken) emptied_.push_back(std::move(block.entries));
        taken.clear();
    }
}

void GatheredFigures::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (tallier_.joinable()) tallier_.join();
}

void GatheredFigures::Add(const Block& block) {
    const Entry* e = block.entries.get();
    for (const Entry* const end = e + block.used; e != end; ++e) {
        const size_t chunk = e->statement >> kChunkShift;
        while (chunk >= chunks_.size()) chunks_.emplace_back(new Statement[size_t{1} << kChunkShift]);
        Statement& s = chunks_[chunk][e->statement & ((size_t{1} << kChunkShift) - 1)];
        if ((e->what & kMiss) != 0) {
            s.misses[e->what & ~kMiss] += e->value;
        } else if ((e->what & kPlan) != 0) {
            uint32_t& plh = s.firstPlanHash[e->what & ~kPlan];
            if (plh == 0) plh = static_cast<uint32_t>(e->value);
        } else {
            WaitRecord w;
            w.nam = tallyNames_[e->what];
            w.ela = e->value;
            s.waitTotal += w.ela;
            s.events.Add(w);
        }
    }
}

uint32_t GatheredFigures::NameNumber(std::string_view name) {
    if (name.data() == lastName_.data() && name.size() == lastName_.size()) return lastNameNumber_;
    auto [it, fresh] = nameNumbers_.try_emplace(name.data(), static_cast<uint32_t>(names_.size()));
    // Equal addresses of different lengths (a name cut short) take numbers of their own.
    if (!fresh && names_[it->second].size() != name.size()) {
        for (it->second = 0; it->second < names_.size(); ++it->second) {
            if (names_[it->second].data() == name.data() && names_[it->second].size() == name.size()) break;
        }
    }
    if (it->second == names_.size()) {
        std::lock_guard<std::mutex> lock(mutex_);  // the tallying thread copies the names
        names_.push_back(name);
    }
    lastName_ = name;
    return lastNameNumber_ = it->second;
}

void GatheredFigures::OnCall(const CTraceStatement& statement, Call kind, const CallRecord& record) {
    const uint32_t k = static_cast<uint32_t>(kind);
    if (record.mis > 0) Note(statement.sequenceNo, kMiss | k, record.mis);
    if (record.plh != 0 && planNoted_[k] != &statement) {
        Note(statement.sequenceNo, kPlan | k, record.plh);
        planNoted_[k] = &statement;
    }
    if (record.tim != 0) {  // tim 0: none on the line
        coverage_.Add(record.e > 0 ? record.tim - record.e : record.tim, record.tim);
    }
}

void GatheredFigures::OnWait(const CTraceStatement& statement, const WaitRecord& record) {
    Note(statement.sequenceNo, NameNumber(record.nam), record.ela);
    if (record.tim != 0) coverage_.Add(record.tim, record.tim + std::max<int64_t>(record.ela, 0));
}

void GatheredFigures::Tally() {
    Stop();
    tallyNames_ = names_;
    for (const Block& block : full_) Add(block);
    full_.clear();
    Add(filling_);
    filling_ = Block();
    emptied_.clear();
}

GatheredFigures::Statement* GatheredFigures::Find(const CTraceStatement& statement) {
    const size_t chunk = static_cast<size_t>(statement.sequenceNo >> kChunkShift);
    if (chunk >= chunks_.size()) return nullptr;
    return &chunks_[chunk][statement.sequenceNo & ((uint64_t{1} << kChunkShift) - 1)];
}

}  // namespace report
