// Building the checked tree: the root's set-up from the configuration, the
// definition look-ups, inherited definitions, default and missing tags and
// the child nodes.
#include "validation/container.h"

#include <algorithm>
#include <cstdlib>

#include "base/file_utils.h"
#include "base/log.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/legacy_upgrade.h"
#include "validation/messages.h"
#include "validation/tag_rules.h"

namespace VeskLib {

namespace {

// Inheritance chains longer than this are taken for hostile definitions.
constexpr size_t kMaxInheritanceDepth = 32;

ErrorHandler& Errors() { return ErrorHandler::Instance(); }
DataManager& Data() { return DataManager::Instance(); }

// A text shorter than the prefix compares unequal, since substr from 0 just returns what there is.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Puts the chunk into the container under the name, replacing (and moving to
// the end) an entry of that name; the chunk is shared, not copied.
void ReplaceEntry(SoupHandle& target, const Qub::PString& name, ZRCChunk* chunk) {
    // The removal comes first, so that a name already present ends up with one entry, at the end,
    // and not with two.
    target.RemoveTag(name);
    target.GetOrMakeContainer()->AddChild(name, chunk);
}

// Every entry of source replaces the entry of the same name in target, in order.
void ReplaceEntries(SoupHandle& target, const SoupHandle& source) {
    // A source without tags leaves the target as it was, so callers can pass a section that a
    // definition does not have.
    uint32_t count = source.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name;
        // The Ref holds the chunk while it is being entered in the target.
        ZRCChunk::Ref chunk = source.GetChunk()->GetChildAt(i, &name);
        ReplaceEntry(target, name, chunk.Get());
    }
}

// The number at the start of a text as the C library reads it: blanks and a
// sign, then digits; 0 when there are none.
bool StartsWithNonZeroNumber(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    // One sign at most is skipped. "-05" goes past the sign and the 0 and is true at the 5; "000"
    // and "x7" are false.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    for (; at < text.size() && IsDigit(text[at]); ++at)
        if (text[at] != '0') return true;
    return false;
}

// The name a numbered value tag falls back to: "mesh12" and "mesh7" give "mesh0".
Qub::PString SequenceBase(std::string_view name) {
    // Two digits are cut only when at least two characters remain in front: "mesh12" gives
    // "mesh0", but "a12" is too short for this and goes on to the one-digit case, which gives
    // "a10". Of three digits only the last two go, so "mesh123" gives "mesh10".
    if (name.size() > 3 && IsDigit(name[name.size() - 1]) && IsDigit(name[name.size() - 2]))
        return Qub::PString(std::string(name.substr(0, name.size() - 2)) + "0");
    if (name.size() > 2 && IsDigit(name.back())) return Qub::PString(std::string(name.substr(0, name.size() - 1)) + "0");
    // An empty result means that there is no numbered name to fall back to, as for "mesh" or the
    // two-character "m1".
    return Qub::PString();
}

// The compulsory tags that ProcessMissingTags does not ask for when the owner has a "file" tag.
bool IsNoFileTag(const Qub::PString& name) {
    for (const char* word : {"lifetime", "maxsize", "minsize", "rate", "velocity"})
        if (name == Qub::PString(word)) return true;
    return false;
}

}  // namespace

Container::Container() = default;

