// Writes the realistic seeds of the fuzz targets, so that fuzzing starts from
// files of real size and shape: files of the repository (the sample
// installation, the test fixtures, the validation data) and files that the
// program's own writers make (an index of a few thousand records, packages of
// the sample assets and of a large one, a nested configuration, ...).
//
// Usage: fuzz_seeds <source folder> <seed folder>; the seeds of each target go
// to <seed folder>/<target>/, which is emptied first.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "assetdb/asset_index.h"
#include "assetdb/author_table.h"
#include "assetdb/cdp_files.h"
#include "assetdb/cdp_package.h"
#include "assetdb/dependency_table.h"
#include "assetdb/index_file.h"
#include "assetdb/kuid_generation.h"
#include "assetdb/kuid_pair_table.h"
#include "base/file_utils.h"
#include "base/memory_stream.h"
#include "base/results_log.h"
#include "config/binary_tag_file.h"
#include "config/config_text.h"
#include "config/soup_file.h"
#include "assetdb/lzss.h"
#include "engine/compression.h"
#include "fuzz_support.h"
#include "mesh/mesh_test_support.h"
#include "net/download_cache.h"
#include "net/fetchery.h"
#include "net/url_record.h"
#include "scriptc/script_file.h"

namespace fs = std::filesystem;

namespace {

// Shared by the index, the keyword dump and the KUID pair table. The seed names records3000.wkx,
// dump3000 and pairs3000 spell the number out, so they have to change with it.
constexpr int kIndexRecords = 3000;
// The length of both the fetchery's queue and the download cache's index, whose seed names also
// carry the number 2000.
constexpr int kQueuedUrls = 2000;
// WriteLargeAsset deals these out over four kinds of file in turn, 30 of each.
constexpr int kLargeAssetFiles = 120;

// Writes seeds to one subfolder per target. A target's folder is emptied just before its first
// seed of the run, so seeds of an earlier run vanish there, while the folder of a target that gets
// no seed is left as it was.
class Seeds {
public:
    explicit Seeds(fs::path folder) : folder_(std::move(folder)) {}
    void Add(const std::string& target, const std::string& name, std::string_view bytes) {
        fs::path dir = folder_ / target;
        // insert reports true only the first time a target is seen. Emptying the folder on a later
        // call would delete the seeds this run has already written.
        if (made_.insert(target).second) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        fuzzsupport::WriteFile(dir / name, bytes);
        // Counts writes, not files: a second seed of the same target and name replaces the first
        // and is counted again.
        ++count_;
    }
    void AddTo(std::initializer_list<const char*> targets, const std::string& name, std::string_view bytes) {
        for (const char* target : targets) Add(target, name, bytes);
    }
    int Count() const { return count_; }

private:
    fs::path folder_;
    std::set<std::string> made_;
    int count_ = 0;
};

// Ends the whole run at the first problem. std::exit still runs the atexit handlers, so the
// temporary work folder is removed once it exists; seeds written up to then stay.
[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", why.c_str());
    std::exit(1);
}

// Flattens a relative path into one file name, so that files of the same name in different folders
// stay apart: "examples/Oak Tree/config.txt" becomes "examples_Oak_Tree_config.txt". Paths that
// differ only in a blank, slash or underscore at the same place would share a name.
std::string SeedName(const fs::path& relative) {
    std::string name = relative.generic_string();
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

std::string Text(const SoupHandle& soup) { return SoupToText(soup); }

std::string Binary(const SoupHandle& soup) {
    std::string out;
    StringSink sink(out);
    std::string error;
    if (!WriteSoupBinary(soup, sink, &error)) Fail("binary form: " + error);
    return out;
}

// For texts that must parse, since a failure ends the run. Where a text may be something other
// than a configuration, ParseSoupText is called directly instead.
SoupHandle ParseText(const std::string& text) {
    SoupHandle soup;
    if (!ParseSoupText(soup, text, false, nullptr)) Fail("a configuration text does not parse");
    return soup;
}

// Runs a writer that expects a stream against memory. The bytes are copied into the returned
// string because the buffer they lie in ends with this call.
std::string StreamBytes(const std::function<void(TStream&)>& write) {
    Qub::DynamicBuffer buffer;
    TBuffer stream(buffer);
    write(stream);
    return std::string(buffer.View());
}

// A seed that its reader refuses would test nothing but the refusal.
void Reading(const std::string& bytes, const std::function<bool(TStream&)>& read) {
    Qub::DynamicBuffer buffer;
    buffer.Write(bytes.data(), bytes.size());
    // Back to the start, so that the reader begins at the first byte and not behind what was just
    // written.
    buffer.SetPosition(0);
    TBuffer stream(buffer);
    if (!read(stream)) Fail("a generated seed does not read back");
}

// ---- Files of the repository ----

struct RepositoryFiles {
    std::vector<fs::path> configs;     // asset configurations ("config.txt")
    std::vector<fs::path> texts;       // every text file
    std::vector<fs::path> batchFiles;  // the demo's command files
    std::vector<fs::path> images;      // ".tga", ".bmp"
    std::vector<fs::path> textures;    // ".texture.txt"
    std::vector<fs::path> scripts;     // ".gs"
    std::vector<fs::path> packages;    // ".cdp"
};

// Sorts the files of three folders into lists by name and extension. The tests are independent, so
// one file can be in several lists: a config.txt is also a text, and so is a ".texture.txt".
RepositoryFiles FindRepositoryFiles(const fs::path& source) {
    RepositoryFiles found;
    for (const char* top : {"examples", "tests/cli/fixtures", "data/VeskData"}) {
        // A folder that is absent is passed over; main decides whether enough was found.
        if (!fs::is_directory(source / top)) continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source / top)) {
            if (!entry.is_regular_file()) continue;
            const fs::path& path = entry.path();
            // Name and extension are compared in lower case, so "Config.TXT" counts as a
            // configuration too. The path itself keeps its spelling.
            std::string name = LowerCaseString(path.filename().string());
            std::string ext = LowerCaseString(path.extension().string());
            if (name == "config.txt") found.configs.push_back(path);
            // The ending is 12 characters long, so the size test leaves out a file that is called
            // just ".texture.txt".
            if (name.size() > 12 && name.ends_with(".texture.txt")) found.textures.push_back(path);
            if (ext == ".txt") found.texts.push_back(path);
            // Only texts directly in examples are command files; those in its subfolders belong to
            // the assets.
            if (ext == ".txt" && path.parent_path() == source / "examples") found.batchFiles.push_back(path);
            if (ext == ".tga" || ext == ".bmp") found.images.push_back(path);
            if (ext == ".gs") found.scripts.push_back(path);
            if (ext == ".cdp") found.packages.push_back(path);
        }
    }
    // The order in which a directory is walked is unspecified. Sorting makes runs over the same
    // files treat them in the same order, which also fixes the order of the items in the package
    // of all samples.
    for (auto* list : {&found.configs, &found.texts, &found.batchFiles, &found.images, &found.textures, &found.scripts,
                       &found.packages})
        std::sort(list->begin(), list->end());
    return found;
}

