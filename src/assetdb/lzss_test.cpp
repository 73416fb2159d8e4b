#include "assetdb/lzss.h"

#include "engine/file.h"
#include "engine/thread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Repeat(const std::string& unit, size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Random(size_t size, uint32_t seed, uint32_t alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng() % alphabet);
    return out;
}

// Text with the shape of asset configurations: keys, numbers, KUIDs.
Bytes ConfigText(size_t size, uint32_t seed) {
    static const char* kKeys[] = {"kuid", "username", "kind", "category-class", "kestro-build", "mesh", "texture"};
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < size) {
        out += kKeys[rng() % 7];
        out += "  <kuid:" + std::to_string(rng() % 500000) + ":" + std::to_string(rng() % 100000) + ">\r\n";
    }
    out.resize(size);
    return FromText(out);
}

Bytes Compress(const Bytes& input, int32_t level, size_t capacity = 0) {
    Qub::LZSSCompress coder;
    Bytes out(capacity ? capacity : input.size() * 2 + 64);
    uint32_t n = coder.CompressBlock(out.data(), static_cast<uint32_t>(out.size()), input.data(),
                                     static_cast<uint32_t>(input.size()), level);
    out.resize(n);
    return out;
}

// The expanded bytes, or nothing with ok false.
Bytes Expand(const Bytes& stream, bool* ok, size_t capacity = 1 << 24) {
    Qub::LZSSCompress coder;
    Bytes out(capacity);
    int64_t n = coder.ExpandBlock(out.data(), static_cast<uint32_t>(out.size()), stream.data(),
                                  static_cast<uint32_t>(stream.size()));
    *ok = n >= 0;
    out.resize(n >= 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Hand-worked streams, one per output form and per corner of the item layout.
struct WorkedCase {
    const char* name;
    Bytes input;
    int32_t level;
    Bytes stream;
};

Bytes Sequence(uint8_t from, uint8_t to) {
    Bytes out;
    for (int b = from; b <= to; ++b) out.push_back(static_cast<uint8_t>(b));
    return out;
}

std::vector<WorkedCase> WorkedCases() {
    std::vector<WorkedCase> cases;
    cases.push_back({"short input stored at any level", FromText("abcdef"), 9,
                     {0x00, 'a', 'b', 'c', 'd', 'e', 'f'}});
    cases.push_back({"level 0 stores", FromText("abcabcabc"), 0, Concat({{0x00}, FromText("abcabcabc")})});
    // Class 0: three literal flags, then a match flag, length 9 (bits 0,1,1), distance 3.
    cases.push_back({"class 0 match", FromText("abcabcabcabc"), 9,
                     {0x06, 0x68, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0x03}});
    // Class 0: length 12 takes the escape (flags 1,1,1 and a length byte).
    cases.push_back({"class 0 long match", FromText("xyzxyzxyzxyzxyz"), 9,
                     {0x06, 0x78, 0x00, 0x00, 0x00, 'x', 'y', 'z', 0x09, 0x03}});
    // Class 0: 29 literals, then a match whose last length flag opens the
    // second flag word; its distance byte follows that word.
    cases.push_back({"class 0 item across flag words", Concat({Sequence(0, 28), Sequence(0, 3)}), 9,
                     Concat({{0x06, 0x00, 0x00, 0x00, 0x60}, Sequence(0, 28), {0x00, 0x00, 0x00, 0x00, 0x1D}})});
    // Class 1: a literal, a match of 258 (escape byte 255) and one of 41.
    cases.push_back({"class 1 run of one byte", Bytes(300, 'a'), 2,
                     {0x12, 0x0C, 0x00, 0x00, 0x00, 'a', 0x01, 0xF0, 0xFF, 0x01, 0xF0, 0x26}});
    // Class 1: ten literals as a run (flags 0,1 and count 7), then matches.
    cases.push_back({"class 1 literal run", Repeat("0123456789", 30), 1,
                     Concat({{0x11, 0x0E, 0x00, 0x00, 0x00, 0x07}, FromText("0123456789"),
                             {0x0A, 0xF0, 0xFF, 0x0A, 0xF0, 0x1D}})});
    // 600 equal bytes: a literal, then matches of at most 258 at distance 1.
    cases.push_back({"class 1 matches of 258", Bytes(600, 'a'), 6,
                     {0x16, 0x1C, 0x00, 0x00, 0x00, 'a', 0x01, 0xF0, 0xFF, 0x01, 0xF0, 0xFF, 0x01, 0xF0, 0x50}});
    // 519 equal bytes: the match of 518 leaves 2, which go as literals.
    cases.push_back({"match rest of two sent as literals", Bytes(519, 'a'), 6,
                     {0x16, 0x0C, 0x00, 0x00, 0x00, 'a', 0x01, 0xF0, 0xFF, 0x01, 0xF0, 0xFF, 'a', 'a'}});
    // Class 2: the length field has two bits, so every length escapes.
    {
        Bytes stream = Concat({{0x25, 0xFE, 0xFF, 0x3F, 0x00, 0x07}, FromText("0123456789")});
        for (int i = 0; i < 19; ++i) stream.insert(stream.end(), {0x0A, 0xC0, 0xFF});
        stream.insert(stream.end(), {0x0A, 0xC0, 0x55});
        cases.push_back({"class 2 block form", Repeat("0123456789", 500), 5, stream});
    }
    // 40,000 equal bytes at class 2: a literal and 128 matches of 258 reach
    // position 33,025; the window slides and the chain heads of positions
    // from 32,768 up are dropped, so the next byte is a literal again, then
    // 27 matches of 258 and one of 8. Flags: 0,0, 128 ones, 0,0, 28 ones.
    {
        Bytes stream = {0x26};
        auto add = [&stream](Bytes bytes, int times) {
            for (int i = 0; i < times; ++i) stream.insert(stream.end(), bytes.begin(), bytes.end());
        };
        const Bytes m258 = {0x01, 0xC0, 0xFF}, ones = {0xFF, 0xFF, 0xFF, 0xFF};
        add({0xFC, 0xFF, 0xFF, 0xFF, 'a'}, 1);
        add(m258, 30);
        for (int word = 1; word <= 3; ++word) {
            add(ones, 1);
            add(m258, 32);
        }
        add({0xF3, 0xFF, 0xFF, 0xFF}, 1);
        add(m258, 2);
        add({'a'}, 1);
        add(m258, 27);
        add({0x01, 0xC0, 0x05}, 1);
        cases.push_back({"window slide drops positions from 32768 up", Bytes(40000, 'a'), 6, stream});
    }
    // Huffman form: literal 'a', length code 15 with extra 123, distance 1,
    // the end symbol, zero bits up to 16.
    cases.push_back({"adaptive Huffman", Bytes(256, 'a'), 9, {0x19, 0xBC, 0xD7, 0x7B, 0x20, 0xB8, 0x06}});
    return cases;
}

TEST(LZSSTest, WorkedStreamsByteForByte) {
    for (const WorkedCase& c : WorkedCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compress(c.input, c.level), c.stream);
        bool ok;
        EXPECT_EQ(Expand(c.stream, &ok), c.input);
        EXPECT_TRUE(ok);
    }
}

TEST(LZSSTest, HeaderFollowsLengthAndLevel) {
    struct Case {
        size_t length;
        int32_t level;
        uint8_t header;
    } cases[] = {
        {200, 9, 0x06},  {256, 9, 0x19},  {256, 2, 0x02},  {4096, 9, 0x19}, {4097, 9, 0x29},
        {4097, 3, 0x13}, {5000, 12, 0x29}, {5000, -1, 0x29}, {5000, 0, 0x00}, {6, 9, 0x00},
        {7, 9, 0x06},    {257, 1, 0x11},  {257, 4, 0x14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes at level " + std::to_string(c.level));
        Bytes input = ConfigText(c.length, 7);
        Bytes stream = Compress(input, c.level);
        ASSERT_FALSE(stream.empty());
        EXPECT_EQ(stream[0], c.header);
        bool ok;
        EXPECT_EQ(Expand(stream, &ok), input);
    }
}

TEST(LZSSTest, RoundTripsAtEveryLevel) {
    struct Input {
        const char* name;
        Bytes bytes;
    };
    const Input inputs[] = {
        {"configuration text", ConfigText(300000, 1)},
        {"random bytes", Random(70000, 2)},
        {"four-letter alphabet", Random(120000, 3, 4)},
        {"run of one byte", Bytes(100000, 0x55)},
        {"periodic pattern", Repeat("rail-track-", 9000)},
        {"mixed", Concat({ConfigText(40000, 4), Random(20000, 5), Bytes(40000, 0), Random(40000, 6, 4)})},
        {"window buffer boundary", ConfigText(2 * 16384 + 258 + 1, 8)},
    };
    for (const Input& in : inputs) {
        for (int32_t level = 0; level <= 9; ++level) {
            SCOPED_TRACE(std::string(in.name) + " at level " + std::to_string(level));
            Bytes stream = Compress(in.bytes, level);
            ASSERT_FALSE(stream.empty());
            bool ok;
            Bytes back = Expand(stream, &ok);
            ASSERT_TRUE(ok);
            EXPECT_TRUE(back == in.bytes);
            if (level == 9 && in.bytes[0] == 0x55) {
                EXPECT_LT(stream.size(), in.bytes.size() / 50);
            }
        }
    }
}

TEST(LZSSTest, HuffmanBodyHasEvenLength) {
    for (size_t length : {256, 1000, 4097, 33333}) {
        Bytes stream = Compress(ConfigText(length, static_cast<uint32_t>(length)), 9);
        ASSERT_GE(stream[0], 0x17);
        EXPECT_EQ((stream.size() - 1) % 2, 0u) << length;
    }
}

// Configuration-like words, drawn one per statement so that every compiler
// draws them in the same order.
Bytes Words(size_t size, uint32_t seed) {
    static const char* kWords[] = {"kuid", "kind", "mesh", "track", "  ",      "\r\n",
                                   "<kuid:", "1234", ">",   "\"",   "texture", "0.5"};
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < size) out += kWords[rng() % 12];
    out.resize(size);
    return FromText(out);
}

// Both ends must evolve their code trees alike, and a round trip cannot see
// a change that both make: a stream passing many tree rebuilds is pinned
// down by its length and a checksum of its bytes.
TEST(LZSSTest, LongHuffmanStreamKeepsItsBytes) {
    Bytes input = Concat({Words(150000, 11), Random(60000, 12), Random(60000, 13, 16), Bytes(5000, 'k')});
    Bytes stream = Compress(input, 9);
    ASSERT_EQ(stream[0], 0x29);
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t b : stream) hash = (hash ^ b) * 1099511628211ull;
    EXPECT_EQ(stream.size(), 135981u);
    EXPECT_EQ(hash, 5606880595152640755ull);
    bool ok;
    EXPECT_TRUE(Expand(stream, &ok) == input);
    EXPECT_TRUE(ok);
}

