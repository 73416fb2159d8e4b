/*
 * Compresses and expands byte streams by replacing repeated stretches with a length and a distance
 * back into a sliding window. A header byte carries the level in its low four bits and the window
 * class above them, and from these the expander chooses between a stored copy, blocks led by
 * 32-bit flag words, and adaptive Huffman codes. The compressor finds repeats through hash chains,
 * gathers the bytes between them into groups and sends both in the chosen form. If that fails, it
 * seeks back and stores the input plainly. In the Huffman form both ends start from equal trees
 * and update them after the same symbols, so any change to the tree steps changes the format.
 */
#include "assetdb/lzss.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/log.h"

namespace Qub {

namespace {

// A match length is sent less 3, so 258 becomes 255, the largest value one byte can hold.
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kMinMatch = 3;
// Read as a signed 16-bit number this is -1, which is not above any search limit in FindMatch, so
// an empty link ends the chain there.
constexpr uint16_t kEmpty = 0xFFFF;
// 256 byte values, 16 length codes from 256 to 271, and the end symbol 272.
constexpr uint32_t kLiteralSymbols = 273;
constexpr uint32_t kFirstLengthSymbol = 256;
constexpr uint32_t kEndSymbol = 272;
// Compressed bytes read ahead while expanding.
constexpr size_t kInputWindow = 65536;

// For the Huffman form a distance is split into a tree symbol and plain low bits, and the two must
// cover the window: in class 1, 64 leaves times 2^6 gives 4,096, which is 2^12.
struct WindowClass {
    uint32_t bits;
    uint32_t distanceLeaves;
    uint32_t lowDistanceBits;
};
constexpr WindowClass kWindowClasses[3] = {{8, 16, 4}, {12, 64, 6}, {14, 64, 8}};

struct LevelRow {
    uint32_t windowClass;
    uint32_t niceLength;
};
// Indexed by level. Levels 7 to 9 search just as 4 to 6 do and differ in being sent in the Huffman
// form. Row 0 is not used for searching, since level 0 stores the input.
constexpr LevelRow kLevels[10] = {{0, 0},   {1, 8},   {1, 16}, {1, 32},  {2, 64},
                                  {2, 128}, {2, 256}, {2, 64}, {2, 128}, {2, 256}};

struct LengthCode {
    uint32_t base;
    uint32_t extraBits;
};
// The bases are match lengths less 3. Length 30 gives 27, which falls to code 10 with base 25, and
// the remaining 2 goes into its three extra bits.
constexpr LengthCode kLengthCodes[16] = {{0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 1},
                                         {7, 1},  {9, 2},  {13, 2}, {17, 3}, {25, 3}, {33, 4},
                                         {49, 4}, {65, 5}, {97, 5}, {129, 7}};

// The length code of every match length 3..258.
struct LengthCodeIndex {
    uint8_t code[kMaxMatch + 1] = {};
    constexpr LengthCodeIndex() {
        for (uint32_t c = 0; c < 16; ++c) {
            // The next code starts at its base + 3, so this one ends at that base + 2. Code 5, for
            // example, covers lengths 8 and 9, because code 6 has base 7.
            uint32_t last = c == 15 ? kMaxMatch : kLengthCodes[c + 1].base + 2;
            for (uint32_t m = kLengthCodes[c].base + kMinMatch; m <= last; ++m) code[m] = static_cast<uint8_t>(c);
        }
    }
};
constexpr LengthCodeIndex kLengthCodeOf;

inline uint16_t Rebase(uint16_t position, uint32_t delta) {
    // Positions are read as signed 16-bit values, as the stream's history
    // demands: those from 32,768 up are dropped rather than moved.
    int32_t v = static_cast<int16_t>(position);
    // With a delta of 16,384, position 20,000 becomes 3,616 and position 10,000 becomes empty. An
    // empty entry reads as -1 and so stays empty.
    return v >= static_cast<int32_t>(delta) ? static_cast<uint16_t>(v - delta) : kEmpty;
}

// Equal bytes of a and b from index `from`, up to limit.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
    uint32_t n = from;
    // Eight bytes at a time; the lowest differing byte is found from the low end of the word.
    while (std::endian::native == std::endian::little && n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        // The number of equal low bits divided by 8 is the number of equal bytes: a first
        // difference at bit 19 means two bytes match. The loop below handles the last few bytes,
        // or all of them on a big-endian machine.
        if (x != y) return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Adaptive Huffman tree

void AdaptiveHuffmanTree::Init(uint32_t symbols) {
    // Rounded up to an even count so that the leaves can be paired: 273 symbols get 274 leaves.
    // The spare leaf has no meaning, and ExpandHuffman rejects it when it turns up.
    leaves_ = (symbols + 1) & 0xFFE;
    uint32_t nodes = 2 * leaves_ - 1;
    root_ = nodes - 1;
    weight_.assign(nodes + 3, 0);  // room for reading four weights at a time
    nodes_ = nodes;
    // The first nodes entries hold the parent of each node; the entries after them hold the leaf
    // node of each symbol. son_ holds either kLeaf with a symbol or the first of two adjacent
    // children.
    up_.assign(nodes + leaves_, 0);
    son_.assign(nodes, 0);
    for (uint32_t i = 0; i < leaves_; ++i) {
        weight_[i] = 1;
        son_[i] = kLeaf | i;
        up_[nodes + i] = static_cast<int32_t>(i);
    }
    // Pairs the nodes from the bottom up. With four leaves, node 4 joins 0 and 1, node 5 joins 2
    // and 3, and the root 6 joins 4 and 5. A pair starts at an even index, which lets the lowest
    // bit of a node's index serve as its code bit.
    for (uint32_t i = leaves_; i < nodes; ++i) {
        uint32_t child = 2 * (i - leaves_);
        weight_[i] = weight_[child] + weight_[child + 1];
        son_[i] = child;
        up_[child] = up_[child + 1] = static_cast<int32_t>(i);
    }
    up_[root_] = -1;
    Reshape();
}

void AdaptiveHuffmanTree::Release() {
    weight_ = {};
    up_ = {};
    son_ = {};
    depth_ = {};
    leaves_ = nodes_ = root_ = 0;
}

// The first node from `from` on whose weight is at least weight; the nodes
// from `from` up to the root are in order of weight, and the root's weight is
// at least weight. Runs of equal weights are short, so four at a time.
uint32_t AdaptiveHuffmanTree::FirstAtLeast(uint32_t from, uint32_t weight) const {
    const uint32_t* w = weight_.data();
#if defined(__SSE2__)
    // SSE2 compares signed 32-bit values for greater only, so "at least weight" is asked as
    // "greater than weight - 1". Weights 3, 3, 4, 4 searched for 4 give the mask 1100 in binary,
    // whose lowest set bit is lane 2.
    const __m128i below = _mm_set1_epi32(static_cast<int>(weight - 1));
    for (uint32_t i = from;; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
        int mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, below)));
        if (mask) return i + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#else
    while (w[from] < weight) ++from;
    return from;
#endif
}

// Counts one use of the symbol by raising each weight from its leaf to the root. Nodes must stay
// in order of weight, so a node that would outgrow its right neighbour first changes places with
// the last node of its old weight.
void AdaptiveHuffmanTree::Update(uint32_t symbol) {
    // Halving starts once the total reaches 32,768. It keeps the weights small and lets recent
    // symbols count for more than old ones.
    if (weight_[root_] >= 0x8000) Rebuild();
    const uint32_t root = root_;
    uint32_t* w = weight_.data();
    int32_t* up = up_.data();
    uint32_t c = static_cast<uint32_t>(up[nodes_ + symbol]);
    while (c != root) {
        uint32_t k = ++w[c];
        if (w[c + 1] < k) {
            // With weights 1, 1, 1, 2 and node 0 raised to 2, the search stops at node 3 and the
            // partner is node 2. It cannot be an ancestor of c, because a parent also carries the
            // sibling's weight and so is at least k already.
            uint32_t partner = FirstAtLeast(c + 2, k) - 1;
            w[c] = k - 1;
            w[partner] = k;
            std::swap(son_[c], son_[partner]);
            Attach(c);
            Attach(partner);
            // The two subtrees have changed places. Their inner depths stay right if both places
            // are equally deep; otherwise everything below has to be counted again.
            if (depth_[c] != depth_[partner]) {
                Relabel(c);
                Relabel(partner);
            }
            // A table entry names a node, not what hangs below it. Swapping sons at kTableBits or
            // deeper therefore leaves the table valid, and only shallower places need filling
            // again.
            if (depth_[c] < kTableBits) FillTable(c);
            if (depth_[partner] < kTableBits) FillTable(partner);
            // The raised subtree now sits at the partner's place, so the climb goes on from there.
            c = partner;
        }
        c = static_cast<uint32_t>(up[c]);
    }
    ++w[root];
}


void AdaptiveHuffmanTree::Rebuild() {
    // Both ends of a stream must build the very same tree, so the steps and
    // their order are part of the format.
    for (uint32_t i = 0; i < root_; ++i)
        if (son_[i] & kLeaf) weight_[i] = (weight_[i] + 1) / 2;
    // Only the parent entries are cleared. The symbol entries after them still say where each leaf
    // stands and are adjusted as leaves move. The halving above rounds up, so no leaf falls to
    // weight 0.
    std::fill(up_.begin(), up_.begin() + nodes_, kUnassigned);

    uint32_t left = leaves_;  // leaves not yet passed by the slot scan
    uint32_t j = 0;
    uint32_t k = 0;
    for (;;) {
        while (j < root_ && up_[j] != kUnassigned) ++j;
        if (j >= root_) break;

        // The next free slot: leaves are passed, a node without a parent stops.
        while (k <= root_) {
            if (son_[k] & kLeaf) {
                --left;
            } else if (up_[k] == kUnassigned) {
                break;
            }
            ++k;
        }
        if (k > root_) LogFatal("AdaptiveHuffmanTree::Rebuild> No free node for a pair");
        // The pair's parent has to be put where the order of weights holds. Either heavier nodes
        // below the slot k move up, or lighter leaves above it come down.
        uint32_t f = weight_[j] + weight_[j + 1];
        weight_[k] = f;

        uint32_t q;
        uint32_t nextSlot;
        if (weight_[k - 1] > f) {
            // Heavier nodes move up one place to make room below them.
            uint32_t m = k - 1;
            while (weight_[m] > f) {
                uint32_t s = son_[m];
                if (s & kLeaf) {
                    // A moved node is known by its index elsewhere, so that index grows by one
                    // too: in the symbol's entry for a leaf, in the parent entries of both
                    // children for an inner node.
                    ++up_[nodes_ + (s & 0x7FFF)];
                } else {
                    ++up_[s];
                    ++up_[s + 1];
                }
                --m;
            }
            q = m + 1;
            // The ranges overlap, hence memmove. The moved nodes need no change to their own
            // parent entries: pairs are taken from the bottom up, so those above j are still
            // without a parent.
            std::memmove(&weight_[q + 1], &weight_[q], (k - q) * sizeof(uint32_t));
            std::memmove(&son_[q + 1], &son_[q], (k - q) * sizeof(uint32_t));
            nextSlot = k + 1;
        } else {
            // Lighter leaves further up come down ahead of the new node.
            q = k;
            uint32_t s = k + 1;
            while (left > 0) {
                while (s < root_ && !(son_[s] & kLeaf)) ++s;
                if (s >= root_ || weight_[s] >= f) break;
                weight_[q] = weight_[s];
                son_[q] = son_[s];
                up_[q] = kUnassigned;
                up_[nodes_ + (son_[s] & 0x7FFF)] = static_cast<int32_t>(q);
                // Clearing the leaf mark turns the vacated place into a free slot, which the scan
                // for k can give to a later parent.
                son_[s] = 0;
                --left;
                ++q;
                ++s;
            }
            nextSlot = q + 1;
        }
        weight_[q] = f;
        son_[q] = j;
        up_[j] = up_[j + 1] = static_cast<int32_t>(q);
        j += 2;
        k = nextSlot;
    }
    up_[root_] = -1;
    Reshape();
}

// Computes all depths and the whole lookup table afresh from son_ and up_, so both must be
// complete before this is called.
void AdaptiveHuffmanTree::Reshape() {
    depth_.assign(nodes_, 0);
    Relabel(root_);
    FillTable(root_);
}

void AdaptiveHuffmanTree::Relabel(uint32_t node) {
    uint32_t s = son_[node];
    if (s & kLeaf) return;
    depth_[s] = depth_[s + 1] = static_cast<uint8_t>(depth_[node] + 1);
    Relabel(s);
    Relabel(s + 1);
}

void AdaptiveHuffmanTree::FillTable(uint32_t node) {
    uint32_t prefix = 0;
    // Climbing meets the deepest branch first and shifts it upwards, so the branch taken at the
    // root ends in the lowest bit. A node reached by 1 and then 0 gets the prefix 01 in binary.
    for (uint32_t n = node; n != root_; n = static_cast<uint32_t>(up_[n])) prefix = (prefix << 1) | (n & 1);
    FillBelow(node, prefix, depth_[node]);
}

void AdaptiveHuffmanTree::FillBelow(uint32_t node, uint32_t prefix, uint32_t depth) {
    uint32_t s = son_[node];
    if (depth == kTableBits || (s & kLeaf)) {
        // Every index whose low depth bits are the prefix leads here.
        auto entry = static_cast<uint16_t>(node | depth << 12);
        for (uint32_t i = prefix; i < table_.size(); i += 1u << depth) table_[i] = entry;
        return;
    }
    FillBelow(s, prefix, depth + 1);
    FillBelow(s + 1, prefix | 1u << depth, depth + 1);
}

// Builds the code by the same climb as FillTable, with the first branch in the lowest bit, because
// PutBits sends low bits first.
uint64_t AdaptiveHuffmanTree::Code(uint32_t symbol, uint32_t* length) const {
    uint64_t code = 0;
    uint32_t n = 0;
    for (uint32_t node = LeafNode(symbol); node != root_; node = static_cast<uint32_t>(up_[node])) {
        code = (code << 1) | (node & 1);
        ++n;
    }
    // Weights stay below 2^16, which bounds the depth of a Huffman tree far below this.
    if (n > 48) LogFatal("AdaptiveHuffmanTree::Code> Code of %u bits", n);
    *length = n;
    return code;
}

// ---------------------------------------------------------------------------
// Expansion input

// The compressed bytes after the header, read through a window.
class LZSSCompress::ByteInput {
public:
    bool Open(IOSlave& source, uint64_t length) { return cursor_.Open(source, length, kInputWindow); }
    // The cursor moves on only in Refill, so the bytes already used from the current window have
    // to be taken off its count.
    uint64_t Remaining() const { return cursor_.Remaining() - used_; }
    bool Byte(uint8_t& byte) {
        if (used_ == cursor_.Available() && !Refill()) return false;
        byte = cursor_.Data()[used_++];
        return true;
    }
    bool Word16(uint32_t& word) {
        uint8_t lo, hi;
        if (!Byte(lo) || !Byte(hi)) return false;
        word = lo | (hi << 8);
        return true;
    }
    bool Word32(uint32_t& word) {
        uint32_t lo, hi;
        if (!Word16(lo) || !Word16(hi)) return false;
        word = lo | (hi << 16);
        return true;
    }
    // Moves count bytes to the output.
    bool CopyTo(WriteCursor& output, uint64_t count) {
        // A count may be larger than the bytes held, so it is moved in pieces. Input that ends
        // early gives false, with the earlier pieces already passed to the output.
        while (count > 0) {
            if (used_ == cursor_.Available() && !Refill()) return false;
            size_t n = static_cast<size_t>(std::min<uint64_t>(count, cursor_.Available() - used_));
            if (!output.Put(cursor_.Data() + used_, n)) return false;
            used_ += n;
            count -= n;
        }
        return true;
    }
    // Up to count bytes held in memory from the current one, for bulk reads.
    const uint8_t* Peek(size_t* count) const {
        *count = cursor_.Available() - used_;
        return cursor_.Data() + used_;
    }
    void Skip(size_t count) { used_ += count; }
    // Drops the used bytes and brings in the next ones. This may change the data behind a pointer
    // from Peek, so fetch the pointer again afterwards. It returns false when nothing more came
    // in.
    bool Refill() {
        if (!cursor_.Advance(used_)) return false;
        used_ = 0;
        return cursor_.Available() > 0;
    }

private:
    ReadCursor cursor_;
    size_t used_ = 0;
};

// Bits of the Huffman form, least significant first.
class LZSSCompress::BitInput {
public:
    explicit BitInput(ByteInput& input) : input_(input) {}
    // False when the input ran out before n bits (n <= 32).
    bool Need(uint32_t n) {
        if (count_ >= n) return true;
        Fill();
        return count_ >= n;
    }
    uint32_t Take(uint32_t n) {
        // The mask is built in 64 bits. Taking 0 bits gives 0, which the length codes without
        // extra bits rely on.
        uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
        bits_ >>= n;
        count_ -= n;
        return v;
    }
    bool Bits(uint32_t n, uint32_t& value) {
        if (!Need(n)) return false;
        value = Take(n);
        return true;
    }
    // Walks tree from the root by the input bits, then counts the symbol.
    bool Symbol(AdaptiveHuffmanTree& tree, uint32_t& symbol) {
        if (count_ < 32) Fill();
        const uint32_t* sons = tree.Sons();
        uint64_t bits = bits_;
        uint32_t count = count_;
        uint32_t son;
        // Given enough bits, the table replaces the first steps of the walk with one lookup. Near
        // the end of the input there may be fewer, and then the walk starts at the root and goes
        // bit by bit.
        if (count >= AdaptiveHuffmanTree::kTableBits) {
            uint32_t entry = tree.Lookup(static_cast<uint32_t>(bits & ((1u << AdaptiveHuffmanTree::kTableBits) - 1)));
            uint32_t used = entry >> 12;
            son = sons[entry & 0xFFF];
            bits >>= used;
            count -= used;
        } else {
            son = sons[tree.Root()];
        }
        while (!(son & AdaptiveHuffmanTree::kLeaf)) {
            if (count == 0) {
                // The walk works on local copies. They are written back before Need, which adds to
                // the members, and fetched again after it.
                bits_ = bits;
                count_ = count;
                if (!Need(1)) return false;
                bits = bits_;
                count = count_;
            }
            son = sons[son + static_cast<uint32_t>(bits & 1)];
            bits >>= 1;
            --count;
        }
        bits_ = bits;
        count_ = count;
        symbol = son & 0x7FFF;
        // The compressor updates its tree after sending the symbol, so the update here must also
        // follow the decoding and use the same symbol.
        tree.Update(symbol);
        return true;
    }

private:
    void Fill() {
        size_t held;
        const uint8_t* bytes = input_.Peek(&held);
        if (held == 0) {
            if (!input_.Refill()) return;
            bytes = input_.Peek(&held);
        }
        // Takes only whole bytes that fit beside the bits already held: with 30 bits waiting there
        // is room for four bytes, giving 62.
        size_t n = std::min<size_t>(held, (64 - count_) / 8);
        for (size_t i = 0; i < n; ++i) {
            bits_ |= uint64_t{bytes[i]} << count_;
            count_ += 8;
        }
        input_.Skip(n);
    }

