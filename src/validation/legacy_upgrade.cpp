/*
 * Rewrites a legacy configuration tree in place, as a fixed sequence of tag edits.
 * UpgradeConfigTo29 checks the build and hands over to UpgradeLegacyConfig, which first settles
 * the user name and categories, then lets RunKindRewrites build containers for the kind, and
 * finally strips leftover tags. The order carries meaning: builders read loose tags that later
 * steps delete. DataManager supplies the build, the definitions, the asset folder and the switch
 * for renaming files on disk.
 */
#include "validation/legacy_upgrade.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "assetdb/categories.h"
#include "base/file_utils.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "validation/data_manager.h"
#include "validation/upgrade_mesh_tables.h"

namespace VeskLib {

namespace {

using Qub::PString;

// Accessors in the terms of the rewrite: "present" is HasTag, a text is
// empty when GetString gives nothing.
class Config {
public:
    explicit Config(SoupHandle& soup) : soup_(soup) {}
    PString Text(const PString& name) const { return soup_.GetString(name); }
    bool Present(const PString& name) const { return soup_.HasTag(name); }
    void Remove(const PString& name) { soup_.RemoveTag(name); }
    void Set(const PString& name, std::string_view text) { soup_.SetString(name, text); }
    // Moves the text of from to to (when from is present), then drops from.
    void Rename(const PString& from, const PString& to, bool keepExisting) {
        if (!Present(from)) return;
        // With keepExisting false the old name wins: "scriptlibrary" replaces a "script" that is
        // already there. With true an existing target keeps its text and the old tag is just
        // dropped.
        if (!keepExisting || !Present(to)) Set(to, Text(from).View());
        Remove(from);
    }
    SoupHandle& Soup() { return soup_; }

private:
    SoupHandle& soup_;
};

bool KindIs(const PString& kind, const char* name) { return kind.EqualsIgnoreCase(name); }

// The numbered tags prefix + "0", "1", ... joined by ";" into one list tag;
// a missing "0" is skipped, the first later gap ends the list.
void MergeNumberedCategories(Config& c, const char* prefix, const char* target, bool upperCase, bool eras) {
    std::string joined;
    bool found = false;
    for (uint32_t i = 0;; ++i) {
        PString name(std::string(prefix) + std::to_string(i));
        PString item = c.Text(name);
        if (item.IsEmpty()) {
            // Lists may start at 0 or at 1, so only an empty "0" is passed over. With "0" and "2"
            // present the loop ends at 1, and "2" stays in the configuration as a tag of its own.
            if (i == 0) continue;
            break;
        }
        std::string text(upperCase ? item.ToUpper().View() : item.View());
        // Eras are written as decades: "1960" becomes "1960s" while "1950s" stays. An empty item
        // has left the loop above, so back() has a character to read.
        if (eras && text.back() != 's') text.push_back('s');
        if (found) joined.push_back(';');
        joined += text;
        found = true;
        c.Remove(name);
    }
    if (found) c.Set(PString(target), joined);
}

// An "rgb" of fewer than three comma-separated items goes.
void DropShortRgb(Config& c) {
    static const PString kRgb("rgb");
    if (!c.Present(kRgb)) return;
    PString rgb = c.Text(kRgb);
    std::string_view text = rgb.View();
    // Counts commas, not values: "255,0" has no second comma and goes, "255,0," has nothing after
    // it and goes too, "255,0,0" stays.
    size_t first = text.find(',');
    size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
    if (second == std::string_view::npos || second + 1 >= text.size()) c.Remove(kRgb);
}

void MakeThumbnail(Config& c) {
    static const PString kIcon("icon-texture");
    static const PString kThumbnails("thumbnails");
    // An existing "thumbnails" wins, and "icon-texture" is then left in place. After a conversion
    // the icon tag is gone, so the second call made for a behavior does nothing.
    if (!c.Present(kIcon) || c.Present(kThumbnails)) return;
    SoupHandle entry;
    entry.SetString("image", c.Text(kIcon).View());
    entry.SetInt("width", 64);
    entry.SetInt("height", 64);
    SoupHandle thumbnails;
    thumbnails.SetContainer("0", entry);
    c.Soup().SetContainer(kThumbnails, thumbnails);
    c.Remove(kIcon);
}

void UpgradeInteriorCameras(Config& c) {
    static const PString kCamera("camera");
    static const PString kCameraList("cameralist");
    if (c.Present(kCamera)) {
        SoupHandle list = c.Soup().GetContainer(kCameraList);
        if (list.IsNull()) {
            list.MakeContainer();
            c.Soup().SetContainer(kCameraList, list);
        }
        // The name comes from the count before the insertion, so an empty list yields "camera0"
        // and a list of two yields "camera2".
        PString name("camera" + std::to_string(list.GetTagCount()));
        std::vector<float> values;
        c.Soup().GetFloatArray(kCamera, values);
        // Two zeros are appended to the old values: 1,2,3 becomes 1,2,3,0,0.
        values.push_back(0.0f);
        values.push_back(0.0f);
        list.SetFloatArray(name, values);
        c.Remove(kCamera);
    }
    if (!c.Present("cameradefault")) c.Soup().SetInt("cameradefault", 0);
}

// Effects of kind "name" without a name are named after their own tag.
void NameMeshTableEffects(Config& c) {
    SoupHandle table = c.Soup().GetContainer("mesh-table");
    for (uint32_t i = 0; i < table.GetTagCount(); ++i) {
        SoupHandle entry = table.GetContainerAt(i);
        if (!entry.HasTag("effects")) continue;
        SoupHandle effects = entry.GetContainer("effects");
        for (uint32_t j = 0; j < effects.GetTagCount(); ++j) {
            SoupHandle effect = effects.GetContainerAt(j);
            if (effect.IsNull()) continue;
            // A name already set is kept; only an empty one takes the tag name, so an effect
            // "plate" gets name=plate.
            if (effect.GetString("kind") == PString("name") && effect.GetString("name").IsEmpty())
                effect.SetString("name", effects.GetTagName(j).View());
        }
    }
}

// Each "sound" list of the sound script: an entry without a value is named
// by its position and holds its old name.
void UpgradeSoundLists(Config& c) {
    static const PString kSound("sound");
    SoupHandle script = c.Soup().GetContainer("soundscript");
    for (uint32_t i = 0; i < script.GetTagCount(); ++i) {
        SoupHandle entry = script.GetContainerAt(i);
        SoupHandle sound = entry.GetContainer(kSound);
        if (sound.IsNull()) continue;
        SoupHandle upgraded;
        upgraded.MakeContainer();
        for (uint32_t j = 0; j < sound.GetTagCount(); ++j) {
            PString name = sound.GetTagName(j);
            PString text = sound.GetString(name);
            // The position counts the entries with values as well: "horn.wav" in first place
            // becomes 0=horn.wav, and a following loud=yes keeps its name. The list is rebuilt in
            // a new container, so the indexes of the one being read do not shift.
            if (text.IsEmpty())
                upgraded.SetString(PString(std::to_string(j)), name.View());
            else
                upgraded.SetString(name, text.View());
        }
        entry.RemoveTag(kSound);
        entry.SetContainer(kSound, upgraded);
    }
}

void SetCategoryDefaults(Config& c, const PString& kind) {
    static const PString kEra("category-era");
    static const PString kClass("category-class");
    static const PString kRegion("category-region");
    if (c.Text(kEra).IsEmpty()) c.Set(kEra, "1800s");
    // The class is judged together with the kind: a text that gives no category for this kind is
    // replaced just like a missing one.
    if (PymCategoryFromLegacyClass(kind.View(), c.Text(kClass).View()).empty()) c.Set(kClass, "ZX");
    PString region = c.Text(kRegion);
    // The whole text is compared, ignoring case, so "eu" becomes "00" but a merged list such as
    // "US;EU" matches no word and stays.
    bool worldwide = false;
    for (const char* word : {"EU", "any region in the world", "World Trees", "ALL"})
        if (region.EqualsIgnoreCase(word)) worldwide = true;
    if (region.IsEmpty() || worldwide) c.Set(kRegion, "00");
}

void RemoveAll(Config& c, std::initializer_list<const char*> names) {
    for (const char* name : names) c.Remove(PString(name));
}

// Removes the top-level tags, from the last to the first, for which drop is true.
template <typename Drop>
void RemoveTagsBackwards(SoupHandle& soup, Drop drop) {
    // Going backwards, a removal shifts only tags that were already visited. The decrement inside
    // the condition lets the unsigned index stop after 0 and handles an empty tree. GetChunk() is
    // used directly, so callers rule out a null handle first.
    for (uint32_t i = soup.GetTagCount(); i-- > 0;) {
        PString name;
        ZRCChunk::Ref chunk = soup.GetChunk()->GetChildAt(i, &name);
        if (drop(name)) soup.GetChunk()->RemoveChild(chunk.Get());
    }
}

// The subpossibility names of every top-level definition, for IsKnownTopLevelTag.
class KnownTopLevelTags {
public:
    KnownTopLevelTags() {
        SoupHandle definitions = DataManager::Instance().GetDefinitions();
        for (uint32_t i = 0; i < definitions.GetTagCount(); ++i) {
            SoupHandle definition = definitions.GetContainerAt(i);
            if (definition.GetInt("top-level", 0) == 0) continue;
            SoupHandle subpossibilities = definition.GetContainer("subpossibilities");
            // Only subpossibilities that are containers count as known names; plain value tags
            // beside them are ignored.
            for (uint32_t j = 0; j < subpossibilities.GetTagCount(); ++j)
                if (subpossibilities.GetTagTypeAt(j) == kZRCContainer)
                    names_.insert(subpossibilities.GetTagName(j).NodePointer());
        }
    }
    bool Contains(const PString& name) const { return names_.count(name.NodePointer()) != 0; }

private:
    // Holds the node pointers of names instead of their text, so a lookup depends on equal names
    // sharing one node. The set reflects the definitions at construction, which therefore have to
    // be loaded beforehand.
    std::unordered_set<const void*> names_;
};

void RemoveDescriptionOverflow(SoupHandle& soup, const KnownTopLevelTags& known) {
    static const PString kDescription("description");
    uint32_t count = soup.GetTagCount();
    uint32_t at = 0;
    while (at < count && soup.GetTagName(at) != kDescription) ++at;
    // Chunks are collected first and removed afterwards, because a removal during the scan would
    // shift the indexes. Without a "description", at equals count and the scan does not start. For
    // description, second, third, known, after, the scan stops at "known": second and third go,
    // "after" stays.
    std::vector<ZRCChunk::Ref> overflow;
    for (uint32_t i = at + 1; i < count; ++i) {
        PString name;
        ZRCChunk::Ref chunk = soup.GetChunk()->GetChildAt(i, &name);
        if (soup.GetTagTypeAt(i) == kZRCContainer || known.Contains(name)) break;
        overflow.push_back(chunk);
    }
    for (const ZRCChunk::Ref& chunk : overflow) soup.GetChunk()->RemoveChild(chunk.Get());
}

void RemoveAssetPrefixedTags(SoupHandle& soup, const KnownTopLevelTags& known) {
    soup.RemoveTag("asset");
    if (soup.IsNull()) return;
    RemoveTagsBackwards(soup, [&](const PString& name) {
        // The bare name "asset-" matches as well. A name the definitions know, such as
        // "asset-kept" in the tests, survives.
        return name.View().substr(0, 6) == "asset-" && !known.Contains(name);
    });
}

void RunKindRewrites(Config& c, const PString& kind, const std::string& af) {
    DataManager& data = DataManager::Instance();
    static const PString kMeshTable("mesh-table");
    bool hasAf = !af.empty();
    // Taken once, before a builder runs. That is enough because the kind equals at most one of the
    // names below that build a table, so a table made here cannot meet a second builder.
    bool noTable = !c.Present(kMeshTable);
    SoupHandle& soup = c.Soup();

    if (KindIs(kind, "bogey")) {
        if (hasAf && noTable) BuildBogeyMeshTable(af, soup);
        c.Remove("light");
    }
    if (KindIs(kind, "behavior")) MakeThumbnail(c);
    if (KindIs(kind, "groundtexture") || KindIs(kind, "texture")) {
        c.Remove("rgb");
        if (hasAf && !c.Present("texture")) c.Set("texture", af + ".texture");
        c.Remove("light");
    }
    if (KindIs(kind, "mesh")) c.Remove("light");
    if (KindIs(kind, "mojunction") && hasAf && noTable) BuildJunctionMeshTable(soup);
    if (KindIs(kind, "mocrossing")) {
        if (hasAf && noTable) BuildCrossingMeshTable(soup);
        // Has to follow the builder, which takes the track and road ids for "attached-track" from
        // these two tags.
        RemoveAll(c, {"track", "road"});
    }
    if (KindIs(kind, "turntable") && hasAf && noTable) BuildTurntableMeshTable(soup);
    if (KindIs(kind, "traincar")) {
        if (hasAf && noTable) BuildTraincarMeshTable(af, soup);
        // Does not depend on "asset-filename" or on the mesh table, unlike the builder above: a
        // traincar without "bogeys" gets the list in either case.
        if (!c.Present("bogeys")) BuildTraincarBogeys(soup);
        if (soup.GetTagType("running-numbers") == kZRCContainer) c.Remove("running-numbers");
    }
    if (KindIs(kind, "track") && hasAf) c.Remove("height");
    if ((KindIs(kind, "track") || KindIs(kind, "bridge")) && hasAf) {
        c.Remove("mini");
        if (data.GetRenameFiles()) {
            if (soup.GetFloat("casts_shadows", 0.0f) > 0.0f) {
                // The file is renamed before its folder; the other way round this path would no
                // longer exist. For "body", body_shadow/body_shadow.im ends up as
                // default/default_shadow.im.
                RenameAssetFile(af + "_shadow/" + af + "_shadow.im", af + "_shadow/default_shadow.im");
                RenameAssetFile(af + "_shadow/", "default/");
            }
            RenameAssetFile(af + ".im", "default.im");
        }
    }
    if (KindIs(kind, "scenery")) {
        if (hasAf && noTable) BuildSceneryMeshTable(af, soup);
        c.Remove("bendy");
    }
    if (KindIs(kind, "map") && hasAf && data.GetRenameFiles())
        for (const char* ext : {".bmk", ".obs", ".gnd", ".trk"}) RenameAssetFile(af + ext, std::string("mapfile") + ext);
    if (KindIs(kind, "interior") && hasAf && noTable) BuildInteriorMeshTable(soup);
}

}  // namespace

void UpgradeConfigTo29(SoupHandle& configuration) {
    if (ScaledBuild(DataManager::Instance().GetBuild()) >= 290) return;
    UpgradeLegacyConfig(configuration);
    configuration.SetFloat("kestro-build", 2.9f);
}

void UpgradeLegacyConfig(SoupHandle& configuration) {
    Config c(configuration);
    static const PString kUsername("username");
    static const PString kName("name");
    static const PString kAssetFilename("asset-filename");
    static const PString kKind("kind");
    static const PString kRegion("region");

    if (c.Text(kUsername).IsEmpty()) {
        if (!c.Text(kName).IsEmpty()) {
            c.Set(kUsername, c.Text(kName).View());
            c.Remove(kName);
        } else if (!c.Text(kAssetFilename).IsEmpty()) {
            c.Set(kUsername, c.Text(kAssetFilename).View());
        }
    }
    // A map keeps its region only when it reads as a KUID. For other kinds the tag is dropped
    // further down whatever it holds.
    if (c.Text(kKind) == PString("map") && configuration.GetKUID(kRegion, KUID::Null()).IsNull()) c.Remove(kRegion);
    RemoveAll(c, {"thumbnail", ".cache", "__filename", "__dir"});
    // Merging comes before SetCategoryDefaults so that the defaults see the finished list: a
    // single "eu" is merged to "EU" and then becomes "00".
    MergeNumberedCategories(c, "category-region-", "category-region", true, false);
    MergeNumberedCategories(c, "category-era-", "category-era", false, true);
    if (c.Text("license").IsEmpty()) c.Remove("license");
    DropShortRgb(c);
    c.Rename("scriptlibrary", "script", false);
    c.Rename("classlibrary", "class", false);

    // Copied into a string because the tag is removed on the next line, while the kind rewrites
    // still need the name for mesh and file paths.
    std::string af(c.Text(kAssetFilename).View());
    c.Remove(kAssetFilename);
    PString kind = c.Text(kKind);

    RunKindRewrites(c, kind, af);
    if (KindIs(kind, "interior")) UpgradeInteriorCameras(c);
    // These can go only after RunKindRewrites, since the scenery builder copies the font colour
    // into the name effects it creates.
    RemoveAll(c, {"fontsize", "fontcolor"});
    if (c.Present("mesh-table")) {
        // Also true for a table built a moment ago; by then the scenery builder has turned "night"
        // into a table entry of its own.
        c.Remove("night");
        NameMeshTableEffects(c);
    }
    c.Remove("type");
    if (!KindIs(kind, "map")) c.Remove(kRegion);
    UpgradeSoundLists(c);
    // A mospeedboard loses "function" in any case, other kinds only when "trackside" is present; a
    // mosignal keeps it.
    if (KindIs(kind, "mospeedboard"))
        c.Remove("function");
    else if (c.Present("trackside") && !KindIs(kind, "mosignal"))
        c.Remove("function");
    // With file renaming switched on, categories are left as they are and no defaults are filled
    // in.
    if (!DataManager::Instance().GetRenameFiles()) SetCategoryDefaults(c, kind);
    MakeThumbnail(c);
    RemoveAll(c, {";", "\"", "rem", "licence", "disclaimer:", "licence:", "licence:-", "name-ru", "name-es",
                  "name-fr", "name-pl", "name-de", "name-it", "name-cz", "name-cn", "name-nl", "origin", "objremarks",
                  "origregion", "orgname", "origname", "molvi", "company", "kestro", "kestro_build", "train-build",
                  "version", "obsolete"});
    // "auteur" overrides an existing "author". Setting a tag that exists moves it to the end of
    // the tree, which is why rewritten tags come last in the result.
    if (c.Present("auteur")) {
        c.Set("author", c.Text("auteur").View());
        c.Remove("auteur");
    }
    // In these four renames the new name has priority: a "name" that still stands beside a filled
    // "username" is dropped without changing it.
    c.Rename("organization", "organisation", true);
    c.Rename("user-name", "username", true);
    c.Rename("name", "username", true);
    c.Rename("description:", "description", true);

    // Built once for both passes below, as its constructor walks the complete definitions.
    KnownTopLevelTags known;
    RemoveDescriptionOverflow(configuration, known);
    RemoveAssetPrefixedTags(configuration, known);
    RemoveAll(c, {"by", "you", "this", "the", "these", "-", "all", "copyright", "use", "have", "check", "only", "keep",
                  "for", "in", "alternate", "feel", "no", "contact", "created", "//", ";", "*"});
    // Counts up from "0" and stops at the first gap: of 0, 1 and 3 the tag "3" remains.
    for (uint32_t i = 0; c.Present(PString(std::to_string(i))); ++i) c.Remove(PString(std::to_string(i)));
    // RemoveTagsBackwards works on the chunk of the handle, so an invalid configuration is kept
    // away from it.
    if (configuration.IsValid()) {
        RemoveTagsBackwards(configuration, [](const PString& name) {
            return name.View().find_first_of("\"'{}") != std::string_view::npos;
        });
    }

    // Runs last, when the renames above have settled which text is the user name. Everything from
    // the first CR or LF is cut: "Ann\r\nx" becomes "Ann".
    std::string username(c.Text(kUsername).View());
    size_t cut = username.find_first_of("\r\n");
    if (cut != std::string::npos) c.Set(kUsername, username.substr(0, cut));
}

void RenameIfExists(const std::string& from, const std::string& to) {
    // Exists gives 0 for a path that is there, so the comparison with 0 is the positive case.
    if (Qub::File::Exists(from) == 0) Qub::File::Rename(from, to);
}

void RenameAssetFile(const std::string& from, const std::string& to) {
    // Names from a configuration never reach outside the asset's folder.
    if (Qub::Path::ClimbsOut(from) || Qub::Path::ClimbsOut(to) || Qub::Path::IsAbsolute(from) ||
        Qub::Path::IsAbsolute(to))
        return;
    std::string folder = DataManager::Instance().GetAssetFolder();
    RenameIfExists(Qub::Path::Join(folder, from), Qub::Path::Join(folder, to));
}

// Collects the known names anew on each call; code that checks many names does better with one
// KnownTopLevelTags, as UpgradeLegacyConfig does.
bool IsKnownTopLevelTag(const Qub::PString& name) { return KnownTopLevelTags().Contains(name); }

void RemoveDescriptionOverflow(SoupHandle& configuration) {
    RemoveDescriptionOverflow(configuration, KnownTopLevelTags());
}

void RemoveAssetPrefixedTags(SoupHandle& configuration) { RemoveAssetPrefixedTags(configuration, KnownTopLevelTags()); }

}  // namespace VeskLib