TEST(LZSSTest, DataThatDoesNotShrinkIsStoredInLengthPlusOne) {
    Bytes input = Random(5000, 9);
    Bytes stream = Compress(input, 9, input.size() + 1);
    ASSERT_EQ(stream.size(), input.size() + 1);
    EXPECT_EQ(stream[0], 0x00);
    EXPECT_TRUE(std::equal(input.begin(), input.end(), stream.begin() + 1));
    // With room to spare the coded form is kept, even when it is longer.
    EXPECT_EQ(Compress(input, 9)[0], 0x29);
}

TEST(LZSSTest, StoredFallbackStartsWhereTheStreamStarted) {
    Bytes input = Random(3000, 10);
    Bytes buffer(3 + input.size() + 1);
    Qub::MemorySlave to(buffer.data(), buffer.size(), 0);
    ASSERT_EQ(to.Write("pre", 3), 3u);
    Bytes source = Concat({FromText("xx"), input});
    Qub::MemorySlave from(source.data(), source.size());
    ASSERT_EQ(from.Read(buffer.data() + 3, 2), 2u);  // skip two bytes of the source
    Qub::LZSSCompress coder;
    ASSERT_TRUE(coder.CompressStream(to, from, static_cast<uint32_t>(input.size()), 9));
    EXPECT_EQ(to.Tell(), buffer.size());
    EXPECT_EQ(buffer[3], 0x00);
    EXPECT_TRUE(std::equal(input.begin(), input.end(), buffer.begin() + 4));
}