// ---- Generated files ----

// A configuration nested as real ones are: mesh tables with effects, attached
// tracks with their vertices, string tables and long KUID tables.
std::string NestedConfiguration() {
    std::string t =
        "kuid <kuid:100:900>\nusername \"Nested Junction\"\nkind \"scenery\"\nkestro-build 3.5\n"
        "category-class \"BSB\"\ncategory-region \"GB;DE\"\ncategory-era \"1950s;1960s\"\n"
        "description \"A junction with a signal box, lamps, a footbridge and its tracks.\"\n";
    t += "mesh-table\n{\n";
    for (int m = 0; m < 24; ++m) {
        // The mesh assets cycle through four KUIDs, 901 to 904, so the 24 meshes name each of them
        // six times.
        t += "  mesh-" + std::to_string(m) + "\n  {\n    mesh \"meshes/part" + std::to_string(m) +
             ".im\"\n    auto-create 1\n    mesh-asset <kuid:100:" + std::to_string(901 + m % 4) +
             ">\n    effects\n    {\n";
        for (int e = 0; e < 3; ++e)
            t += "      effect" + std::to_string(e) + "\n      {\n        kind \"attachment\"\n        att \"a.light" +
                 std::to_string(e) + "\"\n        default-mesh <kuid:100:2>\n        orientation 0,0," +
                 std::to_string(e * 90) + "\n        surveyor-only 0\n      }\n";
        t += "    }\n  }\n";
    }
    t += "}\nattached-track\n{\n";
    for (int k = 0; k < 12; ++k) {
        t += "  track" + std::to_string(k) +
             "\n  {\n    track <kuid:-25:1>\n    useadjoiningtracktype 1\n"
             "    vertices\n    {\n";
        // Vertex names run on across the tracks, six to a track: vertex 3 of track 2 is
        // "a.track15". The tag names start again at 0 in each track.
        for (int v = 0; v < 6; ++v)
            t += "      " + std::to_string(v) + " \"a.track" + std::to_string(k * 6 + v) + "\"\n";
        t += "    }\n  }\n";
    }
    t += "}\nstring-table\n{\n";
    for (int s = 0; s < 40; ++s)
        t += "  text" + std::to_string(s) + " \"Line " + std::to_string(s) + " of the board\"\n";
    t += "}\nkuid-table\n{\n";
    for (int k = 0; k < 200; ++k) t += "  " + std::to_string(k) + " <kuid2:100:" + std::to_string(1000 + k) + ":1>\n";
    t += "}\nthumbnails\n{\n  0\n  {\n    image \"thumb.jpg\"\n    width 240\n    height 180\n  }\n}\n";
    return t;
}