// The singletons are asked only while they exist, so a node can still be destroyed after them.
// Tags go first, then the children, then the link from the parent; the registries that belong to
// the whole tree are emptied last, and by the root alone.
Container::~Container() {
    rawCopy_.Clear();
    if (ErrorHandler::Exists()) Errors().RemoveContainerMessage(this);
    bool hasData = DataManager::Exists();
    if (hasData) Data().RemoveContainerMesh(this);
    for (TagList* list : {&tags_, &identityTags_, &defaultTags_}) {
        // Each list is emptied by the swap before its tags are deleted, so the node holds no
        // pointers to tags that are already gone.
        TagList tags;
        tags.swap(*list);
        for (Tag* tag : tags) delete tag;
    }
    tagsByName_.clear();
    if (hasData) Data().ForgetContainer(this);
    // The children are moved to a local list because each child's destructor looks for itself in
    // its parent's children_. It finds nothing there, and so does not erase from the vector this
    // loop runs over.
    std::vector<Container*> children;
    children.swap(children_);
    for (Container* child : children) delete child;
    childrenByName_.clear();
    if (parent_) {
        std::vector<Container*>& siblings = parent_->children_;
        auto it = std::find(siblings.begin(), siblings.end(), this);
        // A child that was created but not yet handed to AddChildContainer has a parent but is not
        // in its list; then there is nothing to unlink. When it is in the list it is in the name
        // index too, since both are filled together.
        if (it != siblings.end()) {
            siblings.erase(it);
            std::vector<Container*>& named = parent_->childrenByName_[name_.NodePointer()];
            named.erase(std::find(named.begin(), named.end(), this));
        }
    } else if (hasData) {
        // The descendants have been deleted by now and have taken themselves out of the
        // DataManager.
        Data().PurgeMeshes();
        Data().ClearMeshTableContainers();
        Data().ClearAttachedTrackContainers();
        Data().ClearQueueContainers();
    }
}

Container* Container::Root() {
    Container* node = this;
    while (node->parent_) node = node->parent_;
    return node;
}

// Settles the build and the kind, finds the kind's definition, then sets this node up as the root
// and fills it. The default tags must be made before the configuration is read, because reading a
// tag removes the default that it overrides.
bool Container::LoadContainer(const SoupHandle& source) {
    DataManager& data = Data();
    SoupHandle configuration = source;
    // A configuration without the tag counts as build 1.3. As a float that is slightly less than
    // 1.3; the added 0.001 makes it about 1.301, so that scaling does not start from just below
    // the intended number.
    float build = static_cast<float>(static_cast<double>(configuration.GetFloat("kestro-build", 1.3f)) + 0.001);
    data.SetBuild(build);
    int32_t build100 = ScaledBuild(build);
    // build100 keeps the number from before the upgrade, although the configuration says 2.9
    // afterwards. The choice of track kind below depends on that.
    if (build100 < 290) {
        UpgradeLegacyConfig(configuration);
        configuration.SetFloat("kestro-build", 2.9f);
    }

    Qub::PString kind = configuration.GetString("kind");
    if (kind.IsEmpty()) {
        Errors().Error(data.Message(kMsgNoKind));
        return false;
    }
    // The height decides what a "bridge" is checked as: -2 stays "bridge", 3 becomes "tunnel", and
    // 0 or anything within 0.001 of it becomes "double-track".
    if (kind == Qub::PString("bridge")) {
        float height = configuration.GetFloat("height", 0.0f);
        kind = Qub::PString(height < -0.001f ? "bridge" : height > 0.001f ? "tunnel" : "double-track");
    } else if (kind == Qub::PString("track") && build100 < 290) {
        // The old "track" kind is split by the mesh tag present; "chunky_mesh" wins when both are
        // there.
        kind = Qub::PString(configuration.HasTag("chunky_mesh") ? "chunky-track"
                            : configuration.HasTag("unit_mesh") ? "mesh-reducing-track"
                                                                 : "obsolete-track");
    } else if (kind == Qub::PString("scenery") && configuration.HasTag("trackside")) {
        kind = Qub::PString("scenery-trackside");
    }

    // This look-up may load the definitions again, so definitions_ is taken from the DataManager
    // only after it.
    SoupHandle definition = FindKindDefinition(kind);
    if (!definition.IsValid()) {
        Errors().Error(data.Message(kMsgNoKindDefinition));
        return false;
    }

    // The members are set before anything is built, since the steps below look up inherited
    // definitions in definitions_ and use name_ in messages and as the value of "parent" defaults.
    configuration_ = configuration;
    definitions_ = data.GetDefinitions();
    parent_ = nullptr;
    index_ = 0;
    depth_ = 0;
    name_ = kind;
    typeName_ = kind;
    BuildContainerFromDefinition(definition);
    BindContainerRules(definition, this);
    if (configuration.HasTag("alias")) {
        data.SetAliasFlag(true);
        Errors().Warning(data.Message(kMsgAlias));
    }
    return ProcessContainerTags(configuration, definition, this);
}