TEST(LZSSTest, FileSourceGivesTheSameStreamAsMemory) {
    Bytes input = Concat({ConfigText(90000, 13), Random(30000, 14, 4)});
    std::string path = (std::filesystem::temp_directory_path() / ("kestro_lzss_source_" + std::to_string(Qub::Thread::GetProcessId()) + ".bin")).string();
    {
        Qub::File file;
        ASSERT_TRUE(file.Open(path, Qub::File::kCreate));
        ASSERT_EQ(file.Write(input.data(), input.size()), input.size());
    }
    for (int32_t level : {3, 9}) {
        Qub::File file;
        ASSERT_TRUE(file.Open(path, Qub::File::kRead));
        Qub::FileSlave source(file);
        Bytes stream;
        Qub::BufferSlave destination(stream);
        Qub::LZSSCompress coder;
        ASSERT_TRUE(coder.CompressStream(destination, source, static_cast<uint32_t>(input.size()), level));
        EXPECT_TRUE(stream == Compress(input, level)) << level;
    }
    std::filesystem::remove(path);
}

TEST(LZSSTest, CompressionFailsWhenNeitherFormFits) {
    Bytes input = Random(1000, 11);
    EXPECT_EQ(Compress(input, 9, 1).size(), 0u);
    EXPECT_EQ(Compress(input, 9, input.size()).size(), 0u);
}

