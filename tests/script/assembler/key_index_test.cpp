// The assembler's key index over a table that moves its entries while it grows.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory_pool.h"
#include "script/assembler/key_index.h"

namespace lq::test {
namespace {

using namespace std::string_literals;

struct Table {
    std::vector<std::string> keys;
};

// "K0", "K1", ... (built without operator+, which trips a false -Wrestrict of GCC 12).
std::string numbered(const char* prefix, int32_t n) {
    std::string key(prefix);
    key += std::to_string(n);
    return key;
}

const void* key_of(const void* table, int32_t number, int32_t* length) {
    const std::string& key = static_cast<const Table*>(table)->keys[static_cast<size_t>(number)];
    *length = static_cast<int32_t>(key.size());
    return key.data();
}

class KeyIndexTest : public ::testing::Test {
protected:
    static constexpr uint32_t kPoolSize = 4u << 20;
    void SetUp() override {
        region_.reset(new uint8_t[kPoolSize]);
        pool_ = pool_create(region_.get(), kPoolSize);
        key_index_init(&pool_, &index_, &table_, key_of);
    }
    void TearDown() override {
        key_index_free(&index_);
        EXPECT_EQ(pool_.alloc_count, 0);
    }
    void add(const std::string& key) {
        table_.keys.push_back(key);
        ASSERT_TRUE(key_index_add(&index_, key.data(), static_cast<int32_t>(key.size())));
    }
    int32_t find(const std::string& key) const {
        return key_index_find(&index_, key.data(), static_cast<int32_t>(key.size()));
    }

    std::unique_ptr<uint8_t[]> region_;
    MemoryPool pool_{};
    Table table_;
    KeyIndex index_{};
};

TEST_F(KeyIndexTest, FindsEveryEntryByItsNumberAcrossGrowth) {
    EXPECT_EQ(find("L"), -1);
    // Prefixes, the empty key and bytes that differ only at the end must stay apart; the table
    // (a std::vector) moves its strings while it grows, as the assembler's Vectors do.
    const std::vector<std::string> fixed = {"", "L", "L1", "L10", "L1\0"s, "$PRINT"};
    for (const std::string& key : fixed)
        add(key);
    for (int32_t i = 0; i < 3000; ++i)
        add(numbered("_FOR_", i));
    for (size_t i = 0; i < fixed.size(); ++i)
        EXPECT_EQ(find(fixed[i]), static_cast<int32_t>(i)) << i;
    for (int32_t i = 0; i < 3000; i += 7)
        EXPECT_EQ(find(numbered("_FOR_", i)), static_cast<int32_t>(fixed.size()) + i);
    for (const char* missing : {"L2", "_FOR_3000", "_FOR_", "$print"})
        EXPECT_EQ(find(missing), -1) << missing;
}

TEST_F(KeyIndexTest, AnEqualKeyAddedAgainIsFoundAsTheFirst) {
    add("A");
    add("B");
    add("A");
    EXPECT_EQ(find("A"), 0);
    EXPECT_EQ(find("B"), 1);
}

TEST(KeyIndex, AFullPoolLeavesTheIndexAsItWas) {
    // Room for the first arrays (16 entries) but not for the doubled ones.
    constexpr uint32_t kTiny = 512;
    std::unique_ptr<uint8_t[]> region(new uint8_t[kTiny]);
    MemoryPool pool = pool_create(region.get(), kTiny);
    pool.silent = 1;
    Table table;
    KeyIndex index;
    key_index_init(&pool, &index, &table, key_of);
    int32_t added = 0;
    for (; added < 100; ++added) {
        table.keys.push_back(numbered("K", added));
        const std::string& key = table.keys.back();
        if (!key_index_add(&index, key.data(), static_cast<int32_t>(key.size()))) break;
    }
    ASSERT_GT(added, 0);
    ASSERT_LT(added, 100);
    EXPECT_EQ(index.count, added);
    for (int32_t i = 0; i < added; ++i) {
        const std::string key = numbered("K", i);
        EXPECT_EQ(key_index_find(&index, key.data(), static_cast<int32_t>(key.size())), i);
    }
    key_index_free(&index);
    EXPECT_EQ(pool.alloc_count, 0);
}

} // namespace
} // namespace lq::test