// Only a definition with a non-zero "top-level" can be the kind of a whole configuration. When the
// first look-up gives none, the definitions are loaded once more and asked again; if that fails
// too, the result is an empty handle.
SoupHandle Container::FindKindDefinition(const Qub::PString& kind) {
    Qub::PString name = LowerCasePString(kind);
    SoupHandle definition = Data().GetDefinitions().GetContainer(name);
    if (definition.GetInt("top-level", 0) == 0) {
        Data().LoadDefinitions();
        definition = Data().GetDefinitions().GetContainer(name);
    }
    return definition.GetInt("top-level", 0) == 0 ? SoupHandle() : definition;
}

SoupHandle Container::FindDefinition(const Qub::PString& name) { return definitions_.GetContainer(name); }

// The path holds the names on the current chain, not every name seen, so two bases may share a
// base of their own without being taken for a cycle. With 32 names on the path, the next one is
// refused. The caller must pop the name again, but only after a true result.
bool Container::EnterInherited(const Qub::PString& name, std::vector<Qub::PString>& path) {
    if (path.size() >= kMaxInheritanceDepth || std::find(path.begin(), path.end(), name) != path.end()) {
        Errors().Error(Data().Message(kMsgDefinitionCycle, {name}));
        return false;
    }
    path.push_back(name);
    return true;
}

// Works from the far end of the chain: a base's own bases are merged before its entries. If A
// inherits B and B inherits C, C's entries go in first and B's replace those of the same name.
// Among bases side by side the later one wins.
void Container::MergeInheritedDefinitions(SoupHandle& merged, const SoupHandle& inherit,
                                          std::vector<Qub::PString>& path) {
    uint32_t count = inherit.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name = inherit.GetTagName(i);
        // A refused base is left out with what it inherits; the others are still merged.
        if (!EnterInherited(name, path)) continue;
        SoupHandle inherited = definitions_.GetContainer(name);
        SoupHandle further = inherited.GetContainer("inherit");
        if (further.IsValid()) MergeInheritedDefinitions(merged, further, path);
        ReplaceEntries(merged, inherited.GetContainer("subpossibilities"));
        path.pop_back();
    }
}

void Container::BuildContainerFromDefinition(const SoupHandle& definition) {
    SoupHandle merged;
    merged.MakeContainer();
    SoupHandle inherit = definition.GetContainer("inherit");
    std::vector<Qub::PString> path;
    if (inherit.IsValid()) MergeInheritedDefinitions(merged, inherit, path);
    // The definition's own entries come last and so override the inherited ones.
    ReplaceEntries(merged, definition.GetContainer("subpossibilities"));

    Container* root = Root();
    uint32_t count = merged.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        SoupHandle entry = merged.GetContainerAt(i);
        Qub::PString name = merged.GetTagName(i);
        if (!entry.IsValid() || name.IsEmpty()) continue;
        // Defaults are made for optional value tags only. A compulsory tag that is absent is made
        // by ProcessMissingTags, with a warning.
        if (entry.GetString("kind") != Qub::PString("value") || entry.GetInt("compulsory", 0) != 0) continue;
        // Without a configuration the value can come only from the definition's "default", and no
        // existing default tag is removed.
        std::unique_ptr<Tag> tag = root->CreateTagFromDefinition(this, name, entry, nullptr);
        if (!tag) continue;
        tag->BindTagRules(entry);
        defaultTags_.push_back(tag.release());
    }
}

// Collects the "validation" entries of the bases, deepest first, so that a nearer base replaces a
// deeper one. The definition's own entries are not added here; BindContainerRules has put them in
// before.
void Container::CollectInheritedValidation(SoupHandle& validation, const SoupHandle& definition,
                                           std::vector<Qub::PString>& path) {
    SoupHandle inherit = definition.GetContainer("inherit");
    uint32_t count = inherit.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name = inherit.GetTagName(i);
        if (!EnterInherited(name, path)) continue;
        SoupHandle inherited = definitions_.GetContainer(name);
        CollectInheritedValidation(validation, inherited, path);
        ReplaceEntries(validation, inherited.GetContainer("validation"));
        path.pop_back();
    }
}