TEST(LZSSTest, EmptyStoredBodyExpandsToNothing) {
    bool ok;
    EXPECT_TRUE(Expand({0x00}, &ok).empty());
    EXPECT_TRUE(ok);
}

TEST(LZSSTest, OutputIsBoundedByTheDestination) {
    Bytes stream = Compress(Bytes(256, 'a'), 9);
    bool ok;
    EXPECT_EQ(Expand(stream, &ok, 256).size(), 256u);
    EXPECT_TRUE(ok);
    Expand(stream, &ok, 255);
    EXPECT_FALSE(ok);
    Expand({0x00, 1, 2, 3}, &ok, 2);
    EXPECT_FALSE(ok);
}

// Bits packed least significant first, as the Huffman form writes them.
class BitWriter {
public:
    // Appends the code of symbol in tree.
    void PutCode(const Qub::AdaptiveHuffmanTree& tree, uint32_t symbol) {
        uint32_t n;
        uint64_t code = tree.Code(symbol, &n);
        Put(code, n);
    }
    void Put(uint64_t bits, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (n_ % 8 == 0) bytes_.push_back(0);
            if ((bits >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1 << (n_ % 8));
            ++n_;
        }
    }
    Bytes Stream(uint8_t header) const { return Concat({{header}, bytes_}); }

private:
    Bytes bytes_;
    uint32_t n_ = 0;
};

Qub::AdaptiveHuffmanTree FreshTree(uint32_t symbols) {
    Qub::AdaptiveHuffmanTree tree;
    tree.Init(symbols);
    return tree;
}

TEST(LZSSTest, HostileStreamsFailCleanly) {
    // Huffman: a match of length 3 at distance 1 before any byte was written.
    BitWriter early;
    early.PutCode(FreshTree(273), 256);
    early.PutCode(FreshTree(64), 0);
    early.Put(1, 6);
    // Huffman: a match at distance 0 after one literal.
    BitWriter zero;
    Qub::AdaptiveHuffmanTree literals = FreshTree(273);
    zero.PutCode(literals, 'q');
    literals.Update('q');
    zero.PutCode(literals, 256);
    zero.PutCode(FreshTree(64), 0);
    zero.Put(0, 6);
    // Huffman: the symbol that is never sent.
    BitWriter never;
    never.PutCode(FreshTree(273), 273);
    never.Put(0, 16);

    // Class 1: a literal, a match, 14 literals, then a literal whose second
    // flag would be in a flag word that is not there.
    Bytes straddle = Concat({{0x11, 0x04, 0x00, 0x00, 0x00, 'a', 0x01, 0x00}, Bytes(14, 'b'), {'z'}});

    Bytes good = Compress(ConfigText(5000, 12), 9);
    Bytes cut(good.begin(), good.end() - 2);

    struct Case {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"no header", {}},
        {"window class 3", {0x36, 0x00, 0x00, 0x00, 0x00, 'a'}},
        {"flag word cut short", {0x06, 0x00, 0x00}},
        {"class 0 distance 0", {0x06, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"class 0 distance beyond the output", {0x06, 0x02, 0x00, 0x00, 0x00, 'a', 0x02}},
        {"class 0 match without its distance", {0x06, 0x0F, 0x00, 0x00, 0x00, 0x05}},
        {"class 1 distance 0", {0x11, 0x04, 0x00, 0x00, 0x00, 'a', 0x00, 0x00}},
        {"class 2 distance beyond the output", {0x24, 0x04, 0x00, 0x00, 0x00, 'a', 0x02, 0x00}},
        {"class 1 match word cut short", {0x11, 0x01, 0x00, 0x00, 0x00, 0x01}},
        {"class 1 literal run cut short", {0x11, 0x02, 0x00, 0x00, 0x00, 0x05, 'A', 'B'}},
        {"class 1 item flags beyond the input", straddle},
        {"Huffman match before any output", early.Stream(0x19)},
        {"Huffman distance 0", zero.Stream(0x19)},
        {"Huffman symbol 273", never.Stream(0x29)},
        {"Huffman end symbol cut off", cut},
        {"Huffman body missing", {0x19}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        Expand(c.stream, &ok);
        EXPECT_FALSE(ok);
    }
}

// Every node's weight is the sum of its children's, the weights never fall
// with the index, children are adjacent pairs below their parent and every
// leaf reference points at its leaf.
void ExpectValidTree(const Qub::AdaptiveHuffmanTree& tree) {
    uint32_t root = tree.Root();
    ASSERT_EQ(tree.Parent(root), -1);
    uint32_t leaves = 0;
    for (uint32_t i = 0; i <= root; ++i) {
        if (i > 0) {
            ASSERT_LE(tree.Weight(i - 1), tree.Weight(i)) << i;
        }
        uint32_t son = tree.Son(i);
        if (son & Qub::AdaptiveHuffmanTree::kLeaf) {
            ++leaves;
            ASSERT_EQ(tree.LeafNode(son & 0x7FFF), i);
            continue;
        }
        ASSERT_EQ(son % 2, 0u);
        ASSERT_LT(son + 1, i);
        ASSERT_EQ(tree.Parent(son), static_cast<int32_t>(i));
        ASSERT_EQ(tree.Parent(son + 1), static_cast<int32_t>(i));
        ASSERT_EQ(tree.Weight(i), tree.Weight(son) + tree.Weight(son + 1));
    }
    ASSERT_EQ(leaves, tree.Leaves());
}

TEST(AdaptiveHuffmanTreeTest, StaysOrderedThroughUpdatesAndRebuilds) {
    for (uint32_t symbols : {16u, 64u, 273u}) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::to_string(symbols) + " symbols, seed " + std::to_string(seed));
            Qub::AdaptiveHuffmanTree tree;
            tree.Init(symbols);
            ExpectValidTree(tree);
            std::mt19937 rng(seed);
            std::geometric_distribution<uint32_t> skewed(0.02 * seed);
            for (int step = 0; step < 3000; ++step) {
                uint32_t s = seed % 2 ? skewed(rng) % tree.Leaves() : rng() % tree.Leaves();
                tree.Update(s);
                if (step % 500 == 499) {
                    tree.Rebuild();
                    ASSERT_NO_FATAL_FAILURE(ExpectValidTree(tree));
                }
            }
            ASSERT_NO_FATAL_FAILURE(ExpectValidTree(tree));
        }
    }
}