// An asset folder of many files beside the sample ones: the nested
// configuration, meshes, texture descriptions and images in subfolders.
fs::path WriteLargeAsset(const fs::path& folder) {
    // Starts from an empty folder, since whatever lies in it is read into the package.
    fs::remove_all(folder);
    fuzzsupport::WriteFile(folder / "config.txt", NestedConfiguration());
    std::string mesh;
    // A fixed byte pattern in place of random data, so that each run writes the same seeds. The i
    // / 7 term shifts the pattern as it goes, which keeps it from simply repeating every 256
    // bytes; byte 10 is (370 + 1) & 0xFF = 115.
    for (int i = 0; i < 3000; ++i) mesh += static_cast<char>((i * 37 + i / 7) & 0xFF);
    for (int i = 0; i < kLargeAssetFiles; ++i) {
        std::string n = std::to_string(i);
        switch (i % 4) {
            case 0:
                // Starting the pattern at a different offset gives neighbouring files different
                // contents and lengths: part4 leaves out the first 4 bytes, and part104 does so
                // again because of the % 100.
                fuzzsupport::WriteFile(folder / "meshes" / ("part" + n + ".im"), "IDXM" + mesh.substr(i % 100));
                break;
            case 1:
                fuzzsupport::WriteFile(folder / "textures" / ("t" + n + ".texture.txt"),
                                       "Primary = t" + n + ".tga\nTile = st\nMipFilter = linear\n");
                break;
            case 2:
                // Pattern bytes under an image's name, not a picture that decodes; the lengths run
                // from 1002 to 1118 bytes. Packing needs only the bytes.
                fuzzsupport::WriteFile(folder / "textures" / ("t" + n + ".tga"), mesh.substr(0, 1000 + i));
                break;
            default:
                fuzzsupport::WriteFile(folder / "docs" / ("note" + n + ".txt"), "Note " + n + " on the junction.\n");
        }
    }
    return folder;
}

// Builds one package item from an asset folder. The same compression name is stored in the item
// and handed to the reading of the files, so the two must stay in step: a reader of the package
// learns from the item how its files are packed.
SoupHandle PackageItem(const fs::path& folder, bool compressed) {
    SoupHandle config;
    LoadSoupFile((folder / "config.txt").string(), Qub::PString(), config);
    Qub::PString compression(compressed ? "LZSS" : "");
    SoupHandle item;
    item.SetString("compression", compression.View());
    SoupHandle files;
    ResultsLog log;
    ReadFolderIntoPackage(files, Qub::PString(), folder.string(), compression, log, 0);
    // The configuration travels as the item's own config, set below, so the configuration files
    // are taken out of the file list first and are not packed a second time.
    DropPackageConfigFiles(files);
    SetPackageItemConfig(item, config);
    SetPackageItemFiles(item, files);
    return item;
}

// A package of the folders that make items; empty when none does.
std::string Package(const std::vector<fs::path>& folders, bool compressed) {
    SoupHandle package;
    CdpArchiveBuilder builder(package);
    int items = 0;
    for (const fs::path& folder : folders) {
        SoupHandle item = PackageItem(folder, compressed);
        // A folder the builder refuses is reported and left out, and the others still go in. Only
        // accepted items are counted, because the check at the end compares that count with what
        // is read back.
        Qub::PString error = builder.Add(item);
        if (error.IsEmpty())
            ++items;
        else
            std::fprintf(stderr, "fuzz_seeds: %s left out: %s\n", folder.string().c_str(), error.c_str());
    }
    builder.Finish();
    // The caller must test for the empty string: a single folder that is refused merely yields no
    // seed, whereas AddGeneratedFiles treats an empty package of all the assets as an error.
    if (items == 0) return std::string();
    std::string bytes = Binary(package);
    // The finished bytes go through the binary reader and the archive check, and the number of
    // assets must equal the items accepted, so a package seed is one that its readers take.
    RefMP<WobBinaryFile> file = MakeRefMP<WobBinaryFile>();
    if (!file->ReadFromMemory(bytes.data(), bytes.size())) Fail("a package does not read back");
    SoupHandle back = SoupHandle::FromChunk(file->GetRoot().Get());
    if (!CheckCdpArchive(back).IsEmpty() || CountCdpArchiveAssets(back) != uint32_t(items))
        Fail("a package is refused");
    return bytes;
}

// IndexFile picks from these with % 8 and % 5, so the divisors must follow the lengths of the two
// arrays. Together the pairs of name and category repeat every 40 records.
const char* const kNames[] = {"SD40-2 Union Pacific", "Class 66 EWS", "Signal box",  "Station platform long",
                              "Oak tree autumn",      "GP9 Chessie",  "Boxcar 40ft", "Water tower"};
const char* const kCategories[] = {"TR;TV;LOCO", "TR;TV;ROLL", "BD;STA;ACTV", "FL;SCEN", "TO;SIG"};

