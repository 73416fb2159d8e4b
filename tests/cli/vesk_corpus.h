// The validation corpus: realistic assets of every kind, in the current build
// and, for the kinds that old builds knew, in an old build the upgrade turns
// into the current one; and broken variants with the findings they give.
// Every asset is <kuid:500:id> in local/hash-XX/<name>. The end-to-end test
// of the validate command and the validation benchmark both use it.
//
// An asset whose check needs real mesh files names them in `mesh` or
// `meshes`: each is written into the asset's folder from the corpus's mesh
// files (MeshFile). Giving a clean asset a mesh of its own is one line,
// `.mesh = "x.im"`, which also adds a mesh-table entry "default" naming it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assetdb/folder_layout.h"
#include "base/kuid.h"
#include "config/binary_tag_file.h"
#include "config/byte_sink.h"
#include "config/config_text.h"
#include "engine/test_image_files.h"
#include "mesh/mesh_test_support.h"

namespace corpus {

// Every corpus kuid has this number as its first half, but only Kuid and HashFolder take it from
// here. Most references inside the configs are written out, such as <kuid:500:7> for a bridge's
// track, so changing the value alone would leave those references pointing at assets that the
// corpus no longer defines.
constexpr int kUser = 500;

// One file to place beside an asset's config. The content is a std::string used as a byte buffer,
// so it carries images and binary configs, zero bytes included, as well as script text.
struct File {
    // The path may lead into a subfolder and uses forward slashes, as "old/grass.convert-tex.txt"
    // of asset 232 does.
    std::string path;  // below the asset's folder
    // Where a file only has to exist, a marker such as "RIFF", "compiled" or "scrambled" stands in
    // for real data. Images that are measured against each other, or for a power of two, come from
    // Tga and Jpeg at real sizes.
    std::string content;
};

// The order of the fields is part of the interface. Many entries are positional, {id, name,
// config, files, findings}, and stop early because the later fields have defaults; the others use
// designated initializers, which must follow the declaration order: files, findings, mesh, meshes.
// A new field therefore belongs at the end and needs a default, or the positional lists would
// shift or stop compiling.
struct Asset {
    // Unique across all four lists, which use 1 to 41, 101 to 133, 150 to 156 and 200 to 242. The
    // kuid and the hash folder both derive from it, so a repeated id would make two assets claim
    // one kuid.
    int id;
    // Some expected findings spell this name out, as 'Meshless Shed/shed.im' does, so renaming an
    // asset means editing its findings too. The username in the config is separate text and need
    // not match: asset 201 has a name here and no username at all.
    std::string name;    // the folder's name
    // config.txt without its kuid line, which comes first unless the text
    // places it with "{kuid}".
    std::string config;
    // Extra files apart from config.txt and the mesh files, which ConfigText and MeshFiles supply.
    // An entry called "config.chump" gives the asset a binary configuration as well, as assets 220
    // and 235 do.
    std::vector<File> files = {};
    // The findings of a broken variant as printed, "- " errors, "! " warnings;
    // "{folder}" stands for the asset's folder, an absolute path, and
    // "{hash}" for the name of its hash folder.
    std::vector<std::string> findings = {};
    // Set it only when the config has no mesh-table of its own, because ConfigText appends a whole
    // table for it. The name must be one that MeshFile knows.
    std::string mesh = {};               // see above
    // These only cause files to be written; the config text stays as it is and must lead to them
    // itself, either by a mesh-table or by old tags such as asset-filename and mode0. Animations
    // are listed here too. A file named in the config but left out here is absent on purpose, like
    // swing.kin of asset 241, whose finding depends on that.
    std::vector<std::string> meshes = {};  // further mesh files the config names
};

// Gives the text form that configs use: Kuid(7) is "<kuid:500:7>". It accepts an Id as well as a
// plain number, since the unscoped enum converts to int.
inline std::string Kuid(int id) { return "<kuid:" + std::to_string(kUser) + ":" + std::to_string(id) + ">"; }

// Asks the asset database's own layout function for the name instead of fixing it in the corpus,
// so the corpus follows that layout if it changes. The result is the bare folder name without
// "local/", which is what "{hash}" in a finding stands for.
inline std::string HashFolder(const Asset& asset) { return LocalHashFolderName(KUID(kUser, asset.id, 0)); }

// The asset's folder below the installation root.
inline std::string Folder(const Asset& asset) { return "local/" + HashFolder(asset) + "/" + asset.name; }

// Replaces every occurrence from left to right in its own copy of the text, so the caller's string
// is unchanged. The search text must not be empty: an empty string is found at every position, and
// the loop would never reach npos.
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the search text
    // is not expanded again. Replacing "a" by "aa" in "aa" gives "aaa" after the first step,
    // resumes at position 2, gives "aaaa" and then ends at position 4.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The asset's config.txt.
inline std::string ConfigText(const Asset& asset) {
    // Built without a line break because a "{kuid}" placeholder already stands on a line of its
    // own; the branch that puts the line in front adds the break itself.
    std::string kuid = "kuid " + Kuid(asset.id);
    // Asset 101 is the one that places the line itself: its description runs on over a second,
    // unquoted line, and "kuid <kuid:500:101>" follows only after that. With the kuid moved to the
    // front, that order of lines would no longer be tested.
    std::string text = asset.config.find("{kuid}") == std::string::npos ? kuid + "\n" + asset.config
                                                                         : Replace(asset.config, "{kuid}", kuid);
    // The table goes behind the existing text with no line break before it, so a config used with
    // `mesh` must end in a newline; otherwise "mesh-table" would run on from its last tag. Asset
    // 150 gets an entry "default" with mesh "shed.im" and auto-create 1. Names in `meshes` add
    // nothing to the text.
    if (!asset.mesh.empty())
        text += "mesh-table\n{\n  default\n  {\n    mesh \"" + asset.mesh + "\"\n    auto-create 1\n  }\n}\n";
    return text;
}

// The mesh files the asset's check reads.
inline std::vector<std::string> MeshFiles(const Asset& asset) {
    // Starts from a copy, so the asset keeps its own list. The names are relative to the asset's
    // folder and double as the keys that MeshFile takes.
    std::vector<std::string> files = asset.meshes;
    // An unset `mesh` must be left out, because MeshFile has no entry for an empty name and would
    // throw.
    if (!asset.mesh.empty()) files.push_back(asset.mesh);
    return files;
}

using testimage::Tga;

// A mesh of one square chunk with the attachment points and the textures of
// its material; skinned by two bones when asked.
inline mesh_test::Mesh CorpusMesh(const std::vector<std::string>& attachments,
                                  const std::vector<std::string>& textures = {}, bool skinned = false) {
    // Fields not set below keep the defaults of the test mesh type, so an unskinned mesh has no
    // influences and no weights assigned here.
    mesh_test::Mesh mesh;
    // The single chunk must be in place before the textures and the weights, as both are written
    // to chunks[0]. The influences further down number its vertices 0 to 3.
    mesh.chunks = {mesh_test::Square(2)};
    // Each name is the one a material refers to, with the ".texture" ending. An asset that uses
    // such a mesh needs the matching description file: "shed.texture" is met by "shed.texture.txt"
    // from ShedTexture.
    for (const std::string& texture : textures) mesh.chunks[0].textures.push_back({0, texture});
    // All points get the same coordinates, so the corpus tells attachment points apart by name
    // alone.
    for (const std::string& name : attachments) mesh.attachments.push_back({name, {1, 1, 1}});
    // Meshes that an asset pairs with an animation are made skinned: door.im with door.kin or
    // swing.kin, and gates.im with anim.kin. The body mesh is skinned too, though no animation is
    // listed for it.
    if (skinned) {
        // Both limits follow from the influences below, two bones and at most two weights on one
        // vertex. A third bone, or a vertex shared by three, means raising them and the chunk's
        // own weight count together.
        mesh.maxWeights = mesh.maxBones = 2;
        mesh.chunks[0].weights = 2;
        // The parent "root" comes before its child "hinge". The weights of each vertex add up to
        // 1: vertex 0 belongs wholly to root, vertex 1 takes 0.5 from each bone, and vertices 2
        // and 3 belong wholly to hinge. Vertex 1 is the reason the chunk needs two weights. Keep
        // the sums at 1 when changing the split.
        mesh.influences = {{"root", "", {0, 0, 0}, {{0, {{0, 1}, {1, 0.5f}}}}},
                           {"hinge", "root", {2, 0, 0}, {{0, {{1, 0.5f}, {2, 1}, {3, 1}}}}}};
    }
    return mesh;
}

// The bytes of a mesh file of the corpus by its name (a path below the asset
// folder), as the indexed mesh layout of docs/formats.md gives them; an
// animation (".kin") is a file whose content the check does not read.
inline std::string MeshFile(const std::string& name) {
    // This comes before the table lookup because no animation has an entry there. The length test
    // comes first because size() - 4 would wrap round for a shorter name and compare would throw.
    // It also asks for at least one character before the ending, so a bare ".kin" goes on to the
    // table and fails there.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".kin") == 0) return "an animation";
    // The lambda runs once, on the first request for a mesh that is not an animation, and later
    // calls reuse the finished bytes. The language makes this initialization of a local static
    // thread-safe, and the map is const afterwards.
    static const std::map<std::string, std::string> files = [] {
        using mesh_test::WriteIndexedMesh;
        std::map<std::string, std::string> f;
        // Any asset that uses this mesh must also carry ShedTexture's files, as 150 and 153 do.
        // Without them it would give a texture finding of the kind that asset 237 expects for its
        // crate.
        f["shed.im"] = WriteIndexedMesh(CorpusMesh({"a.name0"}, {"shed.texture"}));
        // The two points serve the corona and the name effect of asset 151. Assets 238 and 239
        // rely on what is missing: adding "a.bulb" or "a.name9" here would take away findings they
        // expect.
        f["lamp.im"] = WriteIndexedMesh(CorpusMesh({"a.light0", "a.name0"}));
        // Needs neither points nor textures: asset 151 uses it as a night mesh over "default", and
        // in asset 238 it is the mesh being attached, so the point is looked for in lamp.im
        // instead.
        f["lamp-night.im"] = WriteIndexedMesh(CorpusMesh({}));
        // Asset 152 hangs its cab door on "a.door" and its smoke on "a.exhaust", so both names
        // must stay in step with that config.
        f["body/body.im"] = WriteIndexedMesh(CorpusMesh({"a.door", "a.exhaust"}, {}, true));
        f["door.im"] = WriteIndexedMesh(CorpusMesh({}, {}, true));
        // Folder and file share the name that the old junction of asset 154 gives as mode0,
        // "Left"; mode1 leads to "Right/Right.im" in the same way. The spelling, capitals
        // included, follows the config.
        f["Left/Left.im"] = WriteIndexedMesh(CorpusMesh({}));
        f["Right/Right.im"] = WriteIndexedMesh(CorpusMesh({}));
        // The old crossing of asset 155 names both a track and a road, and this mesh has a pair of
        // points for each of them, ending in a and b.
        f["gates/gates.im"] = WriteIndexedMesh(CorpusMesh({"a.road0a", "a.road0b", "a.track0a", "a.track0b"}, {}, true));
        // The old turntable of asset 156 has its points spread over two meshes: the "a.otrack"
        // pair sits in this one, named by mode0, and the "a.itrack" pair in the deck, named by
        // mode1. Swapping the two names in the config or here would separate the points from their
        // part.
        f["pit/pit.im"] = WriteIndexedMesh(CorpusMesh({"a.otrack0a", "a.otrack0b"}));
        f["deck/deck.im"] = WriteIndexedMesh(CorpusMesh({"a.itrack0a", "a.itrack0b"}));
        // The broken variants': a texture that is not there, and a file cut short.
        f["crate.im"] = WriteIndexedMesh(CorpusMesh({}, {"crate.texture"}));
        // A complete skinned mesh is written first so that the damaged file below starts with
        // genuine data.
        std::string whole = WriteIndexedMesh(CorpusMesh({"a.door"}, {}, true));
        // Keeping the first half leaves a file that exists but ends before its data does. Asset
        // 240 therefore expects "cannot be loaded", where a mesh that is absent, as in asset 207,
        // gives "not found".
        f["cracked.im"] = whole.substr(0, whole.size() / 2);
        return f;
    }();
    // An unknown name throws std::out_of_range, so a misspelt mesh in an asset stops the run at
    // once instead of producing an empty file and a misleading finding. Configs may still name
    // meshes that have no entry here, such as "arm.im", as long as they are not listed for
    // writing.
    return files.at(name);
}

// Only the size varies between the corpus's JPEG files. Images used as textures need sides that
// are powers of two: 64 by 32 is accepted, while the 24 by 16 image of asset 231 gives a finding.
// Thumbnails are given the size their config states, such as 240 by 180 for asset 15.
inline std::string Jpeg(int width, int height) { return testimage::Jpeg(width, height, 0x8C5A3C); }

// Writes a texture description with Windows line ends; the Alpha line appears only when a second
// image is named. The images are not created here, so each asset lists them itself or leaves them
// out to provoke a finding. Asset 13 names "Brick.jpg" but supplies "brick.jpg", so the lookup
// must ignore case for it to be found.
inline std::string Description(const std::string& primary, const std::string& alpha = {}) {
    return "Primary=" + primary + "\r\n" + (alpha.empty() ? "" : "Alpha=" + alpha + "\r\n") + "Tile=st\r\n";
}

// A config.chump of the text in which the top-level container holds its
// first child once more under the name: config.txt can neither repeat a name
// nor leave one empty, a binary file can.
inline std::string ChumpCopyingFirstChild(const std::string& text, const char* container, const char* name) {
    // The text must bring its own kuid line, because it does not pass through ConfigText; the
    // callers put it in front. The named container must exist at the top level and have at least
    // one child, since child 0 is taken without a test.
    SoupHandle soup;
    ParseSoupText(soup, text, true, nullptr);
    SoupHandle parent = soup.GetContainer(container);
    // Taken by position, so the order of the text decides what is repeated: "idle" in the
    // soundscript of asset 220 and "bogey" in the kuid-table of asset 235.
    ZRCChunk::Ref first = parent.GetChunk()->GetChildAt(0, nullptr);
    // The name passed in decides the defect. Reusing "idle" makes a duplicate beside the original,
    // while an empty string leaves the original "bogey" intact and adds an entry without a name.
    parent.GetOrMakeContainer()->AddChild(Qub::PString(name), first.Get());
    std::string bytes;
    // The sink writes into `bytes`, which is therefore declared before it and returned once the
    // whole soup has been written.
    StringSink sink(bytes);
    WriteSoupBinary(soup, sink, nullptr);
    return bytes;
}

// Smoke inside smoke, levels deep, each level with its particle image.
inline std::string NestedSmoke(int levels) {
    // Opening and closing parts grow separately so that all closing braces end up behind the
    // innermost level. Two levels give smoke0 with its file, a second smoke0 with its file inside
    // it, and then two closing braces; zero levels give an empty string.
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        // The same name can recur at every level because each container is the child of the one
        // before, so no container holds two of them. Asset 236 asks for 101 levels to get "nested
        // too deeply", and it supplies puff.tga so that no missing image adds a second finding.
        open += "smoke0\n{\n  file \"puff.tga\"\n";
        close += "}\n";
    }
    return open + close;
}

