#pragma once
// The statements of a list, in list order, as the document writers walk them: from a list of
// CTraceStatement or of a type derived from it (the parser keeps its statements in nodes of its
// own), so a writer needs to know neither the list's type nor who keeps it.
//
// A range views its list: the list must outlive it and keep its statements while it is walked.
// Iterators are forward iterators over CTraceStatement; stepping one costs an indirect call.

#include <cstddef>
#include <iterator>
#include <new>
#include <type_traits>

#include "trace/model/statement.h"

class StatementRange {
    struct Ops;

public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CTraceStatement;
        using difference_type = std::ptrdiff_t;
        using pointer = CTraceStatement*;
        using reference = CTraceStatement&;

        Iterator() = default;
        CTraceStatement& operator*() const { return ops_->get(position_); }
        CTraceStatement* operator->() const { return &ops_->get(position_); }
        Iterator& operator++() {
            ops_->next(position_);
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        // Iterators of one range compare; a default-constructed one equals only its like.
        bool operator==(const Iterator& other) const {
            return ops_ == other.ops_ && (ops_ == nullptr || ops_->equal(position_, other.position_));
        }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        friend class StatementRange;
        template <class ListIterator>
        Iterator(ListIterator it, const Ops* ops) : ops_(ops) {
            static_assert(sizeof(ListIterator) <= sizeof(position_) && alignof(ListIterator) <= alignof(void*) &&
                              std::is_trivially_copyable_v<ListIterator>,
                          "a list iterator is copied as the bytes of one pointer");
            new (position_) ListIterator(it);
        }
        alignas(void*) unsigned char position_[sizeof(void*)] = {};
        const Ops* ops_ = nullptr;
    };

    // The statements of `list` (a std::list or std::pmr::list whose elements are CTraceStatement
    // or derive from it). Not explicit: a writer taking a range takes such a list as it is.
    template <class List,
              class = std::enable_if_t<std::is_base_of_v<CTraceStatement, typename List::value_type>>>
    StatementRange(List& list)  // NOLINT(google-explicit-constructor)
        : begin_(list.begin(), &kOps<typename List::iterator>),
          end_(list.end(), &kOps<typename List::iterator>) {}

    // The position of a list iterator (of such a list), so a range can be handed over in parts:
    // walking from one position to a later one reads no node past the later one's predecessor.
    template <class ListIterator, class = std::enable_if_t<std::is_base_of_v<
                                      CTraceStatement, typename std::iterator_traits<ListIterator>::value_type>>>
    static Iterator PositionOf(ListIterator it) {
        return Iterator(it, &kOps<ListIterator>);
    }

    Iterator begin() const { return begin_; }
    Iterator end() const { return end_; }
    bool empty() const { return begin_ == end_; }

private:
    struct Ops {
        CTraceStatement& (*get)(const unsigned char* position);
        void (*next)(unsigned char* position);
        bool (*equal)(const unsigned char* a, const unsigned char* b);
    };
    template <class ListIterator>
    static const ListIterator& At(const unsigned char* position) {
        return *std::launder(reinterpret_cast<const ListIterator*>(position));
    }
    // A list iterator is one pointer, held in place of the iterator's position.
    template <class ListIterator>
    static constexpr Ops kOps = {
        [](const unsigned char* p) -> CTraceStatement& { return *At<ListIterator>(p); },
        [](unsigned char* p) { ++*std::launder(reinterpret_cast<ListIterator*>(p)); },
        [](const unsigned char* a, const unsigned char* b) { return At<ListIterator>(a) == At<ListIterator>(b); },
    };
    Iterator begin_;
    Iterator end_;
};