// The index file of a few thousand records, as the program writes it.
std::string IndexFile() {
    // This is the program's global index, not a local one, because the reader used for the check
    // loads into it. It is cleared before and after, so its former records are lost and later
    // callers find none of these.
    PymAssetIndex& index = gPymAssetIndex;
    index.Clear();
    for (int i = 0; i < kIndexRecords; ++i) {
        auto r = std::make_unique<PymAssetRecord>();
        // The middle number alone makes each KUID unique; the users repeat every 500 records and
        // the versions every 3. Record 1234 becomes {100234, 1234, 1}.
        r->kuid = {100000 + i % 500, i, i % 3};
        r->name = Qub::String(std::string(kNames[i % 8]) + " #" + std::to_string(i));
        r->categoryClass = kCategories[i % 5];
        r->categoryRegion = i % 2 ? "US" : "UK;GB";
        r->categoryEra = "1970s;1980s";
        r->keywords = "diesel;freight";
        // Three kinds of record in turn: one with a substitution name and path, one with a local
        // folder, and one with neither, so the index holds records with these fields filled and
        // empty.
        if (i % 3 == 0) {
            r->substName = "local";
            r->substPath = Qub::String("hash-" + std::to_string(i % 256) + "/asset " + std::to_string(i));
        } else if (i % 3 == 1) {
            r->localFolder = Qub::String("local/hash-" + std::to_string(i % 256) + "/asset " + std::to_string(i));
        }
        r->description = "A model with working lights and several liveries.";
        r->installTime = 130000000000000000ull + uint64_t(i);
        r->sizeOnDisk = 100000 + i;
        r->folderStamp = i * 7 + 1;
        r->BuildSearchKeywords();
        index.AppendRecord(std::move(r));
    }
    // A second pass, because dependencies also point at records further on, which exist only once
    // the first loop is done.
    for (int i = 0; i < kIndexRecords; ++i) {
        KUIDList dependencies;
        // Three dependencies spread over the index, wrapped at its end: record 0 gets positions
        // 131, 262 and 393, and record 1000 gets 1131, 1262 and 1393. With these factors no record
        // depends on itself.
        for (int d = 1; d <= 3; ++d) dependencies.Add(index.RecordAt(size_t((i * 7 + d * 131) % kIndexRecords))->kuid);
        gPymDependencyTable.SetDependencies(index.RecordAt(size_t(i))->kuid, dependencies);
    }
    // Every 50th record adds a pair of versions 0 and 2 of the same asset, 60 pairs in all, so the
    // obsolete table in the file is not empty.
    for (int i = 0; i < kIndexRecords; i += 50) index.obsoletes.Add({100000 + i % 500, i, 0}, {100000 + i % 500, i, 2});
    index.Sort();
    std::string bytes = StreamBytes([&](TStream& stream) {
        if (!WriteAssetIndexFile(index, stream)) Fail("the index does not write");
    });
    // The reader fills the same global index the bytes were written from, which still holds the
    // records. The count therefore matches only if reading replaces them; adding to them would
    // give 6000.
    Reading(bytes, [](TStream& stream) {
        return ReadAssetIndexFile(stream) && gPymAssetIndex.RecordCount() == kIndexRecords;
    });
    index.Clear();
    return bytes;
}

// The keys follow the same formula as the KUIDs in IndexFile, so the dump names the same assets as
// the index seed. A change to one formula has to be made in the other to keep that.
std::string KeywordDump() {
    SoupHandle dump;
    for (int i = 0; i < kIndexRecords; ++i)
        dump.SetString(KUIDToTag(KUID(100000 + i % 500, i, i % 3)), "diesel;freight;" + std::to_string(i));
    return Text(dump);
}

// Writes the state field by field instead of through the fetchery's own writer, so the order and
// widths here have to follow what PymFetchery::Read takes. Reading it back and counting the queue
// catches a mismatch.
std::string FetcheryState() {
    std::string bytes = StreamBytes([](TStream& stream) {
        stream.WriteUInt32(1);
        stream.WriteString("1718236800");
        stream.WriteUInt64(133500000000000000ull);
        // The count comes before the strings and must equal the number the loop writes, as the
        // reader has nothing else here to tell it how many follow.
        stream.WriteUInt32(kQueuedUrls);
        for (int i = 0; i < kQueuedUrls; ++i)
            stream.WritePString(Qub::PString("https://content.kestro.example/lists/" + std::to_string(i % 40) +
                                             "/assets-" + std::to_string(i) + ".gz"));
    });
    Reading(bytes, [](TStream& stream) {
        return PymFetchery::Read(stream) && PymFetchery::QueuedUrls().Count() == size_t(kQueuedUrls);
    });
    return bytes;
}

std::string DownloadCacheIndex() {
    SoupHandle index;
    for (int i = 0; i < kQueuedUrls; ++i) {
        UrlRecord url;
        ParseUrl("http://content.kestro.example/thumbs/" + std::to_string(i) + ".jpg", url);
        SoupHandle entry;
        entry.SetString("cachefilename", "dl" + std::to_string(100000 + i) + ".jpg");
        entry.SetInt("datedownloaded", 1718236800 + i);
        entry.SetInt("datelastreferenced", 1718240000 + i);
        // Every fifth entry has state 0 and no file size, the others state 3 and a size, which
        // gives 400 entries of the short form and 1600 of the full one.
        entry.SetInt("cachestate", i % 5 == 0 ? 0 : 3);
        if (i % 5 != 0) entry.SetInt("cachefilesize", 4000 + i);
        // The key is made by the cache's own function from the parsed address, so the entries are
        // filed in the form the cache itself uses.
        index.SetContainer(Qub::PString(DownloadCache::Key(url)), entry);
    }
    return Text(index);
}