// The assets that others refer to, one of a kind each.
enum Id : int {
    // The values count up from 1, and many configs repeat them as plain numbers, for instance
    // <kuid:500:9> for kMap. Inserting or reordering entries would shift the assets away from
    // those references. The list ends at 14 and the assets after it are numbered by hand from 15,
    // so one more entry at the end would collide with asset 15.
    kBogey = 1,
    kEngineParameters,
    kEngineSound,
    kHornSound,
    kInterior,
    kPantograph,
    // Number 7 in the configs: the bridges name it as bridgetrack, and the old crossings and a
    // turntable name it as track or road.
    kTrack,
    kRegion,
    kMap,
    kProductCategory,
    kProduct,
    // Number 12 in the configs. Assets 226 and 227 name it as mesh-asset beside a mesh file they
    // do not supply, and neither expects a finding that the mesh is not found.
    kMesh,
    kTexture,
    // Number 14, the enginespec of the old tank engine, asset 103. The electric locomotive, asset
    // 15, uses kEngineParameters instead, so engine figures of both kinds are referred to.
    kSteamEngine,
};

// One asset of every kind, as the current build writes it.
inline std::vector<Asset> CurrentAssets() {
    // Spliced into the raw strings by closing and reopening them, which the two wagons need
    // several times; other references are typed in as numbers. The assets depend on one another,
    // such as the session 26 on map 9 and that map on region 8, so they belong in one
    // installation: a reference to an absent asset gives a warning, as asset 208 shows. Scripts
    // are deliberately varied: asset 25 names its script without an ending, and asset 39 names
    // driveto.gs but supplies only driveto.gse.
    const std::string bogey = Kuid(kBogey);
    return {
        {kBogey, "Bo Bogie", R"(username "Bo Bogie"
kind "bogey"
kestro-build 3.0
category-class "ZB"
category-region "GB"
category-era "1960s;1970s"
description "A two-axle motor bogie with outside frames."
author "Kestro Demo Works"
)"},
        {kEngineParameters, "AC Electric Engine", R"(username "AC Electric Engine"
kind "engine"
kestro-build 3.0
category-region "GB"
description "Engine figures of a 3,600 kW mixed-traffic electric."
max-speed 160
power 3600
tractive-effort 258
)"},
        {kEngineSound, "AC Electric Sounds", R"(username "AC Electric Sounds"
kind "enginesound"
kestro-build 3.0
category-class "ZS"
soundscript
{
  idle
  {
    trigger "idle"
    distance 5,60
    volume 1
    sound
    {
      0 "idle.wav"
    }
  }
  notch1
  {
    trigger "notch1"
    distance 5,80
    repeat-delay 0,0
    volume 1.2
    sound
    {
      0 "notch1.wav"
      1 "notch1b.wav"
    }
  }
}
)", {{"idle.wav", "RIFF"}, {"notch1.wav", "RIFF"}, {"notch1b.wav", "RIFF"}}},
        {kHornSound, "Two-Tone Horn", R"(username "Two-Tone Horn"
kind "hornsound"
kestro-build 3.0
category-class "ZH"
soundscript
{
  horn
  {
    distance 10,400
    volume 1.5
    nostartdelay 1
    sound
    {
      0 "horn-high.wav"
      1 "horn-low.wav"
    }
  }
}
)", {{"horn-high.wav", "RIFF"}, {"horn-low.wav", "RIFF"}}},
        {kInterior, "AC Electric Cab", R"(username "AC Electric Cab"
kind "interior"
kestro-build 3.0
category-class "ZI"
description "Driving cab with the later desk layout."
cameralist
{
  camera0 0,1.8,-0.4,0,0
  camera1 0.6,1.7,-0.2,0.3,0
}
cameradefault 0
)"},
        {kPantograph, "Single-Arm Pantograph", R"(username "Single-Arm Pantograph"
kind "pantograph"
kestro-build 3.0
category-class "ZP"
)"},
        {kTrack, "Bullhead Rail", R"(username "Bullhead Rail"
kind "track"
kestro-build 3.0
category-region "GB"
category-era "1900s;1910s;1920s;1930s;1940s;1950s"
type "rails"
istrack 1
width 2.8
description "Bullhead rail on timber sleepers."
)"},
        {kRegion, "Cornwall", R"(username "Cornwall"
kind "region"
kestro-build 3.0
category-class "YX"
category-region "GB"
latitude 50.3
longitude -5.05
)"},
        {kMap, "Branch Line Map", R"(username "Branch Line Map"
kind "map"
kestro-build 3.0
category-class "YM"
category-region "GB"
region <kuid:500:8>
description "A single-track branch along a river valley."
)", {{"mapfile.gnd", "ground"}, {"mapfile.trk", "track"}}},
        {kProductCategory, "Bulk Goods", R"(username "Bulk Goods"
kind "product-category"
kestro-build 3.0
allows-mixing 0
)"},
        {kProduct, "Coal", R"(username "Coal"
kind "product"
kestro-build 3.0
category-class "IB"
product-category <kuid:500:10>
allows-mixing 0
mass 1000
thumbnails
{
  0
  {
    image "coal.jpg"
    width 64
    height 64
  }
}
)", {{"coal.jpg", Jpeg(64, 64)}}},
        {kMesh, "Platform Bench", R"(username "Platform Bench"
kind "mesh"
kestro-build 3.0
category-class "HM"
)"},
        {kTexture, "Brick Wall", R"(username "Brick Wall"
kind "texture"
kestro-build 3.0
category-class "JO"
texture "brick.texture"
)", {{"brick.texture.txt", Description("Brick.jpg")}, {"brick.jpg", Jpeg(64, 32)}}},
        {kSteamEngine, "Tank Engine Boiler", R"(username "Tank Engine Boiler"
kind "steam-engine"
kestro-build 3.0
max-speed 64
power 520
tractive-effort 102
boiler-pressure 14
water-capacity 5000
coal-capacity 2
)"},
        {15, "Class 86", R"(username "Class 86"
kind "traincar"
kestro-build 3.0
category-class "AA"
category-region "GB"
category-era "1960s;1970s;1980s"
description "A Bo-Bo electric locomotive for express and freight work."
author "Kestro Demo Works"
organisation "Kestro"
contact-email "demo@example.org"
license "Free to use"
company "British Railways"
engine 1
enginespec <kuid:500:2>
enginesound <kuid:500:3>
hornsound <kuid:500:4>
interior <kuid:500:5>
pantograph <kuid:500:6>
mass 81000
running-numbers "E3101"
privileges
{
  permit-listing 1
}
bogeys
{
  0
  {
    bogey )" + bogey + R"(
    reversed 0
  }
  1
  {
    bogey )" + bogey + R"(
    reversed 1
  }
}
thumbnails
{
  0
  {
    image "thumb.jpg"
    width 240
    height 180
  }
}
kuid-table
{
  bogey )" + bogey + R"(
}
string-table
{
  greeting "Welcome aboard"
}
)", {{"thumb.jpg", Jpeg(240, 180)}}},
        {16, "Coal Hopper", R"(username "Coal Hopper"
kind "traincar"
kestro-build 3.0
category-class "MB"
category-region "GB"
engine 0
mass 13500
bogeys
{
  0
  {
    bogey )" + bogey + R"(
  }
  1
  {
    bogey )" + bogey + R"(
    reversed 1
  }
}
queues
{
  coal
  {
    size 20
    product-kuid <kuid:500:11>
    initial-count 0
  }
}
)"},
        {17, "Signal Box", R"(username "Signal Box"
kind "scenery"
kestro-build 3.0
category-class "BR"
category-region "GB;IE"
category-era "1950s"
category-keyword "signal;box"
description "A timber signal box on a brick base."
username-de "Stellwerk"
description-de "Ein Stellwerk aus Holz."
snapmode 1
snap-grid 1,1
)"},
        {18, "Lineside Hut", R"(username "Lineside Hut"
kind "scenery"
kestro-build 3.0
trackside 3.5
description "A platelayers' hut that follows the track."
)"},
        {19, "Post and Wire Fence", R"(username "Post and Wire Fence"
kind "spline"
kestro-build 3.0
width 0.1
category-era "1900s;1950s"
)"},
        {20, "Girder Bridge", R"(username "Girder Bridge"
kind "bridge"
kestro-build 3.0
height -6
bridgetrack <kuid:500:7>
)"},
        {21, "Brick Tunnel", R"(username "Brick Tunnel"
kind "bridge"
kestro-build 3.0
height 8
bridgetrack <kuid:500:7>
)"},
        {22, "Double Track Deck", R"(username "Double Track Deck"
kind "bridge"
kestro-build 3.0
height 0
bridgetrack <kuid:500:7>
)"},
        {23, "Trailing Crossover", R"(username "Trailing Crossover"
kind "fixedtrack"
kestro-build 3.0
category-class "TF"
)"},
        {24, "Station Building", R"(username "Station Building"
kind "buildable"
kestro-build 3.0
category-class "BB"
collate-meshes 1
lod-level 2
)"},
        {25, "Coal Mine", R"(username "Coal Mine"
kind "industry"
kestro-build 3.0
category-class "BIN"
script "coalmine"
class "CoalMine"
queues
{
  coal
  {
    size 100
    product-kuid <kuid:500:11>
    initial-count 50
  }
}
)", {{"coalmine.gs", "include \"industry.gs\"\ngame class CoalMine isclass Industry {}\n"}}},
        {26, "Branch Line Session", R"(username "Branch Line Session"
kind "profile"
kestro-build 3.0
category-class "YP"
map-kuid <kuid:500:9>
)"},
        {27, "Speed Board 40", R"(username "Speed Board 40"
kind "mospeedboard"
kestro-build 3.0
trackside -2.5
speedlimit 17.9
)"},
        {28, "Semaphore Home Signal", R"(username "Semaphore Home Signal"
kind "mosignal"
kestro-build 3.0
category-class "WA"
trackside 2.6
light-color 255,40,40
)"},
        {29, "Point Lever", R"(username "Point Lever"
kind "mojunction"
kestro-build 3.0
trackside 2
)"},
        {30, "Level Crossing", R"(username "Level Crossing"
kind "mocrossing"
kestro-build 3.0
)"},
        {31, "Sixty Foot Turntable", R"(username "Sixty Foot Turntable"
kind "turntable"
kestro-build 3.0
)"},
        {32, "Harbour Water", R"(username "Harbour Water"
kind "water2"
kestro-build 3.0
category-class "EW"
texture-kuid <kuid:500:13>
transparency 0.6
)"},
        {33, "Summer Sky", R"(username "Summer Sky"
kind "environment"
kestro-build 3.0
category-class "ES"
texture "sky.texture"
)", {{"sky.texture.txt", Description("sky.tga")}, {"sky.tga", Tga(32, 16)}}},
        {34, "Meadow Grass", R"(username "Meadow Grass"
kind "groundtexture"
kestro-build 3.0
category-class "GS"
texture "grass.texture"
)", {{"grass.texture.txt", Description("grass.tga", "grass-alpha.tga")},
     {"grass.tga", Tga(16, 16)},
     {"grass-alpha.tga", Tga(16, 16)},
     {"grass.texture", "compiled"}}},
        {35, "Jointed Rail Sounds", R"(username "Jointed Rail Sounds"
kind "tracksound"
kestro-build 3.0
soundscript
{
  joints
  {
    trigger "joint"
    distance 2,80
    sound
    {
      0 "clack1.wav"
      1 "clack2.wav"
    }
  }
}
)"},
        {36, "Coal Run", R"(username "Coal Run"
kind "activity"
kestro-build 3.0
category-class "YS"
script "coalrun.gs"
class "CoalRun"
kuid-table
{
  map <kuid:500:9>
  loco <kuid:500:15>
}
)", {{"coalrun.gs", "include \"scenario.gs\"\ngame class CoalRun isclass Scenario {}\n"}}},
        {37, "Timetable Rule", R"(username "Timetable Rule"
kind "behavior"
kestro-build 3.0
category-class "YR"
script "timetable.gs"
class "TimetableRule"
thumbnails
{
  0
  {
    image "icon.jpg"
    width 64
    height 64
  }
}
)", {{"timetable.gs", "include \"scenarioBehavior.gs\"\n"}, {"icon.jpg", Jpeg(64, 64)}}},
        {38, "Driver Fred", R"(username "Driver Fred"
kind "drivercharacter"
kestro-build 3.0
category-class "OHD"
)"},
        {39, "Drive To", R"(username "Drive To"
kind "drivercommand"
kestro-build 3.0
category-class "YD"
script "driveto.gs"
class "DriveToCommand"
)", {{"driveto.gse", "scrambled"}}},
        {40, "Signal Library", R"(username "Signal Library"
kind "library"
kestro-build 2.9
script "signals.gs"
class "SignalLibrary"
obsolete-table
{
  0 <kuid:500:990>
}
)", {{"signals.gs", "include \"library.gs\"\n"}}},
        {41, "Route Guide", R"(username "Route Guide"
kind "html-asset"
kestro-build 3.0
category-class "YH"
description "A guide to the branch line."
)", {{"index.html", "<html><body>Branch line</body></html>"}}},
    };
}