void Container::BindContainerRules(const SoupHandle& definition, Container* container) {
    // A fresh container, so that the inherited rules never change the definitions.
    SoupHandle validation;
    validation.MakeContainer();
    // The own entries go in before the inherited ones, so here an inherited entry of the same name
    // takes the place of the own one, the reverse of the order used for subpossibilities.
    ReplaceEntries(validation, definition.GetContainer("validation"));
    std::vector<Qub::PString> path;
    CollectInheritedValidation(validation, definition, path);
    uint32_t count = validation.GetTagCount();
    // Entries of other names are passed over. The merging leaves one entry per name, so the rule
    // is bound at most once for each call.
    for (uint32_t i = 0; i < count; ++i)
        if (validation.GetTagName(i) == UniqueNamesRuleName())
            AddContainerRule(*container, UniqueNamesRule, validation.GetContainerAt(i));
}

// Goes through the configuration in order: container-valued tags become children through
// ProcessChild, which calls this method again for each of them, and the rest become tags of the
// owner. Tags that do not fit are reported and passed over; false comes only from a child that
// could not be built, and it ends the whole build.
bool Container::ProcessContainerTags(const SoupHandle& configuration, const SoupHandle& definition,
                                     Container* owner) {
    DataManager& data = Data();
    ErrorHandler& errors = Errors();
    // Only the direct bases are gathered here, and the look-ups below search these, not the bases
    // of the bases.
    std::vector<SoupHandle> inherited;
    SoupHandle inherit = definition.GetContainer("inherit");
    for (uint32_t i = 0; i < inherit.GetTagCount(); ++i)
        inherited.push_back(definitions_.GetContainer(inherit.GetTagName(i)));

    std::vector<Qub::PString> compulsory = GetCompulsoryTagNames(definition);
    for (const SoupHandle& base : inherited) {
        std::vector<Qub::PString> more = GetCompulsoryTagNames(base);
        compulsory.insert(compulsory.end(), more.begin(), more.end());
    }
    // The obsolete names must be known before the loop, which uses them to choose between a
    // warning and an unknown-tag error. They are kept at the root, so they hold for nodes below as
    // well.
    AddObsoleteTags(definition);
    for (const SoupHandle& base : inherited) AddObsoleteTags(base);

    static const Qub::PString kDescription("description");
    static const Qub::PString kUsername("username");
    // Numbers the owner's children in the order they are created; containers that are reported and
    // skipped before that take no number.
    int32_t counter = 0;
    uint32_t count = configuration.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name = configuration.GetTagName(i);
        errors.Trace(Qub::PString(FormatMessageText("we're now doing the tag: %s", {name})), owner);
        if (configuration.GetTagTypeAt(i) == kZRCContainer) {
            SoupHandle tagDefinition;
            // The definition itself is asked first, then the bases in order until one knows the
            // name.
            bool found = FindTagDefinition(definition, name, owner, tagDefinition);
            for (size_t b = 0; !found && b < inherited.size(); ++b)
                found = FindTagDefinition(inherited[b], name, owner, tagDefinition);
            if (!found) {
                if (IsObsoleteTagName(name))
                    errors.Warning(data.Message(kMsgObsoleteTag, {name, owner->name_}));
                else
                    errors.ContainerError(data.Message(kMsgUnknownTag, {name, owner->name_}), owner);
                if (name == Qub::PString(".cache")) errors.Error(data.Message(kMsgCacheContainer));
                continue;
            }
            if (!ProcessChild(configuration, configuration.GetContainerAt(i), name, tagDefinition, owner, counter))
                return false;
            continue;
        }

        Qub::PString value = configuration.GetString(name);
        // An empty value counts as absent. The name stays in the compulsory list, so an empty
        // compulsory tag is later treated as missing.
        if (value.IsEmpty()) continue;
        auto required = std::find(compulsory.begin(), compulsory.end(), name);
        if (required != compulsory.end()) compulsory.erase(required);
        // The suffixed forms share one definition: "description-c1" is looked up as "description",
        // while the tag made from it keeps its full name.
        Qub::PString lookup = StartsWith(name.View(), "description-") ? kDescription
                              : StartsWith(name.View(), "username-")  ? kUsername
                                                                      : name;
        SoupHandle tagDefinition = FindSubpossibilityDefinition(definition, lookup, inherited);
        if (!tagDefinition.IsValid() && !lookup.IsEmpty()) {
            // A numbered tag without a definition may use that of the first in its series:
            // "mesh12" is tried as "mesh0", and accepted only if that definition has a non-zero
            // "sequence".
            Qub::PString base = SequenceBase(lookup.View());
            if (!base.IsEmpty()) {
                SoupHandle candidate = FindSubpossibilityDefinition(definition, base, inherited);
                if (candidate.GetInt("sequence", 0) != 0) tagDefinition = candidate;
            }
        }
        std::unique_ptr<Tag> tag = CreateTagFromDefinition(owner, name, tagDefinition, &configuration);
        // The owner has a tag of this name already, so the first one is kept.
        if (!tag) continue;
        tag->BindTagRules(tagDefinition);
        owner->AddTag(std::move(tag));
    }

    // Runs after the loop, when the names still in the list are those for which no value was
    // found.
    ProcessMissingTags(configuration, definition, inherited, compulsory, owner);
    // When a child is being filled, this is the node that runs the build and the owner is the
    // child, so both are put in order.
    MoveIdentityTagsFirst(*this);
    if (owner != this) MoveIdentityTagsFirst(*owner);
    return true;
}

