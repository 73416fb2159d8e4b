// The LZSS coder of package contents: an LZ77 coder with a sliding window and
// hash chains, writing flag-word blocks (levels 1-6), an adaptive-Huffman bit
// stream (levels 7-9) or the data stored (level 0). docs/formats.md gives
// the stream byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/compression.h"

namespace Qub {

// An adaptive Huffman code over a fixed symbol set. Nodes are kept in
// non-decreasing order of weight; the two children of a node are adjacent,
// the first at an even index; the root is the last node.
class AdaptiveHuffmanTree {
public:
    static constexpr uint32_t kLeaf = 0x8000;
    static constexpr int32_t kUnassigned = -2;
    // Input bits the decode table resolves at once.
    static constexpr uint32_t kTableBits = 8;

    // Every symbol weight 1; symbols + 1 rounded down to even gives the leaves.
    void Init(uint32_t symbols);
    void Release();
    // Counts one more occurrence of symbol, keeping the order of weights.
    void Update(uint32_t symbol);
    // Halves the leaf weights and builds the tree again; Update calls it
    // when the root weight reaches 0x8000.
    void Rebuild();

    // The code of symbol, first bit in bit 0, and its length in bits.
    uint64_t Code(uint32_t symbol, uint32_t* length) const;

    uint32_t Leaves() const { return leaves_; }
    uint32_t Root() const { return root_; }
    uint32_t Weight(uint32_t node) const { return weight_[node]; }
    int32_t Parent(uint32_t node) const { return up_[node]; }
    uint32_t Son(uint32_t node) const { return son_[node]; }
    const uint32_t* Sons() const { return son_.data(); }
    uint32_t LeafNode(uint32_t symbol) const { return static_cast<uint32_t>(up_[nodes_ + symbol]); }
    // The node that the next kTableBits input bits (first bit in bit 0) lead
    // to from the root, or the leaf met before them; the bits used in bits 12-15.
    uint32_t Lookup(uint32_t bits) const { return table_[bits]; }

private:
    // Points what hangs below node (a leaf's symbol or both children) at node.
    // Without a branch: a leaf's one reference is written twice.
    void Attach(uint32_t node) {
        uint32_t s = son_[node];
        bool leaf = (s & kLeaf) != 0;
        uint32_t first = leaf ? nodes_ + (s & 0x7FFF) : s;
        uint32_t second = leaf ? first : s + 1;
        up_[first] = static_cast<int32_t>(node);
        up_[second] = static_cast<int32_t>(node);
    }
    uint32_t FirstAtLeast(uint32_t from, uint32_t weight) const;
    // Depths and the decode table after the shape of the whole tree changed.
    void Reshape();
    // Depths of the nodes below node, from its own.
    void Relabel(uint32_t node);
    // The decode table's entries whose bits pass through node, a node above
    // the table's depth.
    void FillTable(uint32_t node);
    // The same for node reached by the prefix's depth bits.
    void FillBelow(uint32_t node, uint32_t prefix, uint32_t depth);

    uint32_t leaves_ = 0;
    uint32_t nodes_ = 0;
    uint32_t root_ = 0;
    std::vector<uint32_t> weight_;
    // The parent of each node (-1 at the root), then the leaf node of each symbol.
    std::vector<int32_t> up_;
    std::vector<uint32_t> son_;
    std::vector<uint8_t> depth_;
    std::array<uint16_t, 1u << kTableBits> table_{};
};

// One instance serves one stream operation at a time; every operation starts
// from scratch and frees its buffers at the end.
class LZSSCompress : public Compress {
public:
    // Compresses at level 0-9 (others count as 9). With a destination of
    // length + 1 bytes it always succeeds: data that does not shrink is stored.
    bool CompressStream(IOSlave& destination, IOSlave& source, uint32_t length, int32_t level) override;
    // Expands any form; false on damaged or truncated data and when the
    // destination refuses a write (a destination's limit bounds the output).
    bool ExpandStream(IOSlave& destination, IOSlave& source, uint32_t compressedLength) override;
    void ReleaseBuffers() override;

private:
    class BitInput;
    class ByteInput;

    // Compression.
    void StartEncoder(uint32_t length);
    void StartHuffman(uint32_t windowClass);
    bool EncodeInput();
    bool FindMatch(uint32_t candidate);
    bool SlideWindow();
    void InsertHash(uint32_t position);
    void SendLiterals(uint32_t from, uint32_t count);
    void SendMatch(uint32_t length, uint32_t distance);
    void SendSymbol(AdaptiveHuffmanTree& tree, uint32_t symbol);
    void PutBits(uint64_t bits, uint32_t count);
    void SetFlag() { block_.flags |= block_.bit; }
    void NextFlag() {
        block_.bit <<= 1;
        if (block_.bit == 0) FlushBlock();
    }
    void PutItem(uint8_t byte) { block_.bytes[4 + block_.count++] = byte; }
    void FlushBlock();
    bool StoreInput(IOSlave& destination, IOSlave& source, uint64_t destinationStart, uint64_t sourceStart,
                    uint32_t length);

    // Expansion.
    bool ExpandBlocks(ByteInput& input, WriteCursor& output, uint32_t windowClass);
    bool ExpandHuffman(ByteInput& input, WriteCursor& output, uint32_t windowClass);

    enum class Form { kBlocksClass0, kBlocks, kHuffman };

    // Settings of the running compression.
    uint32_t level_ = 5;
    Form form_ = Form::kBlocks;
    uint32_t windowBits_ = 0;
    uint32_t windowSize_ = 0;
    uint32_t bufferLength_ = 0;
    uint32_t runMinimum_ = 0;
    uint32_t lengthEscape_ = 0;
    uint32_t niceLength_ = 0;

    // Huffman form.
    AdaptiveHuffmanTree literalTree_;
    AdaptiveHuffmanTree distanceTree_;
    uint32_t lowDistanceBits_ = 0;
    uint64_t bitBuffer_ = 0;
    uint32_t bitCount_ = 0;

    // Match finder over the window; positions are offsets from its base.
    ReadCursor window_;
    const uint8_t* data_ = nullptr;
    std::vector<uint16_t> heads_;
    std::vector<uint16_t> links_;
    uint32_t position_ = 0;
    uint32_t remaining_ = 0;
    uint32_t groupStart_ = 0;
    uint32_t hash_ = 0;
    uint32_t hashShift_ = 4;
    uint32_t hashMask_ = 4095;
    uint32_t bestLength_ = 0;
    uint32_t bestPosition_ = 0;

    // Block form: the flag word, then up to 4,144 item bytes.
    struct Block {
        uint32_t flags = 0;
        uint32_t bit = 1;
        uint32_t count = 0;
        std::array<uint8_t, 4 + 4144> bytes{};
    } block_;

    WriteCursor* output_ = nullptr;
};

}  // namespace Qub