// Assets written for builds before 2.9, for every kind that those builds knew.
inline std::vector<Asset> LegacyAssets() {
    // The texts keep old spellings on purpose, so do not modernise them. Asset 103 has bogey and
    // bogey-r, and asset 133 has bogey-0 and bogey-1-r, where current wagons use a bogeys
    // container; regions appear as "gb" and sound files without number or quotes. Asset 104 states
    // no build at all. Supplied files follow the old tags: asset-filename "wall" goes with
    // wall.texture.txt. References such as <kuid:500:8> lead into CurrentAssets, so that list must
    // be installed as well.
    return {
        {101, "Old Barn", R"(description "A stone barn"
with a slate roof
{kuid}
kind "scenery"
username "Old Barn"
category-class "BH"
category-region-0 "gb"
category-era-0 "1900"
kestro-build 2.4
)"},
        {102, "Old Lineside Cabin", R"(name "Old Lineside Cabin"
kind "scenery"
trackside 4
type "trackside"
function "cabin"
category-region "GB"
kestro-build 2.5
)"},
        {103, "Old Tank Engine", R"(kind "traincar"
name "Old Tank Engine"
category-class "AT"
category-region-0 "gb"
category-era-0 "1920"
category-era-1 "1930s"
engine 1
enginespec <kuid:500:14>
bogey <kuid:500:1>
bogey-r <kuid:500:1>
company "Great Western"
version 2
kestro-build 2.4
description "A six-coupled tank engine.
With thanks to everyone"
)"},
        {104, "Old Bogie", R"(kind "bogey"
name "Old Bogie"
category-class "ZB"
light 1
)"},
        {105, "Old Wall Texture", R"(kind "texture"
username "Old Wall Texture"
asset-filename "wall"
rgb 200,180
light 0
kestro-build 2.2
)", {{"wall.texture.txt", Description("wall.tga")}, {"wall.tga", Tga(32, 32)}}},
        {106, "Old Cobbles", R"(kind "groundtexture"
username "Old Cobbles"
asset-filename "cobbles"
category-class "GA"
kestro-build 2.5
)", {{"cobbles.texture.txt", Description("cobbles.jpg")}, {"cobbles.jpg", Jpeg(32, 32)}}},
        {107, "Old Crate Mesh", R"(kind "mesh"
username "Old Crate Mesh"
light 1
kestro-build 2.5
)"},
        {108, "Old Flat Bottom Rail", R"(kind "track"
username "Old Flat Bottom Rail"
asset-filename "flatbottom"
height 0.1
mini 1
istrack 1
width 2.8
kestro-build 2.5
)"},
        {109, "Old Viaduct", R"(kind "bridge"
username "Old Viaduct"
asset-filename "viaduct"
height -12
mini 0
bridgetrack <kuid:500:7>
kestro-build 2.5
)"},
        {110, "Old Valley Map", R"(kind "map"
username "Old Valley Map"
region <kuid:500:8>
category-region "UK"
kestro-build 2.4
)"},
        {111, "Old Tank Cab", R"(kind "interior"
username "Old Tank Cab"
asset-filename "cab"
camera 0,1.5,-1
kestro-build 2.5
)"},
        {112, "Old Shunting Rule", R"(kind "behavior"
username "Old Shunting Rule"
scriptlibrary "shunting"
classlibrary "ShuntingRule"
icon-texture "icon.tga"
kestro-build 2.5
)", {{"shunting.gs", "include \"scenarioBehavior.gs\"\n"}, {"icon.tga", Tga(64, 64)}}},
        {113, "Old Diesel Sounds", R"(kind "enginesound"
username "Old Diesel Sounds"
category-class "ZS"
soundscript
{
  idle
  {
    distance 5,60
    sound
    {
      idle.wav
    }
  }
}
kestro-build 2.5
)"},
        {114, "Old Whistle", R"(kind "hornsound"
username "Old Whistle"
soundscript
{
  whistle
  {
    sound
    {
      whistle.wav
      "whistle2.wav"
    }
  }
}
kestro-build 2.4
)"},
        {115, "Old Saw Mill", R"(kind "industry"
username "Old Saw Mill"
category-class "BIN"
scriptlibrary "sawmill"
classlibrary "SawMill"
queues
{
  logs
  {
    size 40
    product-kuid <kuid:500:11>
    initial-count 10
  }
}
kestro-build 2.5
)", {{"sawmill.gse", "scrambled"}}},
        {116, "Old Highlands", R"(kind "region"
username "Old Highlands"
latitude 57
longitude -4.5
kestro-build 2.4
)"},
        {117, "Old Goods Run", R"(kind "activity"
username "Old Goods Run"
category-class "YS"
kestro-build 2.5
)"},
        {118, "Old Valley Session", R"(kind "profile"
username "Old Valley Session"
map-kuid <kuid:500:9>
kestro-build 2.5
)"},
        {119, "Old Timber", R"(kind "product"
username "Old Timber"
category-class "IC"
icon-texture "timber.tga"
product-category <kuid:500:10>
kestro-build 2.5
)", {{"timber.tga", Tga(64, 64)}}},
        {120, "Old Guard", R"(kind "drivercharacter"
username "Old Guard"
category-class "OHD"
kestro-build 2.4
)"},
        {121, "Old Couple Up", R"(kind "drivercommand"
username "Old Couple Up"
category-class "YD"
kestro-build 2.5
)"},
        {122, "Old Picket Fence", R"(kind "spline"
username "Old Picket Fence"
category-class "SF"
width 0.1
kestro-build 2.4
)"},
        {123, "Old Diamond Crossing", R"(kind "fixedtrack"
username "Old Diamond Crossing"
category-class "TF"
kestro-build 2.5
)"},
        {124, "Old Goods Shed", R"(kind "buildable"
username "Old Goods Shed"
category-class "BB"
kestro-build 2.5
)"},
        {125, "Old Pantograph", R"(kind "pantograph"
username "Old Pantograph"
category-class "ZP"
kestro-build 2.5
)"},
        {126, "Old Winter Sky", R"(kind "environment"
username "Old Winter Sky"
category-class "ES"
texture "winter.texture"
kestro-build 2.5
)", {{"winter.texture.txt", Description("winter.tga")}, {"winter.tga", Tga(64, 32)}}},
        {127, "Old Lake Water", R"(kind "water2"
username "Old Lake Water"
category-class "EW"
texture-kuid <kuid:500:13>
kestro-build 2.5
)"},
        {128, "Old Speed Board", R"(kind "mospeedboard"
username "Old Speed Board"
trackside 2.4
function "speed"
speedlimit 13.4
kestro-build 2.5
)"},
        {129, "Old Distant Signal", R"(kind "mosignal"
username "Old Distant Signal"
category-class "WA"
trackside 2.6
kestro-build 2.5
)"},
        {130, "Old Ground Frame", R"(kind "mojunction"
username "Old Ground Frame"
trackside 1.8
kestro-build 2.5
)"},
        {131, "Old Farm Crossing", R"(kind "mocrossing"
username "Old Farm Crossing"
track <kuid:500:7>
kestro-build 2.5
)"},
        {132, "Old Turntable", R"(kind "turntable"
username "Old Turntable"
kestro-build 2.5
)"},
        {133, "Old Cattle Wagon", R"(kind "traincar"
username "Old Cattle Wagon"
category-class "XV"
engine 0
bogey-0 <kuid:500:1>
bogey-1-r <kuid:500:1>
running-numbers
{
  0 "W1234"
}
kestro-build 2.5
)"},
    };
}