// Finds the child's type in one of three ways, creates the node, attaches it and fills it. A child
// that is too deep or of an unusable kind is reported and skipped with true; false means that its
// type has no definition, or that something further down failed.
bool Container::ProcessChild(const SoupHandle& configuration, const SoupHandle& child, const Qub::PString& name,
                             const SoupHandle& tagDefinition, Container* owner, int32_t& counter) {
    DataManager& data = Data();
    // The root has depth 0, so a child at depth 100 is still built and one at 101 is not.
    if (owner->depth_ + 1 > kMaxDepth) {
        Errors().ContainerError(data.Message(kMsgTooDeep, {name}), owner);
        return true;
    }
    Qub::PString type;
    SoupHandle childDefinition;
    bool named = false;
    bool build = true;
    if (tagDefinition.HasTag("container-type0")) {
        type = GetContainerType(tagDefinition, child.GetString("kind"));
        named = true;
    } else if (tagDefinition.GetString("kind") == Qub::PString("element")) {
        type = tagDefinition.GetString("element-type");
    } else if (tagDefinition.GetString("icon") == Qub::PString("smoke")) {
        type = Qub::PString("smoke");
        // Here the tag's own definition serves for the child, so the look-up by type further down
        // is skipped.
        childDefinition = tagDefinition;
    } else {
        Errors().ContainerError(data.Message(kMsgBadContainerKind, {tagDefinition.GetString("kind")}), owner);
        return true;
    }
    if (named) Errors().Trace(Qub::PString(FormatMessageText("we're now up to %s", {type})), owner);

    // The child gets the configuration it was found in, not its own part; that part is passed to
    // ProcessContainerTags at the end.
    std::unique_ptr<Container> made = CreateChildContainer(name, owner, type, counter++, configuration);
    if (!made) return false;
    Container* node = made.get();
    if (named) data.AddNamedContainer(owner->name_, node);
    if (!childDefinition.IsValid()) {
        childDefinition = FindDefinition(type);
        // An element type without subpossibilities of its own builds nothing.
        if (!named) build = childDefinition.HasTag("subpossibilities");
    }
    if (build) node->BuildContainerFromDefinition(childDefinition);
    BindContainerRules(childDefinition, node);
    // The owner takes the node before it is filled, so a failure further down leaves it in the
    // tree, to be deleted with its owner. The plain pointer stays valid because only the ownership
    // moves.
    AddChildContainer(*owner, std::move(made));
    return ProcessContainerTags(child, childDefinition, node);
}