// HTTP responses; the first byte picks the size of the reads.
std::vector<std::pair<std::string, std::string>> HttpResponses() {
    std::string body;
    for (int i = 0; i < 5000; ++i)
        body += "<kuid:" + std::to_string(1000 + i) + ":1> AA 1000 Asset " + std::to_string(i) + "\n";
    std::string chunked;
    // Cuts the body into chunks of 997 bytes, the last one shorter. Each is preceded by its length
    // in hexadecimal, as chunked transfer coding demands: a full chunk begins with "3e5".
    for (size_t at = 0; at < body.size(); at += 997) {
        std::string piece = body.substr(at, 997);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        chunked += std::string(size) + "\r\n" + piece + "\r\n";
    }
    // A chunk of length zero and an empty line end the body; without them a reader would wait for
    // more.
    chunked += "0\r\n\r\n";
    std::string headers;
    for (int i = 0; i < 40; ++i) headers += "X-Header-" + std::to_string(i) + ": value " + std::to_string(i) + "\r\n";
    // The first two carry the same body, once with its length announced and once in chunks, so
    // they differ in framing alone. The third has no body but over 40 header lines, among them a
    // repeated one and a redirect.
    return {
        {"length",
         "\x0f"
         "HTTP/1.1 200 OK\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body},
        {"chunked",
         "\x05"
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunked},
        {"headers",
         "\x03"
         "HTTP/1.1 302 Found\r\nLocation: https://content.kestro.example/next\r\n"
         "Set-Cookie: session=abc; path=/\r\nSet-Cookie: region=gb\r\n" +
             headers + "Content-Length: 0\r\n\r\n"},
    };
}

std::string PairTable() {
    KuidPairTable table;
    // Each pair joins version 0 of an asset with one of the versions 1 to 5 of the same asset, so
    // the first KUIDs are all different.
    for (int i = 0; i < kIndexRecords; ++i) table.Add(KUID(100, i, 0), KUID(100, i, 1 + i % 5));
    std::string bytes = StreamBytes([&](TStream& stream) { table.Write(stream); });
    Reading(bytes, [](TStream& stream) { return KuidPairTable().Read(stream); });
    return bytes;
}

std::string Authors() {
    AuthorTable table;
    for (int i = 0; i < 1000; ++i) table.Add(Qub::PString("author" + std::to_string(i)), -1 - i % 3, 100000 + i);
    return StreamBytes([&](TStream& stream) { table.Write(stream); });
}

// A script library of many classes in the forms real ones use.
std::string ScriptLibrary() {
    std::string s =
        "include \"gs.gs\"\n// A library of signals and lamps.\nclass Object2 { public float f(float x) { return x; } "
        "};\n";
    // Each class has its own name, string and factor, so the 150 are not copies of one another.
    // Their bodies bring in array parameters, loops, continue, a switch with shared cases and a
    // unary minus.
    for (int i = 0; i < 150; ++i) {
        std::string n = std::to_string(i);
        s += "class Lamp" + n + " isclass Object2 {\n  bool lit = true;\n  int aspect;\n  string name = \"lamp" + n +
             "\";\n  public void Switch(bool on) { lit = on; }\n  public int Count(int[] a) {\n    int i, total = 0;\n"
             "    for (i = 0; i < a.size(); i++) { if (a[i] == 0) continue; total = total + a[i]; }\n"
             "    switch (total) { case 1: case 2: break; default: total = -total; }\n    return total * " +
             n + ";\n  }\n};\n";
    }
    return s;
}

// ScriptFile works on paths, so the text takes a detour through the work folder: written as .gs,
// loaded, saved as .gse and read back as bytes. A later call overwrites both files.
std::string ScrambledScript(const std::string& text, const fs::path& work) {
    fuzzsupport::WriteFile(work / "library.gs", text);
    ScriptFile file;
    if (!file.Load("", (work / "library.gs").string()) || !file.Save("", (work / "library.gse").string()))
        Fail("the script does not scramble");
    return fuzzsupport::ReadFile(work / "library.gse");
}

// Gives the lowest bytes of the value, low byte first, as BMP and TGA store numbers: Little(40, 4)
// is 28 00 00 00. At most 4 bytes may be asked for, since shifting a 32-bit value by 32 or more is
// undefined.
std::string Little(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// A colour worked out from the position, with blue in the lowest byte and alpha in the highest, so
// that Little writes blue, green, red, alpha. Pixel(10, 3) is 0xFF140609.
uint32_t Pixel(int x, int y) {
    return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 2) << 8 | uint32_t((x ^ y) & 0xFF);
}

std::string Bmp24(int width, int height) {
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and get one of padding,
    // while 256 pixels take 768 and get none.
    int row = (width * 3 + 3) / 4 * 4;
    std::string pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels += Little(Pixel(x, y), 3);
        pixels.append(size_t(row - width * 3), '\0');
    }
    // The 40-byte information header: its own size, width, height, one plane, 24 bits a pixel, no
    // compression, the size of the pixels, 2835 pixels per metre both ways and no palette. The
    // positive height means that the first row written is the bottom one.
    std::string info = Little(40, 4) + Little(width, 4) + Little(height, 4) + Little(1, 2) + Little(24, 2) +
                       Little(0, 4) + Little(uint32_t(pixels.size()), 4) + Little(2835, 4) + Little(2835, 4) +
                       Little(0, 4) + Little(0, 4);
    // The file header is 14 bytes, so the pixels begin at 14 + 40 = 54. That offset and the total
    // size have to change if the information header grows.
    return "BM" + Little(uint32_t(14 + info.size() + pixels.size()), 4) + Little(0, 4) + Little(54, 4) + info + pixels;
}

