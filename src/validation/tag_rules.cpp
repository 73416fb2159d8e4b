/*
 * Judges tag values against the rules a definition can name, and holds the container rule and the
 * checks that writers call directly. A rule gets the tag and its parameters, looks at the value,
 * at neighbouring tags and containers, or at files and meshes, and answers true or false. Findings
 * go to the ErrorHandler with texts from the DataManager, so both singletons must exist when a
 * rule runs. A false result doesn't imply a message: several rules refuse an empty value silently.
 * KUID references are looked up in the asset index under its access guard.
 */
#include "validation/tag_rules.h"

#include <cstdlib>
#include <string>
#include <unordered_map>

#include "assetdb/access_guard.h"
#include "assetdb/asset_index.h"
#include "assetdb/category_lists.h"
#include "base/file_utils.h"
#include "base/kuid.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "validation/container.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/mesh_data.h"
#include "validation/messages.h"

namespace VeskLib {

namespace {

ErrorHandler& Errors() { return ErrorHandler::Instance(); }
DataManager& Data() { return DataManager::Instance(); }

// The constant false lets a rule report and fail in a single return statement.
bool TagError(Tag& tag, int message, std::initializer_list<TextArg> args) {
    Errors().TagError(Data().Message(message, args), &tag);
    return false;
}

// Gives the container two levels above the tag's owner, or null when the chain ends earlier.
Container* Grandparent(const Tag& tag) {
    Container* owner = tag.GetOwner();
    Container* parent = owner ? owner->GetParent() : nullptr;
    return parent ? parent->GetParent() : nullptr;
}

// The tag passes on the strength of its sibling "type". A wrong type is reported on that sibling,
// where the value has to change; when there is no such tag, the error goes on the checked tag
// itself.
bool IsTracksideType(Tag& tag, const SoupHandle&) {
    static const Qub::PString kType("type");
    static const Qub::PString kTrackside("trackside");
    Tag* type = tag.GetOwner() ? tag.GetOwner()->FindTag(kType) : nullptr;
    if (type && type->GetValue() == kTrackside) return true;
    if (type) {
        Errors().TagError(Data().Message(kMsgWrongType, {type->GetName(), kTrackside, tag.GetName()}), type);
        return false;
    }
    return TagError(tag, kMsgNoTypeTag, {tag.GetName(), kType, kTrackside});
}

bool NeedCollateMeshes(Tag& tag, const SoupHandle&) {
    static const Qub::PString kCollate("collate-meshes");
    if (tag.GetOwner() && tag.GetOwner()->FindTag(kCollate)) return true;
    return TagError(tag, kMsgNeedsCollateMeshes, {tag.GetName(), kCollate});
}

bool IsPositive(Tag& tag, const SoupHandle&) {
    if (tag.GetValue().IsEmpty()) return false;
    // Zero passes here. The negated comparison also refuses a NaN, which v < 0 would let through.
    for (float v : ParseFloatList(tag.GetValue().View()))
        if (!(v >= 0)) return TagError(tag, kMsgNotPositive, {tag.GetName()});
    return true;
}

// Text that isn't a number reads as 0 and fails, and so does "1, 2", whose blank after the comma
// yields a 0 between the two numbers.
bool IsNotZero(Tag& tag, const SoupHandle&) {
    if (tag.GetValue().IsEmpty()) return false;
    for (float v : ParseFloatList(tag.GetValue().View()))
        if (v == 0) return TagError(tag, kMsgZero, {tag.GetName()});
    return true;
}

// A value starting with a slash, or an asset lying in an archive, passes without a file lookup.
// Otherwise the extension is replaced, so "tool" and "tool.gse" both lead to tool.gse first and
// then tool.gs. File::Exists gives 0 for a file that is there.
bool ScriptFileExists(Tag& tag, const SoupHandle&) {
    DataManager& data = Data();
    std::string value(tag.GetValue().View());
    if (value.empty()) return false;
    if (value[0] == '/') return true;
    Qub::PString location = data.GetAssetLocation();
    if (location != Qub::PString(GetRootFolder()) && SubstArchiveExists(location)) return true;
    std::string path = Qub::Path::Join(data.GetAssetFolder(), value);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (Qub::File::Exists(Qub::Path::SetExt(path, "gse")) == 0) return true;
    std::string source = Qub::Path::SetExt(path, "gs");
    if (Qub::File::Exists(source) == 0) return true;
    return TagError(tag, kMsgScriptMissing, {source});
}

// Both limits are inclusive, and a missing one reads as 0. The whole list is checked before
// reporting, so "-1,11" against 0 to 10 gives one message, not two.
bool Range(Tag& tag, const SoupHandle& parameters) {
    if (tag.GetValue().IsEmpty()) return false;
    double min = std::atof(parameters.GetString("min").c_str());
    double max = std::atof(parameters.GetString("max").c_str());
    bool passed = true;
    for (float v : ParseFloatList(tag.GetValue().View()))
        if (v < min || v > max) passed = false;
    if (!passed) TagError(tag, kMsgOutOfRange, {tag.GetName(), min, max});
    return passed;
}

// A missing "size" parameter or an empty value fails without a message, whatever the build. The
// count itself matters only from build 2.89 on.
bool ArraySize(Tag& tag, const SoupHandle& parameters) {
    static const Qub::PString kSize("size");
    if (!parameters.HasTag(kSize)) return false;
    long long size = std::strtoll(parameters.GetString(kSize).c_str(), nullptr, 10);
    if (tag.GetValue().IsEmpty()) return false;
    if (Data().GetBuild() < 2.89f) return true;
    size_t count = ParseFloatList(tag.GetValue().View()).size();
    if (static_cast<long long>(count) == size) return true;
    return TagError(tag, kMsgFloatCount, {tag.GetName(), size, count});
}

bool NotOwnParent(Tag& tag, const SoupHandle&) {
    if (!tag.GetOwner() || tag.GetName() != tag.GetOwner()->GetName()) return true;
    return TagError(tag, kMsgOwnParent, {});
}

// Looks for the value among the attachment names of the mesh found for the tag's grandparent.
// Without a grandparent or a mesh it fails without a message.
bool MustBeOwnParent(Tag& tag, const SoupHandle&) {
    Container* grandparent = Grandparent(tag);
    const MeshData* mesh = grandparent ? Data().FindContainerMesh(grandparent) : nullptr;
    if (!mesh) return false;
    for (const AttachmentRecord& attachment : mesh->GetAttachments())
        if (attachment.name == tag.GetValue()) return true;
    return TagError(tag, kMsgNoSuchAttachment, {tag.GetValue(), mesh->GetMeshLabel()});
}

// Light numbers are the names of child containers in the grandparent's first "lights" container:
// "0,2" needs children "0" and "2". Each missing number gets its own error. An empty value parses
// as a single 0, so it asks for light 0.
bool MustBeInLightContainer(Tag& tag, const SoupHandle&) {
    static const Qub::PString kLights("lights");
    Container* grandparent = Grandparent(tag);
    if (!grandparent) return false;
    const std::vector<Container*>& lights = grandparent->FindChildren(kLights);
    if (lights.empty()) return TagError(tag, kMsgNoLights, {});
    bool passed = true;
    for (int32_t light : ParseIntList(tag.GetValue().View()))
        if (lights.front()->FindChildren(Qub::PString(std::to_string(light))).empty())
            passed = TagError(tag, kMsgNoSuchLight, {light});
    return passed;
}

// The parameters "0" and "1" name two tags that must both be in the owner. The two tests are
// independent, so with neither tag there both messages appear, each naming the other tag as its
// partner. An "initial-count" of "0" needs no pair.
bool MustBePaired(Tag& tag, const SoupHandle& parameters) {
    if (tag.GetName() == Qub::PString("initial-count") && tag.GetValue() == Qub::PString("0")) return true;
    Qub::PString a = parameters.GetString("0");
    Qub::PString b = parameters.GetString("1");
    Container* owner = tag.GetOwner();
    bool hasA = owner && owner->FindTag(a);
    bool hasB = owner && owner->FindTag(b);
    if (!hasA) TagError(tag, kMsgUnpaired, {b, a});
    if (!hasB) TagError(tag, kMsgUnpaired, {a, b});
    return hasA && hasB;
}

// What the index says of a referenced asset.
struct ReferencedAsset {
    bool onDisk = false;
    Qub::String categoryClass;
};

// Resolves the KUID through the index's resolution table and finds its record.
bool LookUpAsset(const KUID& kuid, KUID& resolved, ReferencedAsset& asset) {
    // Set before anything can fail, so that the caller has a KUID to name in its warning even when
    // the guard isn't held.
    resolved = kuid;
    PymAccessGuard guard(false, 0);
    if (!guard.IsHeld()) return false;
    resolved = PymResolveKUID(kuid);
    const PymAssetRecord* record = gPymAssetIndex.FindRecord(resolved);
    if (!record) return false;
    // The caller gets these two facts instead of the record pointer, so it needs no access to the
    // index once the guard is gone.
    asset.onDisk = record->IsLocal();
    asset.categoryClass = record->categoryClass.Str();
    return true;
}

}  // namespace

const std::vector<TagRuleEntry>& TagRuleTable() {
    // Built on the first call, so no other file's static initialisation has to come before it.
    // BindTagRules compares these names exactly, in lower case as written.
    static const std::vector<TagRuleEntry> kTable = {
        {Qub::PString("istracksidetype"), IsTracksideType},
        {Qub::PString("needcollatemeshes"), NeedCollateMeshes},
        {Qub::PString("ispositive"), IsPositive},
        {Qub::PString("isnotzero"), IsNotZero},
        {Qub::PString("scriptfileexists"), ScriptFileExists},
        {Qub::PString("range"), Range},
        {Qub::PString("arraysize"), ArraySize},
        {Qub::PString("notownparent"), NotOwnParent},
        {Qub::PString("mustbeownparent"), MustBeOwnParent},
        {Qub::PString("mustbeinlightcontainer"), MustBeInLightContainer},
        {Qub::PString("mustbepaired"), MustBePaired},
    };
    return kTable;
}

const Qub::PString& UniqueNamesRuleName() {
    static const Qub::PString kName("uniquenames");
    return kName;
}

namespace {

// Reports, for the first item of each name, every later item of that name,
// as a check of every pair in order would find them.
template <typename Item, typename NameOf, typename Report>
bool ReportRepeatedNames(const std::vector<Item*>& items, NameOf nameOf, Report report) {
    // Names are grouped by node pointer, which relies on equal names sharing one node. For x, y,
    // x, x the group of x is 0, 2, 3: index 0 reports items 2 and 3, and those two are skipped
    // later because they don't lead their group. This keeps the work linear.
    std::unordered_map<const void*, std::vector<size_t>> byName;
    for (size_t i = 0; i < items.size(); ++i) byName[nameOf(items[i]).NodePointer()].push_back(i);
    bool unique = true;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::vector<size_t>& same = byName[nameOf(items[i]).NodePointer()];
        if (same.size() < 2 || same.front() != i) continue;
        unique = false;
        for (size_t k = 1; k < same.size(); ++k) report(items[same[k]]);
    }
    return unique;
}

}  // namespace