// Makes a tag for each compulsory name left over, with the default value if the definition has
// one, and warns about it. A missing tag does not fail the build.
void Container::ProcessMissingTags(const SoupHandle& configuration, const SoupHandle& definition,
                                   const std::vector<SoupHandle>& inherited, std::vector<Qub::PString>& compulsory,
                                   Container* owner) {
    static const Qub::PString kFile("file");
    for (const Qub::PString& name : compulsory) {
        // The search order is the definition's own entry, then for each base its entry and its
        // "tagarray", and last the definition's own "tagarray".
        SoupHandle sub = definition.GetContainer("subpossibilities").GetContainer(name);
        for (size_t b = 0; !sub.IsValid() && b < inherited.size(); ++b) {
            sub = inherited[b].GetContainer("subpossibilities").GetContainer(name);
            if (!sub.IsValid()) sub = inherited[b].GetContainer("tagarray");
        }
        if (!sub.IsValid()) sub = definition.GetContainer("tagarray");
        if (IsNoFileTag(name) && owner->FindTag(kFile)) continue;
        std::unique_ptr<Tag> tag = CreateTagFromDefinition(owner, name, sub, &configuration);
        if (!tag) continue;
        tag->BindTagRules(sub);
        // The warning is given while the tag is still held here, before AddTag takes it over.
        Errors().TagWarning(Data().Message(kMsgMissingCompulsory, {name}), tag.get());
        owner->AddTag(std::move(tag));
    }
}

// Tries the name as it stands, then two families of names: "string-table-" with any ending uses
// the "string-table" entry, and names beginning with "smoke" use the general "smoke" definition,
// which need not be listed in the given one.
bool Container::FindTagDefinition(const SoupHandle& definition, const Qub::PString& name, Container* owner,
                                  SoupHandle& found) {
    found = FindArrayElementDefinition(definition, name);
    if (found.IsValid()) return true;
    if (StartsWith(name.View(), "string-table-")) {
        found = FindArrayElementDefinition(definition, Qub::PString("string-table"));
        return found.IsValid();
    }
    if (StartsWith(name.View(), "smoke")) {
        found = FindDefinition(Qub::PString("smoke"));
        if (found.IsValid()) return true;
        Errors().ContainerError(Data().Message(kMsgNoSmokeDefinition), owner);
    }
    return false;
}

// An entry of the exact name comes first. Next, an "array-element" takes any name at all. Last, a
// number as name takes the first entry with a non-zero "numarray".
SoupHandle Container::FindArrayElementDefinition(const SoupHandle& definition, const Qub::PString& name) {
    SoupHandle subpossibilities = definition.GetContainer("subpossibilities");
    SoupHandle sub = subpossibilities.GetContainer(name);
    if (sub.IsValid()) return sub;
    SoupHandle element = definition.GetContainer("array-element");
    if (element.IsValid()) return element;
    // "0" is tested apart because the number test is false for zero. "12" and "3a" pass, while
    // "00" does not.
    if (name == Qub::PString("0") || StartsWithNonZeroNumber(name.View())) {
        uint32_t count = subpossibilities.GetTagCount();
        for (uint32_t i = 0; i < count; ++i) {
            SoupHandle candidate = subpossibilities.GetContainerAt(i);
            if (candidate.GetInt("numarray", 0) != 0) return candidate;
        }
    }
    return SoupHandle();
}

// A base's "tagarray" accepts any name, so it ends the search before later bases are asked. The
// definition's own "tagarray" is the last resort, after all the bases.
SoupHandle Container::FindSubpossibilityDefinition(const SoupHandle& definition, const Qub::PString& name,
                                                   const std::vector<SoupHandle>& inherited) {
    SoupHandle sub = definition.GetContainer("subpossibilities").GetContainer(name);
    if (sub.IsValid()) return sub;
    for (const SoupHandle& base : inherited) {
        sub = base.GetContainer("subpossibilities").GetContainer(name);
        if (sub.IsValid()) return sub;
        sub = base.GetContainer("tagarray");
        if (sub.IsValid()) return sub;
    }
    return definition.GetContainer("tagarray");
}

