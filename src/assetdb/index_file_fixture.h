// Test fixture: index files made by hand, byte for byte as docs/formats.md
// describes them, of every version the reader takes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "assetdb/index_scramble.h"
#include "base/kuid.h"

namespace index_fixture {

// Bytes laid out as docs/formats.md describes the index file.
struct Bytes {
    std::string s;
    void U8(uint8_t v) { s.push_back(char(v)); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void F32(float v) { Raw(&v, 4); }
    void Raw(const void* p, size_t n) { s.append(static_cast<const char*>(p), n); }
    void Kuid(const KUID& k) {
        U32(uint32_t(k.content));
        U32(uint32_t(k.version) << 25 | (uint32_t(k.user) & 0x1ffffff));
    }
    void Text(const std::string& t) {
        U32(uint32_t(t.size()));
        s += t;
    }
    void PText(const std::string& t) {
        if (t.empty()) return U32(0);
        U32(uint32_t(t.size() + 1));
        s += t;
        s.push_back('\0');
    }
    // One binary tag file record: u32 L, u8 N, name and NUL, type byte, payload.
    static std::string TagRecord(const std::string& name, uint8_t type, const std::string& payload) {
        Bytes r;
        r.U32(uint32_t(1 + name.size() + 1 + 1 + payload.size()));
        r.U8(uint8_t(name.size() + 1));
        r.s += name;
        r.s.push_back('\0');
        r.U8(type);
        r.s += payload;
        return r.s;
    }
    void TagFile(const std::string& tags) {
        s += "ZRC$";
        U32(1);
        U32(0);
        U32(uint32_t(tags.size()));
        s += tags;
    }
};

// The fields an old file carries, all set away from a new record's values.
constexpr KUID kRecordKuid{5, 10, 2};
constexpr KUID kMapKuid{5, 11, 0};
constexpr KUID kReplaced{5, 9, 0}, kReplacement{5, 9, 1};
constexpr KUID kDependency{6, 1, 0};
constexpr KUID kArchived{5, 12, 0};

// A fresh download-service state: format 1, last file "0", time 0, no URLs.
inline std::string FreshFetcheryState() {
    Bytes b;
    b.U32(1);
    b.Text("0");
    b.U64(0);
    b.U32(0);
    return b.s;
}

// A whole file of the version: one record, a resolution and an obsoletes
// pair, one dependency, one author, settings, an empty per-asset soup, one
// archive set, the download-service state (a fresh one unless given), the
// index flag set, then any trailing bytes. From version 30 it records the
// index build 38000, older than this program's.
inline std::string OldIndexFile(uint32_t v, uint32_t seed = 0x12345678, const std::string& state = FreshFetcheryState(),
                                const std::string& trailing = std::string()) {
    Bytes f;
    f.U32(0xCEEBA2DB);
    f.U32(v);
    f.U32(0xFEEDCEEB);
    if (v >= 34) f.U32(seed);
    const size_t body = f.s.size();

    f.U32(1);
    f.Kuid(kRecordKuid);
    f.Text("TR;TV;LOCO");
    f.Text("Class 08");
    f.Text("UK");
    f.Text("1950;60");
    f.Text("shunter");
    f.Text("");
    f.Text("hash-01/x");
    f.PText("local");
    f.Text("local/hash-02/y");
    f.Kuid(kMapKuid);
    for (int bit = 0; bit < 8; ++bit) f.U8(1);  // flagsA, all set
    f.U8(1);                                    // built-in
    f.U8(1), f.U8(0), f.U8(1);                  // flagsB bits 1, 2, 3
    if (v >= 28) f.U8(1);                       // bit 4
    f.U8(1), f.U8(1);                           // bits 5, 6
    if (v >= 23) f.U8(1), f.U8(1);              // bit 7, stamp valid
    f.U8(0), f.U8(1), f.U8(0);                  // flagsC bits 2, 3, 4
    if (v >= 29) f.U8(1), f.U8(1);              // flagsC bits 0, 1
    if (v >= 33) f.U8(7);                       // hasScripts (any non-zero byte)
    f.U32(uint32_t(-5));
    f.F32(2.905f);
    f.U8(4);
    f.U64(111);
    f.U64(222);
    f.Text("A small shunter");
    f.Text("Rangierlok");
    if (v >= 21) f.U32(1234);

    f.U32(0);  // resolution table
    f.Kuid(kReplacement);
    f.Kuid(kReplaced);
    f.Kuid(KUID::Null());
    if (v >= 26) {  // obsoletes table
        f.U32(0);
        f.Kuid(kReplacement);
        f.Kuid(kReplaced);
        f.Kuid(KUID::Null());
    }
    f.U16(1);  // dependency table: the record depends on kDependency
    f.U32(2);
    f.Kuid(kRecordKuid);
    f.U32(1);
    f.Kuid(kDependency);
    f.U32(0);
    f.Kuid(kDependency);
    f.U32(0);
    f.U32(1);
    f.Kuid(kRecordKuid);
    f.U32(0);  // author table
    f.U32(1);
    f.Text("Jane Doe");
    f.U32(3);
    f.U32(5);
    if (v >= 24) f.PText("");
    if (v >= 25) f.U8(1);
    if (v >= 30) f.U32(40000), f.U32(38000);
    if (v >= 31) f.U64(0);
    if (v >= 27) {
        Bytes text;
        text.s = "english";
        text.s.push_back('\0');
        f.TagFile(Bytes::TagRecord("internet", 0, Bytes::TagRecord("language", 3, text.s)));
    }
    f.TagFile("");  // per-asset soup: an empty tree
    f.U32(0);       // archive section
    f.U32(1);
    f.U32(1);
    f.U8(3);
    f.U32(9);
    f.Text("/archives/a.qa");
    f.Text("Archive A");
    f.U32(4242);
    f.U32(2);
    f.Kuid(kArchived);
    f.Kuid(KUID::Null());  // skipped
    f.U32(0x41494E65);
    if (v <= 31)
        f.U32(0);
    else
        f.U64(0);
    f.s += state;
    for (int i = 0; i < 24; ++i) f.U8(0);
    f.U8(1);  // index flag
    f.s += trailing;

    const uint32_t length = uint32_t(f.s.size());
    std::memcpy(f.s.data() + 8, &length, 4);
    if (v >= 34) ScrambleIndexBytes(seed, body, reinterpret_cast<unsigned char*>(f.s.data() + body), f.s.size() - body);
    return f.s;
}

}  // namespace index_fixture