// The texture the shed mesh's material names, and its image.
inline std::vector<File> ShedTexture() { return {{"shed.texture.txt", Description("shed.tga")}, {"shed.tga", Tga(16, 16)}}; }

// Assets whose check reads real mesh files, static and skinned; every one validates clean.
inline std::vector<Asset> MeshedAssets() {
    // The first three are written for build 3.0 and the other four for 2.5, so real meshes are
    // also checked after an upgrade. The old ones have no mesh-table; their files sit where the
    // old tags lead, "shed.im" for asset-filename "shed" and "gates/gates.im" for mode0 "gates".
    // Every att in these configs must be a point that MeshFile gave to the mesh in question, and
    // object-lights "0" of asset 151 needs the entry 0 in its lights container.
    return {
        {.id = 150, .name = "Goods Shed", .config = R"(username "Goods Shed"
kind "scenery"
kestro-build 3.0
category-class "BR"
)", .files = ShedTexture(), .mesh = "shed.im"},
        {.id = 151, .name = "Station Lamp", .config = R"(username "Station Lamp"
kind "scenery"
kestro-build 3.0
mesh-table
{
  default
  {
    mesh "lamp.im"
    auto-create 1
    effects
    {
      glow
      {
        kind "corona"
        att "a.light0"
        object-lights "0"
      }
      sign
      {
        kind "name"
        att "a.name0"
        name "Kestro"
      }
    }
    lights
    {
      0
      {
        color 255,220,160
        range 12
      }
    }
  }
  night
  {
    mesh "lamp-night.im"
    night-mesh-base "default"
  }
}
)", .meshes = {"lamp.im", "lamp-night.im"}},
        {.id = 152, .name = "Class 86 with Body", .config = R"(username "Class 86 with Body"
kind "traincar"
kestro-build 3.0
engine 1
mesh-table
{
  default
  {
    mesh "body/body.im"
    auto-create 1
  }
  cab-door
  {
    mesh "door.im"
    anim "door.kin"
    att "a.door"
    att-parent "default"
  }
}
smoke0
{
  attachment "a.exhaust"
  rate 4
  lifetime 2
  velocity 3
}
)", .meshes = {"body/body.im", "door.im", "door.kin"}},
        {.id = 153, .name = "Old Shed", .config = R"(kind "scenery"
username "Old Shed"
asset-filename "shed"
kestro-build 2.5
)", .files = ShedTexture(), .meshes = {"shed.im"}},
        {.id = 154, .name = "Old Junction", .config = R"(kind "mojunction"
username "Old Junction"
asset-filename "junction"
mode0 "Left"
mode1 "Right"
trackside 2
kestro-build 2.5
)", .meshes = {"Left/Left.im", "Right/Right.im"}},
        {.id = 155, .name = "Old Crossing", .config = R"(kind "mocrossing"
username "Old Crossing"
asset-filename "crossing"
mode0 "gates"
track <kuid:500:7>
road <kuid:500:7>
kestro-build 2.5
)", .meshes = {"gates/gates.im", "gates/anim.kin"}},
        {.id = 156, .name = "Old Engine Shed Turntable", .config = R"(kind "turntable"
username "Old Engine Shed Turntable"
asset-filename "turntable"
mode0 "pit"
mode1 "deck"
track <kuid:500:7>
kestro-build 2.5
)", .meshes = {"pit/pit.im", "deck/deck.im"}},
    };
}