Qub::PString Container::GetContainerType(const SoupHandle& subDefinition, const Qub::PString& kind) {
    uint32_t count = subDefinition.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString candidate = subDefinition.GetString(Qub::PString("container-type" + std::to_string(i)));
        // The kind may stand anywhere in the candidate, so "track" picks "chunky-track" if no
        // earlier candidate holds it. An empty kind is found in every text and thus picks the
        // first candidate that is not empty.
        if (!candidate.IsEmpty() && candidate.View().find(kind.View()) != std::string_view::npos) return candidate;
    }
    return subDefinition.GetString("container-type0");
}

std::vector<Qub::PString> Container::GetCompulsoryTagNames(const SoupHandle& definition) {
    std::vector<Qub::PString> names;
    SoupHandle subpossibilities = definition.GetContainer("subpossibilities");
    uint32_t count = subpossibilities.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        SoupHandle entry = subpossibilities.GetContainerAt(i);
        // Compulsory entries that name an "element" are left out, so their absence is not
        // reported.
        if (entry.GetInt("compulsory", 0) != 0 && entry.GetString("element").IsEmpty())
            names.push_back(subpossibilities.GetTagName(i));
    }
    return names;
}

void Container::AddObsoleteTags(const SoupHandle& definition) {
    Container* root = Root();
    SoupHandle obsolete = definition.GetContainer("obsolete-tag");
    uint32_t count = obsolete.GetTagCount();
    for (uint32_t i = 0; i < count; ++i) {
        Qub::PString name = obsolete.GetTagName(i);
        // The list may hold a name more than once, as each node adds those of its definition; the
        // set answers the look-ups by interned name.
        root->obsoleteTagNames_.push_back(name);
        root->obsoleteTagSet_.insert(name.NodePointer());
    }
}

bool Container::IsObsoleteTagName(const Qub::PString& name) const {
    const Container* root = this;
    while (root->parent_) root = root->parent_;
    return root->obsoleteTagSet_.count(name.NodePointer()) != 0;
}

// The child knows its parent at once, so the root can be reached from it, but the parent does not
// list it until AddChildContainer is called.
std::unique_ptr<Container> Container::CreateChildContainer(const Qub::PString& name, Container* owner,
                                                           const Qub::PString& type, int32_t index,
                                                           const SoupHandle& configuration) {
    SoupHandle definition = FindDefinition(type);
    if (!definition.IsValid()) {
        Errors().ContainerError(Data().Message(kMsgNoTypeDefinition, {type}), owner);
        return nullptr;
    }
    auto child = std::make_unique<Container>();
    child->name_ = name;
    child->typeName_ = type;
    child->parent_ = owner;
    child->index_ = index;
    child->depth_ = owner->depth_ + 1;
    child->definitions_ = Data().GetDefinitions();
    child->configuration_ = configuration;
    child->savingName_ = definition.GetString("savingname");
    return child;
}

std::unique_ptr<Tag> Container::CreateTag(int32_t index, Container* owner, const Qub::PString& name) {
    auto tag = std::make_unique<Tag>();
    tag->SetIndex(index);
    tag->SetOwner(owner);
    tag->SetName(name);
    return tag;
}

std::unique_ptr<Tag> Container::CreateTagFromDefinition(Container* owner, const Qub::PString& name,
                                                        const SoupHandle& subDefinition,
                                                        const SoupHandle* configuration) {
    // Only tags_ is searched here. Default tags and identity tags still waiting to be moved do not
    // count as present.
    if (owner->FindTag(name)) return nullptr;
    std::unique_ptr<Tag> tag = CreateTag(static_cast<int32_t>(owner->tags_.size()), owner, name);
    Qub::PString value = configuration ? configuration->GetString(name) : Qub::PString();
    if (value.IsEmpty() && subDefinition.HasTag("default")) {
        value = subDefinition.GetString("default");
        // The default "parent" stands for the name of the owning node.
        if (value == Qub::PString("parent")) value = owner->name_;
    }
    tag->SetValue(value);
    // An optional tag read from the configuration takes the place of the default made earlier.
    // Compulsory tags have no such default to remove.
    if (subDefinition.GetInt("compulsory", 0) == 0 && configuration) owner->RemoveDefaultTag(name);
    Errors().TraceDefinition(Data().Message(kMsgDefinitionTrace, {name, subDefinition.GetString("type")}), owner);
    SetupTagFromDefinition(*tag, subDefinition, configuration, owner);
    return tag;
}