// A 32-bit TGA, run-length coded (runs of equal pixels and raw packets) or plain.
std::string Tga32(int width, int height, bool rle) {
    // The 18-byte header: type 10 is run-length coded true colour and type 2 plain, followed by 32
    // bits a pixel with 8 of them alpha. The sum starts with a std::string so that the single
    // characters are appended and not added up as integers.
    std::string header = std::string(1, '\0') + '\0' + char(rle ? 10 : 2) + std::string(9, '\0') + Little(width, 2) +
                         Little(height, 2) + char(32) + char(8);
    std::string data;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            // In every 16 pixels the first 8 become one run and the other 8 single raw packets, so
            // a row of 256 has 16 runs and 128 raw packets. The second test keeps a run from
            // crossing the end of its row.
            if (rle && x % 16 == 0 && x + 8 <= width) {
                // The low seven bits hold the length less one, and the top bit marks a run. All 8
                // pixels take the colour of the first, so the coded picture is coarser than the
                // plain one of the same size.
                data += char(0x80 | 7) + Little(Pixel(x, y), 4);  // a run of 8
                x += 8;
            } else if (rle) {
                data += char(0) + Little(Pixel(x, y), 4);  // a raw packet of 1
                ++x;
            } else {
                data += Little(Pixel(x++, y), 4);
            }
        }
    }
    return header + data;
}

std::string KuidSettingsFile(const fs::path& work, const KUID& base, const std::string& more) {
    // The calls share one work folder, so the settings of the call before are removed; otherwise
    // Load would pick them up and its tags would end up in this seed.
    fs::remove_all(work / "settings");
    if (!more.empty()) fuzzsupport::WriteFile(work / "settings" / "kuid.txt", more);
    // WriteFile makes the folder only when there is text to put in it. With an empty text the
    // folder still has to exist for the file that is read at the end.
    fs::create_directories(work / "settings");
    PymKuidSettings settings;
    // Loading before saving lets the tags given in the extra text reach the settings object, so
    // the seed shows how the program writes a file that already held something.
    settings.Load(work.string());
    if (!settings.Save(base)) Fail("the KUID settings do not save");
    return fuzzsupport::ReadFile(work / "settings" / "kuid.txt");
}

// The interface text of every message key the program's sources use.
std::string InterfaceText(const fs::path& source) {
    // A set drops keys used in several places and keeps them in order, so the seed does not depend
    // on the order in which the sources are walked.
    std::set<std::string> keys;
    // A dollar sign, lower-case letters, an underscore, then lower-case letters, digits or
    // underscores: "$error_file2" is a key, "$error" is not.
    const std::regex key(R"(\$[a-z]+_[a-z0-9_]+)");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source / "src")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
        // The text needs a name of its own because the regex iterators point into it while the
        // matches are gone through.
        std::string text = fuzzsupport::ReadFile(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it)
            keys.insert(it->str());
    }
    SoupHandle table;
    // Alternates two messages with different placeholders: the first key in order gets the one
    // with a single %s, the second the one with a %s and two %d.
    int i = 0;
    for (const std::string& k : keys)
        table.SetString(Qub::PString(k), i++ % 2 ? "Asset %s: done (%d of %d)." : "Unable to read '%s'.");
    return Text(table);
}

// Indexed mesh text descriptions as the mesh tests write them: two squares
// moved by two bones, and a grid of a real mesh's size.
std::map<std::string, std::string> MeshTextDescriptions() {
    return {{"skinned.imtxt", mesh_test::WriteIndexedMeshText(mesh_test::SkinnedSquares())},
            {"grid2000.imtxt", mesh_test::WriteIndexedMeshText(mesh_test::Grid(2000, 4))}};
}