// Broken variants of realistic assets, each with exactly the findings it gives.
inline std::vector<Asset> BrokenAssets() {
    // Asset 208 gives this bogey as its enginespec: the reference is to an installed asset but of
    // the wrong kind, which separates that error from the "not installed" warning for
    // <kuid:500:999> in the same config.
    const std::string bogey = Kuid(kBogey);
    // Kept in a variable because asset 235 uses it twice, as the plain config and as the source of
    // its config.chump. The text itself is well formed; the nameless entry exists only in the
    // binary form, where the value of "bogey" appears again under an empty name. The kuid-table
    // must keep a first entry for that.
    const std::string nameless = R"(username "Nameless Entry"
kind "scenery"
kestro-build 3.0
kuid-table
{
  bogey <kuid:500:1>
}
)";
    // Used twice in the same way by asset 220. The copy takes the whole idle container with its
    // sound list, so the binary soundscript holds two complete "idle" entries and the repeated
    // name is the one finding. The id is typed again in the call that builds the chump and must
    // match the asset's own.
    const std::string twiceIdle = R"(username "Twice Idle"
kind "enginesound"
kestro-build 3.0
soundscript
{
  idle
  {
    sound
    {
      0 "idle.wav"
    }
  }
}
)";
    // One mistake can give several findings. In asset 205 three bad values are each removed with a
    // warning and then reported again as having no value, and the short light-color adds one more,
    // seven in all. Files are supplied where their absence would add noise, such as both images of
    // asset 230, whose 16 and 8 pixel sizes are the point. Asset 242 has the description that
    // asset 237 lacks, so its findings move on to the image. A double backslash in a finding is
    // one backslash in the printed text.
    return {
        {200, "No Texture Named", R"(username "No Texture Named"
kind "texture"
kestro-build 3.0
)",
         {},
         {"! Missing tag 'texture' was added with its default value", "- Tag 'texture' of 'texture' has no value",
          "- Tag 'texture' of 'texture' must name an image file (.bmp, .tga, .jpg, .texture)"}},
        {201, "No Name", R"(kind "scenery"
kestro-build 3.0
)",
         {},
         {"! Missing tag 'username' was added with its default value",
          "- Tag 'username' of 'scenery' must not be empty"}},
        {202, "Red Light", R"(username "Red Light"
kind "mosignal"
kestro-build 3.0
trackside 2.6
light-color "red"
)",
         {},
         {"- Tag 'light-color' needs 3 values but has 1"}},
        {203, "Description Box", R"(username "Description Box"
kind "scenery"
kestro-build 3.0
description
{
  en "A box"
}
)",
         {},
         {"- Container definition of unknown kind 'value'"}},
        {204, "Nowhere Shed", R"(username "Nowhere Shed"
kind "scenery"
kestro-build 3.0
category-region "XX;YY"
)",
         {},
         {"! Value 'XX;YY' of tag 'category-region' is not in its list and was removed"}},
        {205, "Bad Lists", R"(username "Bad Lists"
kind "scenery"
kestro-build 3.0
category-class "QQ"
category-era "1066"
snapmode 9
light-color 1,2
)",
         {},
         {"! Value 'QQ' of tag 'category-class' is not in its list and was removed",
          "! Value '1066' of tag 'category-era' is not in its list and was removed",
          "! Value '9' of tag 'snapmode' is not in its list and was removed",
          "- Tag 'category-class' of 'scenery' has no value chosen",
          "- Tag 'category-era' of 'scenery' has no values chosen",
          "- Tag 'snapmode' of 'scenery' has no value chosen", "- Tag 'light-color' needs 3 values but has 2"}},
        {206, "Bare Grass", R"(username "Bare Grass"
kind "groundtexture"
kestro-build 3.0
texture "grass.texture"
)",
         {{"grass.texture.txt", Description("grass.tga")}},
         {"- Texture 'grass.tga' not found"}},
        {207, "Meshless Shed", R"(username "Meshless Shed"
kind "scenery"
kestro-build 3.0
mesh-table
{
  default
  {
    mesh "shed.im"
    auto-create 1
  }
}
)",
         {},
         {"- Mesh 'Meshless Shed/shed.im' not found"}},
        {208, "Misreferenced Loco", R"(username "Misreferenced Loco"
kind "traincar"
kestro-build 3.0
engine 1
enginespec )" + bogey + R"(
enginesound <kuid:500:999>
hornsound "none"
)",
         {},
         {"- Tag 'enginespec' names an asset of the wrong category", "! Asset <kuid:500:999> is not installed",
          "! Tag 'hornsound' names no asset"}},
        {209, "Pond", R"(username "Pond"
kind "water"
kestro-build 3.0
)",
         {},
         {"! Water assets are obsolete and are not checked; use the kind water2."}},
        {210, "Old Skin", R"(username "Old Skin"
kind "tintory-skin"
kestro-build 2.9
)",
         {},
         {"! Tintory skins are obsolete and are not checked."}},
        {211, "Leftover Filename", R"(username "Leftover Filename"
kind "scenery"
kestro-build 3.0
asset-filename "shed"
thumbnail
{
  image "shed.jpg"
}
)",
         {},
         {"- Obsolete tag 'asset-filename' in 'scenery'", "! Obsolete tag 'thumbnail' in 'scenery'"}},
        {212, "Unknown Tags", R"(username "Unknown Tags"
kind "scenery"
kestro-build 3.0
colour "red"
lamps
{
  0 "a"
}
.cache
{
}
)",
         {},
         {"- Unknown tag 'colour' in 'scenery'", "- Unknown tag 'lamps' in 'scenery'",
          "- Unknown tag '.cache' in 'scenery'", "- The configuration holds a '.cache' container"}},
        {213, "Teapot", R"(username "Teapot"
kind "teapot"
kestro-build 3.0
)",
         {},
         {"- The asset's kind is not known"}},
        {214, "Kindless", R"(username "Kindless"
kestro-build 3.0
)",
         {},
         {"- The configuration has no kind"}},
        {215, "Shed Alias", R"(username "Shed Alias"
kind "scenery"
kestro-build 3.0
alias <kuid:500:17>
)",
         {},
         {"! The asset is an alias of another asset"}},
        {216, "Wrong Files", R"(username "Wrong Files"
kind "scenery"
kestro-build 3.0
light-color 1
thumbnails
{
  0
  {
    image "thumb.png"
    width 64
    height 64
  }
}
mesh-table
{
  default
  {
    mesh "shed.obj"
    anim "door.wav"
  }
}
)",
         {},
         {"- Tag 'light-color' needs 3 values but has 1", "- Tag 'image' of '0' must name an image file (.bmp, .tga, .jpg, .texture)",
          "- Tag 'mesh' of 'default' must name a mesh file (.im, .lm, .pm)",
          "- Tag 'anim' of 'default' must name an animation file (.kin)"}},
        {217, "Animated Shed", R"(username "Animated Shed"
kind "scenery"
kestro-build 3.0
mesh-table
{
  default
  {
    anim "door.kin"
    mesh "shed.im"
  }
}
)",
         {},
         {"- Animation '{hash}/Animated Shed/door.kin' has no mesh that takes animations",
          "- Mesh 'Animated Shed/shed.im' not found"}},
        {218, "Unparented Arm", R"(username "Unparented Arm"
kind "scenery"
kestro-build 3.0
mesh-table
{
  arm
  {
    mesh "arm.im"
    att "a.arm"
  }
}
)",
         {},
         {"- Mesh 'Unparented Arm/arm.im' not found", "- Attachment tag of 'arm' without an 'att-parent' tag"}},
        {219, "Progressive Wagon", R"(username "Progressive Wagon"
kind "traincar"
kestro-build 3.0
mesh-table
{
  default
  {
    mesh "body.pm"
  }
}
)",
         {},
         {"- Progressive meshes (.pm) are obsolete", "- Mesh 'Progressive Wagon/body.pm' not found"}},
        {220, "Twice Idle", twiceIdle, {{"config.chump", ChumpCopyingFirstChild("kuid " + Kuid(220) + "\n" + twiceIdle, "soundscript", "idle")}},
         {"- 'idle' occurs more than once in 'soundscript'"}},
        {221, "Building Hut", R"(username "Building Hut"
kind "scenery"
kestro-build 3.0
trackside 3
type "building"
)",
         {},
         {"- Tag 'type' must be 'trackside' (rule of the tag 'type')"}},
        {222, "Uncollated Station", R"(username "Uncollated Station"
kind "buildable"
kestro-build 3.0
lod-level 1
)",
         {},
         {"- Tag 'lod-level' needs the tag 'collate-meshes'"}},
        {223, "Negative Wagon", R"(username "Negative Wagon"
kind "traincar"
kestro-build 3.0
engine 0
mass -5
)",
         {},
         {"- Tag 'mass' must not be negative"}},
        {224, "Standing Engine", R"(username "Standing Engine"
kind "engine"
kestro-build 3.0
max-speed 0
power 1000
)",
         {},
         {"- Tag 'max-speed' must not be zero"}},
        {225, "Distant Hut", R"(username "Distant Hut"
kind "scenery"
kestro-build 3.0
trackside 80
)",
         {},
         {"- Tag 'trackside' must lie between -50 and 50"}},
        {226, "Self Parent", R"(username "Self Parent"
kind "scenery"
kestro-build 3.0
mesh-table
{
  att-parent
  {
    mesh-asset <kuid:500:12>
    mesh "bench.im"
    att-parent "default"
  }
}
)",
         {},
         {"- A tag must not have the name of its container"}},
        {227, "Lamp Lights", R"(username "Lamp Lights"
kind "scenery"
kestro-build 3.0
mesh-table
{
  default
  {
    mesh-asset <kuid:500:12>
    mesh "lamp.im"
    lights
    {
      0
      {
        color 255,220,160
        range 12
      }
    }
    effects
    {
      glow
      {
        kind "corona"
        att "a.light0"
        object-lights "0,1"
      }
    }
  }
  spare
  {
    mesh-asset <kuid:500:12>
    mesh "lamp.im"
    effects
    {
      glow
      {
        kind "corona"
        att "a.light1"
        object-lights "0"
      }
    }
  }
}
)",
         {},
         {"- Light 1 is not defined", "- There is no 'lights' container"}},
        {228, "Unsized Queue", R"(username "Unsized Queue"
kind "industry"
kestro-build 3.0
queues
{
  coal
  {
    product-kuid <kuid:500:11>
    initial-count 5
  }
}
)",
         {},
         {"- Tag 'product-kuid' needs the tag 'size'"}},
        {229, "Compiled Only", R"(username "Compiled Only"
kind "scenery"
kestro-build 3.0
)",
         {{"roof.texture", "compiled"}},
         {"- Compiled texture '{folder}/roof.texture' has no texture description"}},
        {230, "Mismatched Grass", R"(username "Mismatched Grass"
kind "groundtexture"
kestro-build 3.0
texture "grass.texture"
)",
         {{"grass.texture.txt", Description("grass.tga", "alpha.tga")},
          {"grass.tga", Tga(16, 16)},
          {"alpha.tga", Tga(8, 8)}},
         {"- The primary and alpha images of '{folder}/grass.texture.txt' differ in size"}},
        {231, "Odd Grass", R"(username "Odd Grass"
kind "groundtexture"
kestro-build 3.0
texture "grass.texture"
)",
         {{"grass.texture.txt", Description("grass.jpg")}, {"grass.jpg", Jpeg(24, 16)}},
         {"- Image 'grass.jpg' is not a power of two wide and high"}},
        {232, "Cracked Grass", R"(username "Cracked Grass"
kind "groundtexture"
kestro-build 3.0
texture "grass.texture"
)",
         {{"grass.texture.txt", Description("grass.jpg")},
          {"grass.jpg", Jpeg(16, 16).substr(0, 200)},
          {"old/grass.convert-tex.txt", "Primary=grass.tga\r\n"}},
         {"- Texture file 'grass.jpg' cannot be used", "- Texture file '{folder}/old/grass.convert-tex.txt' cannot be used"}},
        {233, "Scriptless Library", R"(username "Scriptless Library"
kind "library"
kestro-build 3.0
script "missing.gs"
class "Missing"
)",
         {},
         {"- Script file '{folder}/missing.gs' not found"}},
        {234, "Dark Night", R"(username "Dark Night"
kind "scenery"
kestro-build 3.0
mesh-table
{
  night
  {
    night-mesh-base "day"
  }
}
)",
         {},
         {"! Missing tag 'mesh' was added with its default value",
          "- Tag 'night-mesh-base': 'day' not found (in 'mesh-table\\night')", "- Tag 'mesh' of 'night' has no value",
          "- Tag 'mesh' of 'night' must name a mesh file (.im, .lm, .pm)"}},
        {235, "Nameless Entry", nameless,
         {{"config.chump", ChumpCopyingFirstChild("kuid " + Kuid(235) + "\n" + nameless, "kuid-table", "")}},
         {"- Tag '' of 'kuid-table' has no name"}},
        {236, "Smoke Stack", "username \"Smoke Stack\"\nkind \"scenery\"\nkestro-build 3.0\n" + NestedSmoke(101),
         {{"puff.tga", Tga(16, 16)}},
         {"- Container 'smoke0' is nested too deeply"}},
        {.id = 237, .name = "Bare Crate", .config = R"(username "Bare Crate"
kind "scenery"
kestro-build 3.0
)", .findings = {"- Texture 'crate.texture' of the mesh '{hash}/Bare Crate/crate.im' could not be loaded"}, .mesh = "crate.im"},
        {.id = 238, .name = "Lampless Post", .config = R"(username "Lampless Post"
kind "scenery"
kestro-build 3.0
mesh-table
{
  default
  {
    mesh "lamp.im"
    auto-create 1
  }
  bulb
  {
    mesh "lamp-night.im"
    att "a.bulb"
    att-parent "default"
  }
}
)", .findings = {"- Attachment 'a.bulb' of 'bulb' is not in the mesh '{hash}/Lampless Post/lamp.im'"},
         .meshes = {"lamp.im", "lamp-night.im"}},
        {.id = 239, .name = "Misplaced Sign", .config = R"(username "Misplaced Sign"
kind "scenery"
kestro-build 3.0
mesh-table
{
  default
  {
    mesh "lamp.im"
    auto-create 1
    effects
    {
      sign
      {
        kind "name"
        att "a.name9"
        name "Kestro"
      }
    }
  }
}
)", .findings = {"- Tag 'att': 'a.name9' not found (in 'mesh-table\\default\\effects\\sign')",
                 "- Attachment point 'a.name9' is not in the mesh '{hash}/Misplaced Sign/lamp.im'"},
         .meshes = {"lamp.im"}},
        {.id = 240, .name = "Cracked Shed", .config = R"(username "Cracked Shed"
kind "scenery"
kestro-build 3.0
)", .findings = {"- Mesh 'Cracked Shed/cracked.im' cannot be loaded"}, .mesh = "cracked.im"},
        {.id = 241, .name = "Stiff Door", .config = R"(username "Stiff Door"
kind "scenery"
kestro-build 3.0
mesh-table
{
  default
  {
    mesh "door.im"
    anim "swing.kin"
    auto-create 1
  }
}
)", .findings = {"- Animation '{hash}/Stiff Door/swing.kin' cannot be loaded"}, .meshes = {"door.im"}},
        {.id = 242, .name = "Imageless Crate", .config = R"(username "Imageless Crate"
kind "scenery"
kestro-build 3.0
)", .files = {{"crate.texture.txt", Description("crate.tga")}},
         .findings = {"- Texture '{folder}/crate.tga' not found", "- Texture 'crate.tga' not found"}, .mesh = "crate.im"},
    };
}

}  // namespace corpus