// Four leaves; symbol 0 counted three times climbs to the top. The rebuild
// halves its weight to 2, pairs the three light leaves first and pulls the
// leaf of symbol 0 down ahead of the node of weight 3.
TEST(AdaptiveHuffmanTreeTest, UpdatesAndRebuildWorkedByHand) {
    Qub::AdaptiveHuffmanTree tree;
    tree.Init(3);
    for (int i = 0; i < 3; ++i) tree.Update(0);
    const uint32_t L = Qub::AdaptiveHuffmanTree::kLeaf;
    struct Node {
        uint32_t weight;
        uint32_t son;
        int32_t parent;
    };
    auto nodes = [&tree] {
        std::vector<Node> out;
        for (uint32_t i = 0; i <= tree.Root(); ++i) out.push_back({tree.Weight(i), tree.Son(i), tree.Parent(i)});
        return out;
    };
    auto same = [](const std::vector<Node>& a, const std::vector<Node>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].weight != b[i].weight || a[i].son != b[i].son || a[i].parent != b[i].parent) return false;
        return true;
    };
    EXPECT_TRUE(same(nodes(), {{1, L | 3, 3}, {1, L | 1, 3}, {1, L | 2, 4}, {2, 0, 4}, {3, 2, 6}, {4, L | 0, 6},
                               {7, 4, -1}}));
    tree.Rebuild();
    EXPECT_TRUE(same(nodes(), {{1, L | 3, 3}, {1, L | 1, 3}, {1, L | 2, 5}, {2, 0, 5}, {2, L | 0, 6}, {3, 2, 6},
                               {5, 4, -1}}));
    uint32_t length;
    EXPECT_EQ(tree.Code(0, &length), 0u);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(tree.Code(2, &length), 1u);  // bits 1, 0
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(tree.Code(3, &length), 3u);  // bits 1, 1, 0
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(tree.Code(1, &length), 7u);
    EXPECT_EQ(length, 3u);
}

TEST(AdaptiveHuffmanTreeTest, RebuildsWhenTheRootWeightReaches32768) {
    Qub::AdaptiveHuffmanTree tree;
    tree.Init(273);
    EXPECT_EQ(tree.Weight(tree.Root()), 274u);
    for (uint32_t i = 0; i < 32494; ++i) tree.Update(i % 7);
    EXPECT_EQ(tree.Weight(tree.Root()), 32768u);
    uint32_t heaviest = tree.Weight(tree.LeafNode(0));
    tree.Update(0);  // the 32,495th update halves the weights first
    EXPECT_EQ(tree.Weight(tree.LeafNode(0)), (heaviest + 1) / 2 + 1);
    EXPECT_LT(tree.Weight(tree.Root()), 17000u);
    ExpectValidTree(tree);
}

}  // namespace