std::string BatchOfEveryCommand() {
    std::string b;
    for (int i = 0; i < 200; ++i) {
        std::string n = std::to_string(i);
        b += "\"installcdp\" \"/home/user/My Downloads/pack " + n + ".cdp\"\n";
        b += "\"status\" \"<kuid:100:" + n + ">\"\n\"validate\" \"<kuid2:100:" + n + ":1>\"\n";
        b += "\"createcdp\" \"/tmp/out " + n + ".cdp\" \"<kuid:100:" + n + ">\" \"<kuid:100:" + std::to_string(i + 1) +
             ">\"\n";
        // A line that departs from the tidy ones: unquoted words, doubled blanks, a character
        // straight after a closing quote and a line end with a carriage return.
        b += "echo  two  blanks \"and quotes\"x\r\n";
        b += "\"searchbycategory\" \"-a\" \"CMP;MESH|BD;-ACTV|VE|SCEN\"\n\"compile\" \"-s\" \"-b/tmp/log.txt\" \"lib" +
             n + ".gs\"\n";
    }
    b += "\"echo\" \"" + std::string(504, 'x') + "\"\n";  // 511 characters
    return b;
}

// Hands each file found to the targets that read its kind. Configurations go out in text and in
// binary form, and the KUID tags inside them become small seeds of their own.
void AddRepositoryFiles(Seeds& seeds, const fs::path& source, const RepositoryFiles& files) {
    // Takes both spellings, with an optional third number and negative user or content numbers:
    // "<kuid:-25:1>" and "<kuid2:100:1000:1>" both match.
    std::regex kuidTag(R"(<kuid2?:-?\d+:-?\d+(:\d+)?>)");
    for (const fs::path& path : files.configs) {
        std::string name = SeedName(fs::relative(path, source));
        std::string text = fuzzsupport::ReadFile(path);
        // A sample configuration that does not parse ends the run here, unlike the plain texts
        // further down, which are merely not used as configurations.
        std::string binary = Binary(ParseText(text));
        seeds.AddTo({"config_text_fuzz", "container_fuzz", "folder_scan_fuzz"}, name, text);
        seeds.AddTo({"binary_tag_file_fuzz", "folder_scan_fuzz"}, name + ".chump", binary);
        // The position of the tag in the text is part of the seed's name, so several tags of one
        // file, even equal ones, do not overwrite each other.
        for (auto it = std::sregex_iterator(text.begin(), text.end(), kuidTag); it != std::sregex_iterator(); ++it)
            seeds.Add("kuid_fuzz", SeedName(fs::relative(path, source)) + "_" + std::to_string(it->position()),
                      it->str());
    }
    for (const fs::path& path : files.texts) {
        std::string name = SeedName(fs::relative(path, source));
        std::string text = fuzzsupport::ReadFile(path);
        // Any text will do as plain input for the compression target, so this comes before the
        // question whether it is a configuration.
        seeds.Add("lzss_fuzz", name, text);
        // A text joins the configuration seeds only if it parses to at least one tag. A config.txt
        // passes here a second time and rewrites its earlier seed with the same bytes.
        SoupHandle soup;
        if (ParseSoupText(soup, text, false, nullptr) && soup.GetTagCount() > 0)
            seeds.Add("config_text_fuzz", name, text);
    }
    for (const fs::path& path : files.batchFiles)
        seeds.Add("batch_fuzz", SeedName(fs::relative(path, source)), fuzzsupport::ReadFile(path));
    for (const fs::path& path : files.images)
        seeds.Add("image_reader_fuzz", SeedName(fs::relative(path, source)), fuzzsupport::ReadFile(path));
    for (const fs::path& path : files.textures)
        seeds.Add("texture_description_fuzz", SeedName(fs::relative(path, source)), fuzzsupport::ReadFile(path));
    for (const fs::path& path : files.scripts)
        seeds.Add("script_source_fuzz", SeedName(fs::relative(path, source)), fuzzsupport::ReadFile(path));
    for (const fs::path& path : files.packages)
        seeds.AddTo({"cdp_package_fuzz", "package_extract_fuzz", "binary_tag_file_fuzz"},
                    SeedName(fs::relative(path, source)), fuzzsupport::ReadFile(path));
}

