#include "trace/model/record_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory_resource>
#include <vector>

namespace {

struct Record {
    int64_t a = 0;
    int32_t b = 0;
};

// Hands out heap blocks and checks that each comes back once, with the size and alignment it was
// asked for.
class CheckedMemory : public std::pmr::memory_resource {
public:
    ~CheckedMemory() override { EXPECT_TRUE(out_.empty()) << out_.size() << " blocks not returned"; }
    size_t Outstanding() const { return out_.size(); }

private:
    struct Block {
        size_t bytes;
        size_t alignment;
    };
    void* do_allocate(size_t bytes, size_t alignment) override {
        void* p = std::pmr::new_delete_resource()->allocate(bytes, alignment);
        out_[p] = Block{bytes, alignment};
        return p;
    }
    void do_deallocate(void* p, size_t bytes, size_t alignment) override {
        const auto it = out_.find(p);
        ASSERT_NE(it, out_.end()) << "a block returned twice or never handed out";
        EXPECT_EQ(it->second.bytes, bytes);
        EXPECT_EQ(it->second.alignment, alignment);
        out_.erase(it);
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    std::map<void*, Block> out_;
};

void Fill(RecordArray<Record>& array, std::vector<Record>& reference, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Record r{static_cast<int64_t>(reference.size()) * 7 - 3, static_cast<int32_t>(reference.size())};
        array.push_back(r);
        reference.push_back(r);
    }
}

void ExpectSame(const RecordArray<Record>& array, const std::vector<Record>& reference) {
    ASSERT_EQ(array.size(), reference.size());
    EXPECT_EQ(array.empty(), reference.empty());
    size_t i = 0;
    for (const Record& r : array) {
        ASSERT_LT(i, reference.size());
        EXPECT_EQ(r.a, reference[i].a) << "record " << i;
        EXPECT_EQ(&r, &array[i]) << "record " << i;
        ++i;
    }
    EXPECT_EQ(i, reference.size());
    for (i = 0; i < reference.size(); ++i) EXPECT_EQ(array[i].b, reference[i].b) << "record " << i;
    if (!reference.empty()) {
        EXPECT_EQ(array.front().b, reference.front().b);
        EXPECT_EQ(array.back().b, reference.back().b);
    }
}

}  // namespace

// Sizes on both sides of each boundary (a head of 1, 2, 4, 8 records, then segments of 8, 16, ...):
// every record read back in order through indexing and iteration, none moved by later appends once
// the head is full, and every block returned with the size it was taken with.
TEST(RecordArray, KeepsRecordsInOrderAndInPlaceAcrossSegments) {
    constexpr size_t kHead = RecordArray<Record>::kHead;
    for (size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 1000, 70000}) {
        CheckedMemory memory;
        {
            RecordArray<Record> array(&memory);
            std::vector<Record> reference;
            Fill(array, reference, n);
            const Record* first = n < kHead ? nullptr : &array[0];
            const Record* last = n < kHead ? nullptr : &array[n - 1];
            Fill(array, reference, n + 1);
            ExpectSame(array, reference);
            if (n >= kHead) {
                EXPECT_EQ(first, &array[0]) << n;
                EXPECT_EQ(last, &array[n - 1]) << n;
            }
        }
        EXPECT_EQ(memory.Outstanding(), 0u) << n;
    }
}

// Copies go to the default heap and stand alone; moves take the segments when the memory is the
// same and copy when it is not; self-assignment changes nothing.
TEST(RecordArray, CopiesAndMoves) {
    CheckedMemory memory;
    CheckedMemory other;
    std::vector<Record> reference;
    RecordArray<Record> array(&memory);
    Fill(array, reference, 37);  // head and segments

    RecordArray<Record> copy(array);
    ExpectSame(copy, reference);
    EXPECT_NE(&copy[0], &array[0]);
    copy.push_back(Record{1, 1});
    ExpectSame(array, reference);

    RecordArray<Record> moved(std::move(array));
    ExpectSame(moved, reference);
    EXPECT_TRUE(array.empty());
    array.push_back(Record{5, 5});  // a moved-from array is usable
    EXPECT_EQ(array.size(), 1u);

    const Record* before = &moved[0];
    RecordArray<Record> same(&memory);
    same = std::move(moved);
    EXPECT_EQ(&same[0], before);
    ExpectSame(same, reference);

    RecordArray<Record> elsewhere(&other);
    std::vector<Record> elsewhereReference;
    Fill(elsewhere, elsewhereReference, 5);
    elsewhere = std::move(same);
    ExpectSame(elsewhere, reference);
    EXPECT_NE(&elsewhere[0], before);

    RecordArray<Record>& alias = elsewhere;
    elsewhere = alias;
    elsewhere = std::move(alias);
    ExpectSame(elsewhere, reference);

    copy = elsewhere;
    ExpectSame(copy, reference);
}