// Children and tags are compared apart, so a child and a tag may share a name. Both results are
// computed before they are joined, so that repeated children don't hide repeated tags.
bool UniqueNamesRule(Container& container, const SoupHandle&) {
    DataManager& data = Data();
    bool children = ReportRepeatedNames(
        container.GetChildren(), [](const Container* c) -> const Qub::PString& { return c->GetName(); },
        [&](Container* child) {
            Errors().ContainerError(data.Message(kMsgNotUnique, {child->GetName(), container.GetName()}), child);
        });
    bool tags = ReportRepeatedNames(
        container.GetTags(), [](const Tag* t) -> const Qub::PString& { return t->GetName(); },
        [&](Tag* tag) { Errors().TagError(data.Message(kMsgNotUnique, {tag->GetName(), container.GetName()}), tag); });
    return children && tags;
}

// Empty pieces count too: "1, 2" holds three numbers, and "4 " holds two.
bool CheckFloatCount(Tag& tag, int count) {
    if (tag.GetValue().IsEmpty()) return false;
    if (Data().GetBuild() < 2.89f) return true;
    size_t found = ParseFloatList(tag.GetValue().View()).size();
    if (found == static_cast<size_t>(count)) return true;
    return TagError(tag, kMsgFloatCount, {tag.GetName(), count, found});
}