    ByteInput& input_;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
};

// ---------------------------------------------------------------------------
// Compression

bool LZSSCompress::CompressStream(IOSlave& destination, IOSlave& source, uint32_t length, int32_t level) {
    // Both positions are kept so that the stored form can start over after a failed attempt.
    uint64_t destinationStart = destination.Tell();
    uint64_t sourceStart = source.Tell();
    // The cast makes a negative level a very large number, so -1 ends up as level 9.
    uint32_t lvl = std::min<uint32_t>(static_cast<uint32_t>(level), 9);
    if (lvl == 0 || length <= 6) return StoreInput(destination, source, destinationStart, sourceStart, length);

    uint32_t windowClass = kLevels[lvl].windowClass;
    if (length < 256) {
        windowClass = 0;
        lvl = std::min<uint32_t>(lvl, 6);
    }
    // Input that fits the next smaller window uses it, since shorter distances take fewer bits:
    // 3,000 bytes at level 5 go from class 2 to class 1.
    if (windowClass > 0 && length <= (1u << kWindowClasses[windowClass - 1].bits)) --windowClass;
    level_ = lvl;
    windowBits_ = kWindowClasses[windowClass].bits;
    form_ = windowClass == 0 ? Form::kBlocksClass0 : (lvl <= 6 ? Form::kBlocks : Form::kHuffman);

    // Written after the adjustments above, because the expander derives the form from these two
    // values alone. Class 2 at level 5 gives 0x25.
    uint8_t header = static_cast<uint8_t>(windowClass << 4 | lvl);
    if (destination.Write(&header, 1) != 1) return false;

    WriteCursor output(destination);
    output_ = &output;
    StartEncoder(length);
    // The window holds two bytes past its buffer length for the rolling hash.
    bool ok = window_.Open(source, length, bufferLength_ + 2);
    if (ok) {
        if (form_ == Form::kHuffman) StartHuffman(windowClass);
        ok = EncodeInput();
    }
    if (ok) {
        if (form_ == Form::kHuffman) {
            // The tree is not updated after the end symbol, as no further symbol is coded with it.
            // The zero bits that follow fill up the last 16-bit word, since PutBits writes whole
            // words only.
            SendSymbol(literalTree_, kEndSymbol);
            if (bitCount_ > 0) PutBits(0, 16 - bitCount_);
        } else if (block_.bit != 1) {
            // FlushBlock leaves the flag bit at 1, so any other value means that a block was begun
            // and still has to go out.
            FlushBlock();
        }
        ok = output.Flush();
    }
    // output_ points to a local cursor and must not outlive this call.
    output_ = nullptr;
    ReleaseBuffers();
    if (ok) return true;
    return StoreInput(destination, source, destinationStart, sourceStart, length);
}

bool LZSSCompress::StoreInput(IOSlave& destination, IOSlave& source, uint64_t destinationStart,
                              uint64_t sourceStart, uint32_t length) {
    if (!destination.Seek(destinationStart) || !source.Seek(sourceStart)) return false;
    // Level 0 in the header makes ExpandStream copy the body as it is.
    uint8_t header = 0;
    if (destination.Write(&header, 1) != 1) return false;
    uint8_t buffer[16384];
    uint32_t left = length;
    while (left > 0) {
        size_t n = source.Read(buffer, std::min<size_t>(left, sizeof buffer));
        // Short reads are fine, as the loop goes on with the rest. A source that ends before
        // length bytes makes the call fail.
        if (n == 0 || destination.Write(buffer, n) != n) return false;
        left -= static_cast<uint32_t>(n);
    }
    return true;
}

void LZSSCompress::StartEncoder(uint32_t length) {
    position_ = 0;
    remaining_ = length;
    groupStart_ = 0;
    bestLength_ = 0;
    bestPosition_ = 0;
    block_.flags = 0;
    block_.bit = 1;
    block_.count = 0;
    windowSize_ = 1u << windowBits_;
    // Room for two windows and one longest match. EncodeInput slides at two windows, so at least
    // 258 bytes of look-ahead are present at that moment unless the input ends sooner.
    bufferLength_ = std::min<uint32_t>(length, 2 * windowSize_ + kMaxMatch);
    niceLength_ = kLevels[level_].niceLength;
    if (form_ == Form::kBlocksClass0) {
        lengthEscape_ = 7;
        // A group has at most 258 bytes, so class 0 sends no raw runs. ExpandBlocks accordingly
        // has no run case for it.
        runMinimum_ = 259;
    } else {
        lengthEscape_ = (1u << (16 - windowBits_)) - 1;
        // Six is the first count at which a run pays. Six single bytes cost 12 flag bits, while a
        // run costs two flag bits and a count byte, 10 bits in all. At five the two are equal.
        runMinimum_ = 6;
    }
    hashShift_ = bufferLength_ < 2000 ? 3 : (bufferLength_ < 24000 ? 4 : 5);
    // Keeps three times the shift in bits: 9, 12 or 15. A byte is pushed out after three more
    // steps, so the hash depends on the last three bytes only.
    hashMask_ = 0xFFFFu >> (16 - 3 * hashShift_);
    heads_.assign(hashMask_ + 1, kEmpty);
    links_.assign(bufferLength_, kEmpty);
}

void LZSSCompress::StartHuffman(uint32_t windowClass) {
    // Called by both the compressor and the expander, so that their trees are equal before the
    // first symbol.
    literalTree_.Init(kLiteralSymbols);
    distanceTree_.Init(kWindowClasses[windowClass].distanceLeaves);
    lowDistanceBits_ = kWindowClasses[windowClass].lowDistanceBits;
    bitBuffer_ = 0;
    bitCount_ = 0;
}

void LZSSCompress::ReleaseBuffers() {
    heads_ = {};
    links_ = {};
    literalTree_.Release();
    distanceTree_.Release();
    window_ = ReadCursor();
    data_ = nullptr;
}

// Enters a position inside a match, so that later input can refer to it. The hash rolls on from
// the position before, so no position may be left out, and the byte at position + 2 must exist.
void LZSSCompress::InsertHash(uint32_t position) {
    hash_ = ((hash_ << hashShift_) ^ data_[position + 2]) & hashMask_;
    links_[position] = heads_[hash_];
    heads_[hash_] = static_cast<uint16_t>(position);
}

bool LZSSCompress::EncodeInput() {
    data_ = window_.Data();
    // Primes the hash with the first two bytes; each step then adds the third one. They exist,
    // because inputs of six bytes or fewer are stored.
    hash_ = ((data_[0] << hashShift_) ^ data_[1]) & hashMask_;
    while (remaining_ > 0) {
        uint32_t candidate = kEmpty;
        if (remaining_ >= 3) {
            // Sends a group once it has 258 bytes, as the count byte of a raw run can express no
            // more.
            if (position_ - groupStart_ >= kMaxMatch) {
                SendLiterals(groupStart_, position_ - groupStart_);
                groupStart_ = position_;
            }
            if (position_ >= 2 * windowSize_ && !SlideWindow()) return false;
            hash_ = ((hash_ << hashShift_) ^ data_[position_ + 2]) & hashMask_;
            candidate = heads_[hash_];
            links_[position_] = heads_[hash_];
            heads_[hash_] = static_cast<uint16_t>(position_);
        }
        // The candidate must be less than a whole window back, so the distance fits its bits: in
        // class 1 it is at most 4,095.
        if (candidate != kEmpty && static_cast<int64_t>(candidate) > int64_t{position_} - windowSize_ &&
            FindMatch(candidate)) {
            if (position_ > groupStart_) SendLiterals(groupStart_, position_ - groupStart_);
            uint32_t n = bestLength_;
            uint32_t distance = position_ - bestPosition_;
            // A match may run far beyond 258 and is sent in pieces with the same distance. A match
            // of 600 becomes 258, 258 and 84; of 517, the last single byte is too short for a
            // piece and is left over.
            while (n > kMaxMatch) {
                SendMatch(kMaxMatch, distance);
                n -= kMaxMatch;
            }
            uint32_t matched = bestLength_;
            if (n < kMinMatch) {
                matched -= n;  // the rest is left to the literals
            } else {
                SendMatch(n, distance);
            }
            // Stops one byte short of the end of the match, because the common step below counts
            // the last one. Near the end of the buffer InsertHash reads up to two bytes past it,
            // which is why the window was opened with two more.
            for (uint32_t i = 1; i < matched; ++i) {
                ++position_;
                --remaining_;
                if (remaining_ >= 3) InsertHash(position_);
            }
            groupStart_ = position_ + 1;
        }
        ++position_;
        --remaining_;
        if (output_->Failed()) return false;
    }
    while (position_ > groupStart_) {
        uint32_t n = std::min(position_ - groupStart_, kMaxMatch);
        SendLiterals(groupStart_, n);
        groupStart_ += n;
    }
    return true;
}

bool LZSSCompress::FindMatch(uint32_t candidate) {
    // The lower bound of -1 still admits position 0 but stops at an empty link, which also reads
    // as -1.
    int32_t limit = std::max<int32_t>(static_cast<int32_t>(position_) - static_cast<int32_t>(windowSize_), -1);
    uint32_t maxLength = std::min(bufferLength_ - position_, remaining_);
    // The search ends at a match of this length. It is capped by what can match at all, which also
    // keeps the test of byte best inside the comparable range.
    uint32_t nice = std::min(niceLength_, maxLength);
    uint32_t best = 2;
    const uint8_t* here = data_ + position_;
    uint32_t c = candidate;
    do {
        const uint8_t* there = data_ + c;
        // The byte at index best is compared early, because a candidate that differs there cannot
        // be longer than the match already found.
        if (there[0] == here[0] && there[best] == here[best] && there[1] == here[1]) {
            // Equal hashes and equal first two bytes make the third equal too.
            uint32_t n = MatchLength(there, here, 3, maxLength);
            // Only a longer match replaces the one found. Chains run from near to far, so the
            // nearest of equally long matches is kept.
            if (n > best) {
                bestPosition_ = c;
                best = n;
                if (best >= nice) break;
            }
        }
        c = links_[c];
    } while (static_cast<int16_t>(c) > limit);
    bestLength_ = best;
    return best >= kMinMatch;
}

bool LZSSCompress::SlideWindow() {
    // After the slide the position stands exactly one window in, with a full window of history
    // behind it. Heads, links and the group start are all indexes into the buffer and have to move
    // by the same amount.
    uint32_t delta = position_ - windowSize_;
    if (!window_.Advance(delta)) return false;
    data_ = window_.Data();
    position_ -= delta;
    groupStart_ -= delta;
    for (uint16_t& head : heads_) head = Rebase(head, delta);
    uint32_t kept = bufferLength_ - delta;
    for (uint32_t i = 0; i < kept; ++i) links_[i] = Rebase(links_[i + delta], delta);
    std::fill(links_.begin() + kept, links_.end(), kEmpty);
    return true;
}

void LZSSCompress::SendLiterals(uint32_t from, uint32_t count) {
    const uint8_t* bytes = data_ + from;
    if (form_ == Form::kHuffman) {
        for (uint32_t i = 0; i < count; ++i) {
            // Encoded before the update, because the expander can update its tree only once it
            // knows the symbol.
            SendSymbol(literalTree_, bytes[i]);
            literalTree_.Update(bytes[i]);
        }
        return;
    }
    if (count < runMinimum_) {
        for (uint32_t i = 0; i < count; ++i) {
            // Outside class 0 a single byte takes two zero flags: not a match, then not a run. In
            // class 0 one zero flag is enough.
            if (form_ == Form::kBlocks) NextFlag();
            PutItem(bytes[i]);
            NextFlag();
        }
        return;
    }
    // Leaves the first flag at 0 for "no match" and sets the second for "run". The count byte
    // holds the count less 3, so a run of 6 is stored as 3.
    NextFlag();
    SetFlag();
    PutItem(static_cast<uint8_t>(count - 3));
    std::memcpy(&block_.bytes[4 + block_.count], bytes, count);
    block_.count += count;
    // Comes after the bytes. The expander reads a new flag word only when it needs the next flag,
    // so an item's bytes must precede that word.
    NextFlag();
}

void LZSSCompress::SendMatch(uint32_t length, uint32_t distance) {
    uint32_t extra = length - kMinMatch;
    switch (form_) {
        case Form::kBlocksClass0:
            SetFlag();
            NextFlag();
            // The three flags hold the length less 3, lowest bit first, and 7 announces a length
            // byte. Length 5 is sent as flag 1 and then 0, 1, 0; length 10 already needs the extra
            // byte, holding 7.
            if (extra >= 7) {
                SetFlag();
                NextFlag();
                SetFlag();
                NextFlag();
                SetFlag();
                PutItem(static_cast<uint8_t>(extra));
            } else {
                if (extra & 1) SetFlag();
                NextFlag();
                if (extra & 2) SetFlag();
                NextFlag();
                if (extra & 4) SetFlag();
            }
            PutItem(static_cast<uint8_t>(distance));
            NextFlag();
            break;
        case Form::kBlocks: {
            SetFlag();
            // The distance takes the low bits and the length the rest. In class 1, length 10 at
            // distance 100 gives 7 * 4096 + 100 = 28,772. A length part of 15 there means that a
            // byte with the full value follows.
            uint32_t word = distance | (std::min(extra, lengthEscape_) << windowBits_);
            PutItem(static_cast<uint8_t>(word));
            PutItem(static_cast<uint8_t>(word >> 8));
            if (extra >= lengthEscape_) PutItem(static_cast<uint8_t>(extra));
            NextFlag();
            break;
        }
        case Form::kHuffman: {
            uint32_t code = kLengthCodeOf.code[length];
            SendSymbol(literalTree_, kFirstLengthSymbol + code);
            literalTree_.Update(kFirstLengthSymbol + code);
            PutBits(extra - kLengthCodes[code].base, kLengthCodes[code].extraBits);
            // Only the upper part of the distance goes through a tree: in class 2, distance 1,000
            // is sent as symbol 3 and the eight plain bits 232.
            SendSymbol(distanceTree_, distance >> lowDistanceBits_);
            distanceTree_.Update(distance >> lowDistanceBits_);
            PutBits(distance & ((1u << lowDistanceBits_) - 1), lowDistanceBits_);
            break;
        }
    }
}

void LZSSCompress::SendSymbol(AdaptiveHuffmanTree& tree, uint32_t symbol) {
    uint32_t length;
    uint64_t code = tree.Code(symbol, &length);
    PutBits(code, length);
}

void LZSSCompress::PutBits(uint64_t bits, uint32_t count) {
    // Fewer than 16 bits are left over between calls, so even a code of 48 bits, the longest that
    // Code allows, still fits 64 bits after the shift.
    bitBuffer_ |= bits << bitCount_;
    bitCount_ += count;
    while (bitCount_ >= 16) {
        output_->PutByte(static_cast<uint8_t>(bitBuffer_));
        output_->PutByte(static_cast<uint8_t>(bitBuffer_ >> 8));
        bitBuffer_ >>= 16;
        bitCount_ -= 16;
    }
}

// The flags are known only when the block is finished, yet the expander needs them first. Four
// bytes are therefore kept free at the front of the block and filled in here.
void LZSSCompress::FlushBlock() {
    uint32_t f = block_.flags;
    block_.bytes[0] = static_cast<uint8_t>(f);
    block_.bytes[1] = static_cast<uint8_t>(f >> 8);
    block_.bytes[2] = static_cast<uint8_t>(f >> 16);
    block_.bytes[3] = static_cast<uint8_t>(f >> 24);
    output_->Put(block_.bytes.data(), 4 + block_.count);
    block_.flags = 0;
    block_.bit = 1;
    block_.count = 0;
}

// ---------------------------------------------------------------------------
// Expansion

bool LZSSCompress::ExpandStream(IOSlave& destination, IOSlave& source, uint32_t compressedLength) {
    if (compressedLength == 0) return false;
    uint8_t header;
    if (source.Read(&header, 1) != 1) return false;
    uint32_t level = header & 0x0F;
    uint32_t windowClass = (header >> 4) & 0x03;
    // There are three window classes, 0 to 2, so a value of 3 would index past the table.
    if (windowClass == 3) return false;

    ByteInput input;
    if (!input.Open(source, compressedLength - 1)) return false;
    WriteCursor output(destination);
    bool ok;
    if (level == 0) {
        // An empty stored body is an empty file, not a failure.
        ok = input.CopyTo(output, input.Remaining());
    } else if (windowClass == 0 || level <= 6) {
        ok = ExpandBlocks(input, output, windowClass);
    } else {
        ok = ExpandHuffman(input, output, windowClass);
        ReleaseBuffers();
    }
    return ok && output.Flush();
}

bool LZSSCompress::ExpandBlocks(ByteInput& input, WriteCursor& output, uint32_t windowClass) {
    const uint32_t bits = kWindowClasses[windowClass].bits;
    const uint32_t distanceMask = (1u << bits) - 1;
    const uint32_t escape = windowClass == 0 ? 7 : (1u << (16 - bits)) - 1;
    uint32_t flags = 0;
    uint32_t flagsLeft = 0;
    // The next flag bit, reading a new flag word when the current one is used up.
    auto flag = [&](uint32_t& value) {
        if (flagsLeft == 0) {
            if (!input.Word32(flags)) return false;
            flagsLeft = 32;
        }
        value = flags & 1;
        flags >>= 1;
        --flagsLeft;
        return true;
    };
    while (input.Remaining() > 0) {
        if (flagsLeft == 0) {
            if (!input.Word32(flags)) return false;
            flagsLeft = 32;
            // Input that ends right after a flag word is a regular end, not a failure.
            if (input.Remaining() == 0) break;
        }
        uint32_t first;
        // The result needs no check: a flag is certain to be left after the refill above. Later
        // flags of the same item may need a new word and are checked.
        flag(first);
        uint8_t byte;
        if (windowClass == 0) {
            if (!first) {
                if (!input.Byte(byte) || !output.PutByte(byte)) return false;
                continue;
            }
            uint32_t b0, b1, b2;
            if (!flag(b0) || !flag(b1) || !flag(b2)) return false;
            uint32_t extra = b0 | b1 << 1 | b2 << 2;
            if (extra == 7) {
                if (!input.Byte(byte)) return false;
                extra = byte;
            }
            if (!input.Byte(byte) || !output.Copy(byte, extra + kMinMatch)) return false;
            continue;
        }
        if (first) {
            uint32_t word;
            if (!input.Word16(word)) return false;
            // Undoes the word built in SendMatch: 28,772 in class 1 gives 7 above the 12 distance
            // bits, so length 10, and distance 100.
            uint32_t extra = word >> bits;
            if (extra == escape) {
                if (!input.Byte(byte)) return false;
                extra = byte;
            }
            if (!output.Copy(word & distanceMask, extra + kMinMatch)) return false;
            continue;
        }
        uint32_t run;
        if (!flag(run)) return false;
        if (!run) {
            if (!input.Byte(byte) || !output.PutByte(byte)) return false;
            continue;
        }
        if (!input.Byte(byte) || !input.CopyTo(output, byte + 3u)) return false;
    }
    return true;
}

bool LZSSCompress::ExpandHuffman(ByteInput& input, WriteCursor& output, uint32_t windowClass) {
    StartHuffman(windowClass);
    const uint32_t distanceMask = (1u << kWindowClasses[windowClass].bits) - 1;
    BitInput bits(input);
    for (;;) {
        uint32_t symbol;
        if (!bits.Symbol(literalTree_, symbol)) return false;
        if (symbol < kFirstLengthSymbol) {
            if (!output.PutByte(static_cast<uint8_t>(symbol))) return false;
            continue;
        }
        if (symbol == kEndSymbol) return true;
        // The spare leaf from the rounding in Init decodes as symbol 273, which no compressor
        // sends, so the data is refused.
        if (symbol > kEndSymbol) return false;
        const LengthCode& code = kLengthCodes[symbol - kFirstLengthSymbol];
        uint32_t extra, high, low;
        // Read in the order SendMatch writes them: extra length bits, upper distance symbol, low
        // distance bits. Running out of input before the end symbol fails the whole expansion.
        if (!bits.Bits(code.extraBits, extra) || !bits.Symbol(distanceTree_, high) ||
            !bits.Bits(lowDistanceBits_, low))
            return false;
        uint32_t distance = ((high << lowDistanceBits_) + low) & distanceMask;
        if (!output.Copy(distance, code.base + extra + kMinMatch)) return false;
    }
}

}  // namespace Qub