// Makes the seeds that no repository file supplies. The work folder takes the files that have to
// pass through the disk: the large asset, the scrambled script and the KUID settings.
void AddGeneratedFiles(Seeds& seeds, const fs::path& source, const RepositoryFiles& files, const fs::path& work) {
    const std::string nested = NestedConfiguration();
    const std::string nestedBinary = Binary(ParseText(nested));
    seeds.AddTo({"config_text_fuzz", "container_fuzz", "folder_scan_fuzz"}, "nested.txt", nested);
    seeds.AddTo({"binary_tag_file_fuzz", "folder_scan_fuzz"}, "nested.chump", nestedBinary);

    // Packages: each sample asset alone, all of them, and the large asset.
    std::vector<fs::path> folders;
    // Only a configuration with a kuid tag at its top level stands for an asset, and the folder
    // around it is what gets packed.
    for (const fs::path& config : files.configs)
        if (ParseText(fuzzsupport::ReadFile(config)).HasTag(Qub::PString("kuid")))
            folders.push_back(config.parent_path());
    fs::path large = WriteLargeAsset(work / "large asset");
    // Each package is made twice, with files stored plainly and with LZSS; the seed names differ
    // in their ending, so both forms are kept.
    for (bool compressed : {false, true}) {
        std::string form = compressed ? "_lzss.cdp" : ".cdp";
        for (const fs::path& folder : folders)
            if (std::string one = Package({folder}, compressed); !one.empty())
                seeds.AddTo({"cdp_package_fuzz", "package_extract_fuzz"}, SeedName(fs::relative(folder, source)) + form,
                            one);
        std::vector<fs::path> all = folders;
        // The large asset goes only into the package of all assets, which gives that seed many
        // files beside the small samples.
        all.push_back(large);
        std::string package = Package(all, compressed);
        if (package.empty()) Fail("no package of the sample assets");
        seeds.AddTo({"cdp_package_fuzz", "package_extract_fuzz", "binary_tag_file_fuzz"}, "all" + form, package);
        // The stream target gets the package with one byte put in front, so the package proper
        // starts at the second byte; the index seed below is made the same way.
        seeds.Add("stream_fuzz", "package" + form, "\x5a" + package);
    }

    const std::string index = IndexFile();
    seeds.Add("index_file_fuzz", "records3000.wkx", index);
    seeds.Add("stream_fuzz", "index", "\x2d" + index);
    Qub::LZSSCompress coder;
    for (const auto& [name, bytes] :
         std::map<std::string, std::string>{{"keywords", KeywordDump()}, {"nested", nested}}) {
        // One byte more room than the input has. The coder returns how much it wrote, and only
        // that much of the buffer becomes the seed.
        std::string packed(bytes.size() + 1, '\0');
        uint32_t n =
            coder.CompressBlock(packed.data(), uint32_t(packed.size()), bytes.data(), uint32_t(bytes.size()), 9);
        seeds.Add("lzss_fuzz", name + ".lzss", packed.substr(0, n));
    }
    // The dump is built afresh at each use, with the same result, and serves here as keywords and
    // just below as a large flat configuration.
    seeds.Add("keywords_fuzz", "dump3000", KeywordDump());
    seeds.Add("config_text_fuzz", "keywords_dump", KeywordDump());
    seeds.Add("fetchery_fuzz", "queue2000", FetcheryState());
    std::string cache = DownloadCacheIndex();
    seeds.Add("download_cache_fuzz", "cachefile2000.txt", cache);
    for (const auto& [name, response] : HttpResponses()) seeds.Add("http_connection_fuzz", name, response);
    seeds.Add("kuid_pair_table_fuzz", "pairs3000", PairTable());
    seeds.Add("kuid_pair_table_fuzz", "authors1000", Authors());

    const std::string library = ScriptLibrary();
    seeds.Add("script_source_fuzz", "library150.gs", library);
    seeds.Add("script_file_fuzz", "library150.gse", ScrambledScript(library, work));

    seeds.Add("image_reader_fuzz", "plain24_256.bmp", Bmp24(256, 256));
    seeds.Add("image_reader_fuzz", "plain32_256.tga", Tga32(256, 256, false));
    seeds.Add("image_reader_fuzz", "rle32_256.tga", Tga32(256, 256, true));

    seeds.Add("batch_fuzz", "every_command.txt", BatchOfEveryCommand());
    for (const auto& [name, text] : MeshTextDescriptions()) seeds.Add("indexed_mesh_text_fuzz", name, text);

    // Three settings files: an ordinary KUID, one with a negative user and a version of 127, and
    // one saved over a file that already holds other tags, a nested table among them.
    seeds.Add("kuid_settings_fuzz", "written", KuidSettingsFile(work, KUID(123456, 1017, 0), ""));
    seeds.Add("kuid_settings_fuzz", "negative_user", KuidSettingsFile(work, KUID(-3, 5000, 127), ""));
    seeds.Add("kuid_settings_fuzz", "other_tags",
              KuidSettingsFile(work, KUID(20000000, 77, 0),
                               "username \"anna\"\nlast-check 1718236800\n"
                               "recent\n{\n  0 <kuid:123456:1000>\n}\n"));
    const std::string text = InterfaceText(source);
    seeds.AddTo({"interface_text_fuzz", "config_text_fuzz"}, "interfacetext.txt", text);
    // Parsing the text that was just generated also checks that it reads back, since ParseText
    // ends the run if it does not.
    seeds.Add("interface_text_fuzz", "interfacetext.chump", Binary(ParseText(text)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) Fail("usage: fuzz_seeds <source folder> <seed folder>");
    const fs::path source = argv[1];
    // The folder is made here and removed when the process ends, also when it ends through Fail.
    // This reference stays good throughout, as the path is a static of ProcessFolder.
    const fs::path& work = fuzzsupport::ProcessFolder("fuzz-seeds");
    Seeds seeds(argv[2]);
    RepositoryFiles files = FindRepositoryFiles(source);
    // Most likely a wrong source folder. Stopping here comes before the first Add, so the seeds of
    // an earlier run are still untouched.
    if (files.configs.empty()) Fail("no sample configurations below " + source.string());
    AddRepositoryFiles(seeds, source, files);
    AddGeneratedFiles(seeds, source, files, work);
    std::printf("fuzz_seeds: %d seeds\n", seeds.Count());
    return 0;
}