// The order matters: entries of "obsolete-table" are let through before any lookup, and a null
// KUID stops before the index is asked. The warnings name the resolved KUID, which can differ from
// the one written in the tag.
bool CheckKuidReference(Tag& tag) {
    if (tag.GetOwner() && tag.GetOwner()->GetName() == Qub::PString("obsolete-table")) return true;
    KUID kuid = tag.GetValue().IsEmpty() ? KUID::Null() : ParseKUID(tag.GetValue().c_str(), false);
    if (kuid.IsNull()) {
        Errors().TagWarning(Data().Message(kMsgNullKuid, {tag.GetName()}), &tag);
        return true;
    }
    KUID resolved;
    ReferencedAsset asset;
    if (!LookUpAsset(kuid, resolved, asset)) {
        Errors().TagWarning(Data().Message(kMsgKuidUnknown, {KUIDToTag(resolved)}), &tag);
        return true;
    }
    if (!asset.onDisk) {
        Errors().TagWarning(Data().Message(kMsgKuidNotOnDisk, {KUIDToTag(resolved)}), &tag);
        return true;
    }
    // An empty category list accepts every asset, and a tag named "mesh-asset" is exempt from the
    // comparison.
    if (!tag.GetCategoryList().IsEmpty() &&
        !PymCategoryListMatches(tag.GetCategoryList().View(), asset.categoryClass.View()) &&
        tag.GetName() != Qub::PString("mesh-asset"))
        return TagError(tag, kMsgKuidCategory, {tag.GetName()});
    return true;
}

}  // namespace VeskLib
