/*
 * Turns one asset record into its bytes in the index file and back. Reading takes the fields
 * strictly in stored order, gathers the texts other than substName in a per-thread block, and lets
 * the record adopt that block at the end. Flags are stored one byte each and folded into bit
 * masks, and the version decides which of them are present. Writing knows a single form, with
 * every optional field in it, so the reader, the writer and the flag count have to change
 * together.
 */
#include "assetdb/index_record_io.h"

#include <string>
#include <string_view>

#include "assetdb/asset_index.h"

namespace {

// The flag bytes of a record of the version, in stored order.
size_t FlagByteCount(uint32_t version) {
    // Must agree with the next() calls in ReadRecordFields, or every field after the flags is read
    // from the wrong place. Version 28 has 17 + 2 + 1 = 20 bytes; from version 33 on it is 23,
    // which fits the 32-byte buffers.
    size_t n = 8 + 1 + 3 + 2 + 3;
    if (version >= 23) n += 2;
    if (version >= 28) n += 1;
    if (version >= 29) n += 2;
    if (version >= 33) n += 1;
    return n;
}

uint8_t Bit(bool set, uint8_t bit) { return set ? bit : 0; }

// Every field of the record; its texts gathered into texts, not yet adopted.
bool ReadRecordFields(IndexStreamReader& in, uint32_t version, PymAssetRecord& r, PymRecordTextBlock& texts) {
    if (!in.Kuid(r.kuid) || !in.Text(texts, r.categoryClass) || !in.Text(texts, r.name) ||
        !in.Text(texts, r.categoryRegion) || !in.Text(texts, r.categoryEra) || !in.Text(texts, r.keywords) ||
        !in.Text(texts, r.editingFolder) || !in.Text(texts, r.substPath) || !in.PText(r.substName) ||
        !in.Text(texts, r.localFolder) || !in.Kuid(r.mapKuid))
        return false;

    unsigned char f[32];
    if (!in.Raw(f, FlagByteCount(version))) return false;
    const unsigned char* p = f;
    auto next = [&p]() { return *p++ != 0; };

    // The record has not adopted its texts yet, so the path has to be looked up in the block.
    const bool inSubst = !texts.Gathered(r.substPath).empty();
    uint8_t a = 0;
    // Byte i becomes bit i: nonzero bytes 0 and 2 alone give 0x05.
    for (int bit = 0; bit < 8; ++bit) a |= Bit(next(), uint8_t(1u << bit));
    if (!inSubst) a &= uint8_t(~kRecordBuiltinScan);
    r.flagsA = a;

    // next() stands first so that its byte is consumed even when inSubst is false; the other way
    // round, every later flag would shift by one.
    uint8_t b = Bit(next() && inSubst, kRecordBuiltin);
    b |= Bit(next(), kRecordMissingDeps);
    b |= Bit(next(), kRecordMissingDepsKnown);
    b |= Bit(next(), kRecordFaulty);
    // This byte lies between older ones, so the version test has to stay at this place in the
    // sequence.
    if (version >= 28) b |= Bit(next(), kRecordWarnings);
    b |= Bit(next(), kRecordFaultyDeps);
    b |= Bit(next(), kRecordFaultyDepsKnown);
    r.obsoleteStamp = 0;
    if (version >= 23) {
        b |= Bit(next(), kRecordObsolete);
        // The file holds a yes or no, not the stamp itself: yes becomes the current generation, no
        // leaves 0.
        if (next()) r.obsoleteStamp = ObsoleteGeneration();
    }
    r.flagsB = b;

    uint8_t c = Bit(next(), kRecordPermitCommit);
    c |= Bit(next(), kRecordPermitEdit);
    c |= Bit(next(), kRecordPermitListing);
    if (version >= 29) {
        c |= Bit(next(), kRecordHasDependencies);
        c |= Bit(next(), kRecordHasDependants);
    }
    r.flagsC = c;
    r.hasScripts = version >= 33 ? uint8_t(next() ? 1 : 0) : 0;

    if (!in.I32(r.sizeOnDisk) || !in.F32(r.build) || !in.U8(r.localRating) || !in.U64(r.installTime) ||
        !in.U64(r.modifyTime) || !in.Text(texts, r.description) || !in.Text(texts, r.localisedName))
        return false;
    r.folderStamp = 0;
    return version < 21 || in.I32(r.folderStamp);
}

}  // namespace

uint64_t MinimumIndexRecordSize(uint32_t version) {
    // KUID, nine empty texts, map KUID, the flags, size, build, rating, two
    // times, two empty texts and, from version 21, the folder stamp.
    return 8 + 9 * 4 + 8 + FlagByteCount(version) + 4 + 4 + 1 + 8 + 8 + 2 * 4 + (version >= 21 ? 4 : 0);
}

bool ReadIndexRecord(IndexStreamReader& in, uint32_t version, PymAssetRecord& r) {
    thread_local PymRecordTextBlock texts;
    const bool read = ReadRecordFields(in, version, r, texts);
    if (read) {
        thread_local std::string search;
        const std::string_view localised = texts.Gathered(r.localisedName);
        // The localised name, when there is one, takes the place of the plain name in the
        // keywords.
        PymAssetRecord::ComposeSearchKeywords(texts.Gathered(r.keywords),
                                              localised.empty() ? texts.Gathered(r.name) : localised,
                                              texts.Gathered(r.categoryClass), search);
        texts.Add(r.searchKeywords, search);
    }
    // A record cut short keeps the texts that were read.
    r.AdoptTexts(texts);
    return read;
}

void WriteIndexRecord(IndexStreamWriter& out, const PymAssetRecord& r) {
    out.Kuid(r.kuid);
    out.Text(r.categoryClass);
    out.Text(r.name);
    out.Text(r.categoryRegion);
    out.Text(r.categoryEra);
    out.Text(r.keywords);
    out.Text(r.editingFolder);
    out.Text(r.substPath);
    out.PText(r.substName);
    out.Text(r.localFolder);
    out.Kuid(r.mapKuid);

    unsigned char f[32];
    unsigned char* p = f;
    auto put = [&p](uint8_t flags, uint8_t bit) { *p++ = (flags & bit) ? 1 : 0; };
    for (int bit = 0; bit < 8; ++bit) put(r.flagsA, uint8_t(1u << bit));
    put(r.flagsB, kRecordBuiltin);
    put(r.flagsB, kRecordMissingDeps);
    put(r.flagsB, kRecordMissingDepsKnown);
    put(r.flagsB, kRecordFaulty);
    put(r.flagsB, kRecordWarnings);
    put(r.flagsB, kRecordFaultyDeps);
    put(r.flagsB, kRecordFaultyDepsKnown);
    put(r.flagsB, kRecordObsolete);
    *p++ = r.obsoleteStamp == ObsoleteGeneration() ? 1 : 0;
    put(r.flagsC, kRecordPermitCommit);
    put(r.flagsC, kRecordPermitEdit);
    put(r.flagsC, kRecordPermitListing);
    put(r.flagsC, kRecordHasDependencies);
    put(r.flagsC, kRecordHasDependants);
    *p++ = r.hasScripts ? 1 : 0;
    // 8 + 8 + 1 + 5 + 1 = 23 bytes, the same as FlagByteCount gives from version 33 on.
    out.Raw(f, size_t(p - f));

    out.I32(r.sizeOnDisk);
    out.F32(r.build);
    out.U8(r.localRating);
    out.U64(r.installTime);
    out.U64(r.modifyTime);
    out.Text(r.description);
    out.Text(r.localisedName);
    out.I32(r.folderStamp);
}
