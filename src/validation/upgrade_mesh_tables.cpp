/*
 * Rewrites the loose mesh, bogey and track tags of a legacy configuration into nested containers,
 * editing the passed configuration in place. The mesh table builders compose paths from tag values
 * or the given name and put them under "mesh-table". For scenery, crossings and turntables the
 * meshes are also opened to count or pair up attachment points by name; those paths are resolved
 * against the data manager's current asset, which must therefore be set first. Crossings and
 * turntables leave an existing "mesh-table" or "attached-track" alone, while the other mesh table
 * builders write theirs unconditionally.
 */
#include "validation/upgrade_mesh_tables.h"

#include <cstdio>
#include <string>

#include "base/file_utils.h"
#include "base/kuid.h"
#include "engine/file_path.h"
#include "validation/data_manager.h"
#include "validation/mesh_data.h"

namespace VeskLib {

namespace {

using Qub::PString;

SoupHandle MeshEntry(const std::string& mesh) {
    SoupHandle entry;
    entry.SetString("mesh", mesh);
    return entry;
}

// For entries that state "auto-create" as a number; the one-argument form leaves the tag out, as
// for the night and inner turntable entries.
SoupHandle MeshEntry(const std::string& mesh, int32_t autoCreate) {
    SoupHandle entry = MeshEntry(mesh);
    entry.SetInt("auto-create", autoCreate);
    return entry;
}

void Put(SoupHandle& parent, const PString& name, SoupHandle child) { parent.SetContainer(name, child); }

// The path a builder loads a mesh from: the current asset path and the entry's mesh path.
std::string AssetMeshPath(const std::string& meshPath) {
    return Qub::Path::Join(std::string(DataManager::Instance().GetCurrentAssetPath().View()), meshPath);
}

bool LoadWithoutOwner(MeshData& holder, const std::string& meshPath) {
    return holder.Load(PString(AssetMeshPath(meshPath)), nullptr);
}

SoupHandle AttachedTrack(const KUID& track, const std::string& a, const std::string& b, int32_t adjoining) {
    SoupHandle vertices;
    vertices.SetString("0", a);
    vertices.SetString("1", b);
    SoupHandle entry;
    entry.SetKUID(track, "track");
    Put(entry, "vertices", vertices);
    entry.SetInt("useadjoiningtracktype", adjoining);
    return entry;
}

// Adds an entry for every consecutive pair of attachment points prefix + n +
// "a" and prefix + n + "b" that the mesh holds, named name + n.
void AddTrackPairs(SoupHandle& attached, const MeshData& mesh, const std::string& prefix, const std::string& name,
                   const KUID& track, int32_t adjoining) {
    // Numbers run from 0 and the first incomplete pair ends the search: with a.track0a, a.track0b
    // and a.track1a, only "track0" is added, and a later pair 2 would not be seen.
    for (int n = 0;; ++n) {
        std::string a = prefix + std::to_string(n) + "a";
        std::string b = prefix + std::to_string(n) + "b";
        if (!mesh.FindByName(PString(a)) || !mesh.FindByName(PString(b))) return;
        Put(attached, PString(name + std::to_string(n)), AttachedTrack(track, a, b, adjoining));
    }
}

}  // namespace

// For af "b" the default mesh is "b.pm" and the shadow "b_shadow/b_shadow.pm"; only the default
// gets auto-create 1.
void BuildBogeyMeshTable(const std::string& af, SoupHandle& configuration) {
    SoupHandle table;
    Put(table, "default", MeshEntry(af + ".pm", 1));
    Put(table, "shadow", MeshEntry(af + "_shadow/" + af + "_shadow.pm", 0));
    Put(configuration, "mesh-table", table);
}

void BuildTraincarMeshTable(const std::string& af, SoupHandle& configuration) {
    SoupHandle table;
    Put(table, "default", MeshEntry(Qub::Path::Join(af + "_body", af + "_body.pm"), 1));
    Put(table, "shadow", MeshEntry(Qub::Path::Join(af + "_shadow", af + "_shadow.pm"), 0));
    Put(configuration, "mesh-table", table);
}

void BuildJunctionMeshTable(SoupHandle& configuration) {
    // The names are copied out first because Mode keeps references to these strings and the loop
    // removes the tags they came from.
    std::string m0(configuration.GetString("mode0").View());
    std::string m1(configuration.GetString("mode1").View());
    SoupHandle table;
    table.MakeContainer();
    // The table is placed while still empty and filled by the loop afterwards, which relies on the
    // handle still referring to the placed container. With both modes empty it stays an empty
    // table.
    Put(configuration, "mesh-table", table);
    struct Mode {
        const std::string& name;
        const char* tag;
        const char* autoCreate;
    } modes[] = {{m0, "mode0", "1"}, {m1, "mode1", "0"}};
    for (const Mode& mode : modes) {
        if (mode.name.empty()) continue;
        // A mode named "Left" yields the mesh "Left/Left.im" under the lower-case entry "left".
        SoupHandle entry = MeshEntry(mode.name + "/" + mode.name + ".im");
        entry.SetString("auto-create", mode.autoCreate);
        Put(table, PString(LowerCaseString(mode.name)), entry);
        configuration.RemoveTag(mode.tag);
    }
}

void BuildTraincarBogeys(SoupHandle& configuration) {
    SoupHandle bogeys;
    bogeys.MakeContainer();
    int n = 0;
    // Moves one bogey tag into the list. A missing or null KUID leaves the configuration and the
    // counter n untouched, so the entries stay numbered without gaps.
    auto take = [&](const std::string& name, int32_t reversed) {
        KUID kuid = configuration.GetKUID(PString(name), KUID::Null());
        if (kuid.IsNull()) return false;
        SoupHandle entry;
        entry.SetKUID(kuid, "bogey");
        entry.SetInt("reversed", reversed);
        Put(bogeys, PString(std::to_string(n++)), entry);
        configuration.RemoveTag(PString(name));
        return true;
    };
    // Finding "bogey" or "bogey-r" makes the numbered search start at 1, so "bogey-0" is looked
    // for only when neither exists.
    int i = 0;
    if (take("bogey", 0)) i = 1;
    if (take("bogey-r", 1)) i = 1;
    // Ends at the first number with neither a plain nor a reversed tag. With bogey, bogey-1-r and
    // bogey-3, entries "0" and "1" are made, number 2 finds nothing, and bogey-3 keeps its tag.
    for (bool found = true; found; ++i) {
        found = take("bogey-" + std::to_string(i), 0);
        if (take("bogey-" + std::to_string(i) + "-r", 1)) found = true;
    }
    Put(configuration, "bogeys", bogeys);
}

int CountNameAttachments(const std::string& meshPath) {
    MeshData holder;
    if (!holder.Load(PString(meshPath), nullptr)) return 0;
    int count = 0;
    // count doubles as the number being looked for, so a.name0, a.name1 and a.name3 give 2.
    for (;; ++count) {
        PString name("a.name" + std::to_string(count));
        bool found = false;
        for (const AttachmentRecord& attachment : holder.GetAttachments())
            if (attachment.name == name) found = true;
        if (!found) return count;
    }
}

void BuildSceneryMeshTable(const std::string& af, SoupHandle& configuration) {
    SoupHandle main;
    main.SetInt("auto-create", 1);
    main.SetString("mesh", af + ".im");
    if (configuration.GetInt("auto-animation", 0) != 0) {
        main.SetString("anim", "anim.kin");
        main.SetFloat("animation-loop-speed", 1.0f);
    }
    configuration.RemoveTag("auto-animation");
    // A mesh that cannot be loaded counts 0 names, and the entry then gets no "effects" container
    // at all.
    int names = CountNameAttachments(AssetMeshPath(af + ".im"));
    if (names > 0) {
        PString fontColor = configuration.GetString("fontcolor");
        PString fontSize = configuration.GetString("fontsize");
        SoupHandle effects;
        for (int i = 0; i < names; ++i) {
            SoupHandle effect;
            effect.SetString("kind", "name");
            effect.SetString("att", "a.name" + std::to_string(i));
            if (!fontColor.IsEmpty()) effect.SetString("fontcolor", fontColor.View());
            if (!fontSize.IsEmpty()) effect.SetString("fontsize", fontSize.View());
            effect.SetString("name", "name");
            Put(effects, PString(std::to_string(i)), effect);
        }
        Put(main, "effects", effects);
    }
    SoupHandle table;
    Put(table, "default", main);
    if (configuration.HasTag("night")) {
        std::string night(configuration.GetString("night").View());
        configuration.RemoveTag("night");
        SoupHandle entry = MeshEntry(night + "/" + night + ".im");
        entry.SetString("night-mesh-base", "default");
        Put(table, "night", entry);
    }
    Put(configuration, "mesh-table", table);
}

void BuildInteriorMeshTable(SoupHandle& configuration) {
    SoupHandle table;
    table.MakeContainer();
    if (configuration.HasTag("attachment")) {
        SoupHandle attachments = configuration.GetContainer("attachment");
        for (uint32_t i = 0; i < attachments.GetTagCount(); ++i) {
            SoupHandle entry = attachments.GetContainerAt(i);
            // An attachment with an "att" but no parent is hung on "default", the entry made from
            // the "mesh" tag below.
            if (entry.HasTag("att") && !entry.HasTag("att-parent")) entry.SetString("att-parent", "default");
            Put(table, attachments.GetTagName(i), entry);
        }
        configuration.RemoveTag("attachment");
    }
    if (configuration.HasTag("mesh")) {
        Put(table, "default", MeshEntry(std::string(configuration.GetString("mesh").View()), 1));
        configuration.RemoveTag("mesh");
    }
    Put(configuration, "mesh-table", table);
}

void BuildCrossingMeshTable(SoupHandle& configuration) {
    bool loaded = false;
    MeshData mesh;
    // With a mesh table already there, no mesh is loaded, so loaded stays false and the attached
    // tracks are not built either.
    if (!configuration.HasTag("mesh-table")) {
        std::string m0(configuration.GetString("mode0").View());
        // A mode0 of "gate" gives "gate/gate.im"; without one the mesh is "mode0.im" directly in
        // the asset folder.
        std::string meshPath = m0.empty() ? std::string("mode0.im") : Qub::Path::Join(m0, m0 + ".im");
        std::string animation = Qub::Path::Join(m0, "anim.kin");
        SoupHandle entry = MeshEntry(meshPath);
        entry.SetString("anim", animation);
        entry.SetInt("auto-create", 1);
        SoupHandle table;
        Put(table, "default", entry);
        Put(configuration, "mesh-table", table);
        loaded = LoadWithoutOwner(mesh, meshPath);
        if (loaded) mesh.LoadAnimation(PString(AssetMeshPath(animation)));
        configuration.RemoveTag("mode0");
        configuration.RemoveTag("mode1");
    }
    if (!configuration.HasTag("attached-track") && loaded) {
        // A missing tag gives a null KUID, which is still written into the entries; both tags stay
        // in the configuration.
        KUID track = configuration.GetKUID("track", KUID::Null());
        KUID road = configuration.GetKUID("road", KUID::Null());
        SoupHandle attached;
        attached.MakeContainer();
        AddTrackPairs(attached, mesh, "a.road", "road", road, 1);
        AddTrackPairs(attached, mesh, "a.track", "track", track, 1);
        Put(configuration, "attached-track", attached);
    }
}

void BuildTurntableMeshTable(SoupHandle& configuration) {
    bool loaded = false;
    MeshData outer;
    MeshData inner;
    if (!configuration.HasTag("mesh-table")) {
        std::string m0(configuration.GetString("mode0").View());
        std::string m1(configuration.GetString("mode1").View());
        std::string p0 = Qub::Path::Join(m0, m0 + ".im");
        std::string p1 = Qub::Path::Join(m1, m1 + ".im");
        SoupHandle table;
        Put(table, "default", MeshEntry(p0, 1));
        Put(table, "turntable", MeshEntry(p1));
        Put(configuration, "mesh-table", table);
        bool first = LoadWithoutOwner(outer, p0);
        bool second = LoadWithoutOwner(inner, p1);
        // Both loads run before they are combined. The tracks need the outer and the inner mesh,
        // but the table is written even if one fails.
        loaded = first && second;
        configuration.RemoveTag("mode0");
        configuration.RemoveTag("mode1");
    }
    if (!configuration.HasTag("attached-track") && loaded) {
        KUID track = configuration.GetKUID("track", KUID::Null());
        SoupHandle attached;
        attached.MakeContainer();
        AddTrackPairs(attached, outer, "a.otrack", "tracko", track, 0);
        AddTrackPairs(attached, inner, "a.itrack", "tracki", track, 0);
        Put(configuration, "attached-track", attached);
        // Removed only on this path: when a mesh failed to load or "attached-track" already
        // existed, the tag survives.
        configuration.RemoveTag("track");
    }
}

}  // namespace VeskLib