// Takes over the tag. Identity tags wait in their own list, where FindTag does not see them until
// MoveIdentityTagsFirst puts them among the others.
void Container::AddTag(std::unique_ptr<Tag> tag) {
    Tag* added = tag.release();
    if (added->GetName().EqualsIgnoreCase("kuid") || added->GetName().EqualsIgnoreCase("username")) {
        identityTags_.push_back(added);
        return;
    }
    tags_.push_back(added);
    IndexTag(added);
}

void Container::IndexTag(Tag* tag) { tagsByName_[tag->GetName().NodePointer()].push_back(tag); }

void Container::ReindexTags() {
    tagsByName_.clear();
    for (Tag* tag : tags_) IndexTag(tag);
}

Tag* Container::FindTag(const Qub::PString& name) const {
    auto it = tagsByName_.find(name.NodePointer());
    // IndexTag makes a list only to put a tag in it, so a list that is found has a first element.
    return it == tagsByName_.end() ? nullptr : it->second.front();
}

const std::vector<Tag*>& Container::FindTags(const Qub::PString& name) const {
    // A shared empty list lets the method return a reference when the name is unknown.
    static const std::vector<Tag*> kNone;
    auto it = tagsByName_.find(name.NodePointer());
    return it == tagsByName_.end() ? kNone : it->second;
}

const std::vector<Container*>& Container::FindChildren(const Qub::PString& name) const {
    static const std::vector<Container*> kNone;
    auto it = childrenByName_.find(name.NodePointer());
    return it == childrenByName_.end() ? kNone : it->second;
}

// Deletes the default tag of that name; without one, nothing happens.
void Container::RemoveDefaultTag(const Qub::PString& name) {
    auto it = std::find_if(defaultTags_.begin(), defaultTags_.end(),
                           [&](const Tag* tag) { return tag->GetName() == name; });
    if (it == defaultTags_.end()) return;
    Tag* tag = *it;
    defaultTags_.erase(it);
    delete tag;
}

void Container::AttachRawChunk(const SoupHandle& tree) {
    rawCopy_.Clear();
    rawCopy_.CopyFrom(tree);
}

bool Container::RunContainerRules(Container& container) {
    bool passed = true;
    // The loop goes on after a failure, so that every rule gets to report its findings.
    for (size_t i = 0; i < container.rules_.size(); ++i)
        if (!container.rules_[i](container, container.ruleArguments_[i])) passed = false;
    return passed;
}

void Container::AddContainerRule(Container& container, Rule rule, const SoupHandle& argument) {
    // The rule and its argument share one index in two vectors, so they must be added together.
    container.rules_.push_back(rule);
    container.ruleArguments_.push_back(argument);
}

void Container::AddChildContainer(Container& container, std::unique_ptr<Container> child) {
    // From here the container owns the child, and its destructor deletes it.
    Container* added = child.release();
    container.children_.push_back(added);
    container.childrenByName_[added->name_.NodePointer()].push_back(added);
}

// Moves the waiting identity tags to the front of the tags. It may run several times on one node,
// and does nothing when none are waiting.
void Container::MoveIdentityTagsFirst(Container& container) {
    if (container.identityTags_.empty()) return;
    // The last one read comes first: "kuid" then "username" gives "username", "kuid". This is also
    // the order that results when they are moved one at a time in separate calls.
    TagList ordered(container.identityTags_.rbegin(), container.identityTags_.rend());
    ordered.insert(ordered.end(), container.tags_.begin(), container.tags_.end());
    container.tags_.swap(ordered);
    container.identityTags_.clear();
    // The index is rebuilt because the moved tags were not in it; from now on FindTag finds them.
    container.ReindexTags();
}

}  // namespace VeskLib
