// VeskLib::Container: one node of the checked tree built from an asset's
// configuration. The root stands for the whole configuration; every
// container-valued tag the kind definitions allow becomes a child node and
// every value tag a Tag of its node. Building matches each tag against the
// definitions of the DataManager and reports what does not fit; exporting
// writes the tree out again through one writer per tag type, which checks
// the values. Building operations run on the root and act on the node passed
// as owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/soup.h"
#include "engine/pstring.h"
#include "validation/tag.h"

namespace VeskLib {

class Container {
public:
    // A container rule: the container and the rule's argument tree.
    using Rule = bool (*)(Container& container, const SoupHandle& argument);

    // Nodes nested deeper than this below the root are reported, not built.
    static constexpr int kMaxDepth = 100;

    Container();
    // Deletes the node's tags and children and takes the node out of the
    // ErrorHandler and the DataManager's registries; the root also purges the
    // DataManager's meshes and its mesh-table, attached-track and queue lists.
    virtual ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // Makes this node the root of a check of the configuration (upgraded
    // first when it is older than build 2.9); false when the kind is missing
    // or unknown, or a child could not be built.
    virtual bool LoadContainer(const SoupHandle& configuration);
    // Merges the inherited subpossibilities and makes the default tags.
    virtual void BuildContainerFromDefinition(const SoupHandle& definition);
    // Writes the node into output (made a container when empty); true when
    // every writer, child export and child container rule passed.
    virtual bool ExportContainer(SoupHandle& output);
    // Appends the tag to the tags, or to the identity tags ("kuid", "username").
    virtual void AddTag(std::unique_ptr<Tag> tag);
    virtual SoupHandle FindDefinition(const Qub::PString& name);
    // Builds the owner's tags and children from a configuration container.
    virtual bool ProcessContainerTags(const SoupHandle& configuration, const SoupHandle& definition, Container* owner);
    virtual void RemoveDefaultTag(const Qub::PString& name);

    // The writers, one per tag type: each writes the tag into output and
    // returns false when a check failed.
    virtual bool WriteFloatTag(Tag& tag, SoupHandle& output);
    virtual bool WriteStringTag(Tag& tag, SoupHandle& output);
    virtual bool WriteIntTag(Tag& tag, SoupHandle& output);
    virtual bool WriteBoolTag(Tag& tag, SoupHandle& output);
    virtual bool WriteFloat2Tag(Tag& tag, SoupHandle& output);
    virtual bool WriteFloat3Tag(Tag& tag, SoupHandle& output);
    virtual bool WriteFloat4Tag(Tag& tag, SoupHandle& output);
    virtual bool WriteFloat5Tag(Tag& tag, SoupHandle& output);
    virtual bool WriteFloatListTag(Tag& tag, SoupHandle& output);
    virtual bool WriteComboboxTag(Tag& tag, SoupHandle& output);
    virtual bool WriteIntComboboxTag(Tag& tag, SoupHandle& output);
    virtual bool WriteListboxTag(Tag& tag, SoupHandle& output);
    virtual bool WriteKuidTag(Tag& tag, SoupHandle& output);
    virtual bool WriteStringKuidTag(Tag& tag, SoupHandle& output);
    virtual bool WriteDoubleStringTag(Tag& tag, SoupHandle& output);
    virtual bool WriteFilePathTag(Tag& tag, SoupHandle& output);
    virtual bool WriteFilePathEditTag(Tag& tag, SoupHandle& output);
    virtual bool WriteKuidBrowserTag(Tag& tag, SoupHandle& output);
    virtual bool WriteStringKuidBrowserTag(Tag& tag, SoupHandle& output);
    virtual bool CopyAsString(Tag& tag, SoupHandle& output);

    // Whether the value is (case ignored) an entry name of the named list
    // the definition's "source" names; false for a missing or empty list.
    virtual bool CheckInNamedList(const Qub::PString& value, const SoupHandle& definition);
    virtual bool CheckInNamedList2(const Qub::PString& value, const SoupHandle& definition);
    // Whether one of the value's ";"-separated tokens is in that list.
    virtual bool CheckTokensInNamedList(const Qub::PString& value, const SoupHandle& definition);
    // Gives the tag its type and type-specific settings and checks.
    virtual bool SetupTagFromDefinition(Tag& tag, const SoupHandle& definition, const SoupHandle* configuration,
                                        Container* owner);
    // The definition of a container-valued tag.
    virtual bool FindTagDefinition(const SoupHandle& definition, const Qub::PString& name, Container* owner,
                                   SoupHandle& found);
    // The candidate type of the sub-definition whose name holds the kind, else "container-type0".
    virtual Qub::PString GetContainerType(const SoupHandle& subDefinition, const Qub::PString& kind);
    virtual std::vector<Qub::PString> GetCompulsoryTagNames(const SoupHandle& definition);
    virtual void AddObsoleteTags(const SoupHandle& definition);
    virtual void BindContainerRules(const SoupHandle& definition, Container* container);
    virtual SoupHandle FindArrayElementDefinition(const SoupHandle& definition, const Qub::PString& name);
    virtual std::unique_ptr<Tag> CreateTag(int32_t index, Container* owner, const Qub::PString& name);
    // Null when the owner has a tag of that name already.
    virtual std::unique_ptr<Tag> CreateTagFromDefinition(Container* owner, const Qub::PString& name,
                                                         const SoupHandle& subDefinition,
                                                         const SoupHandle* configuration);
    // Null, with a finding, when the type has no definition.
    virtual std::unique_ptr<Container> CreateChildContainer(const Qub::PString& name, Container* owner,
                                                            const Qub::PString& type, int32_t index,
                                                            const SoupHandle& configuration);
    // Keeps a deep copy of the tree, which the export writes as "extensions" instead of the node.
    virtual void AttachRawChunk(const SoupHandle& tree);

    static bool RunContainerRules(Container& container);
    static void AddContainerRule(Container& container, Rule rule, const SoupHandle& argument);
    static void AddChildContainer(Container& container, std::unique_ptr<Container> child);
    static void MoveIdentityTagsFirst(Container& container);

    int32_t GetIndex() const { return index_; }
    const Qub::PString& GetName() const { return name_; }
    const Qub::PString& GetTypeName() const { return typeName_; }
    const Qub::PString& GetSavingName() const { return savingName_; }
    Container* GetParent() const { return parent_; }
    const std::vector<Container*>& GetChildren() const { return children_; }
    const std::vector<Tag*>& GetTags() const { return tags_; }
    const std::vector<Tag*>& GetDefaultTags() const { return defaultTags_; }
    // The first tag of that name among the tags, or null.
    Tag* FindTag(const Qub::PString& name) const;
    // Every tag of that name among the tags, in order.
    const std::vector<Tag*>& FindTags(const Qub::PString& name) const;
    // The child containers of that name, in order.
    const std::vector<Container*>& FindChildren(const Qub::PString& name) const;
    // The configuration tree: the root's own, a child's its parent's.
    const SoupHandle& GetConfiguration() const { return configuration_; }
    bool IsObsoleteTagName(const Qub::PString& name) const;

private:
    using TagList = std::vector<Tag*>;

    Container* Root();
    void MergeInheritedDefinitions(SoupHandle& merged, const SoupHandle& inherit, std::vector<Qub::PString>& path);
    void CollectInheritedValidation(SoupHandle& validation, const SoupHandle& definition,
                                    std::vector<Qub::PString>& path);
    // Enters a definition on the inheritance path; false, with a finding, for a cycle or a chain too long.
    bool EnterInherited(const Qub::PString& name, std::vector<Qub::PString>& path);
    SoupHandle FindSubpossibilityDefinition(const SoupHandle& definition, const Qub::PString& name,
                                            const std::vector<SoupHandle>& inherited);
    SoupHandle FindKindDefinition(const Qub::PString& kind);
    bool ProcessChild(const SoupHandle& configuration, const SoupHandle& child, const Qub::PString& name,
                      const SoupHandle& tagDefinition, Container* owner, int32_t& counter);
    void ProcessMissingTags(const SoupHandle& configuration, const SoupHandle& definition,
                            const std::vector<SoupHandle>& inherited, std::vector<Qub::PString>& compulsory,
                            Container* owner);
    bool WriteTag(Tag& tag, SoupHandle& output);
    bool WriteFloats(Tag& tag, SoupHandle& output, int count);
    bool WriteFileTag(Tag& tag, SoupHandle& output, bool edit);
    bool SourceCheck(Tag& tag, bool combobox);
    std::string ContainerPath() const;
    void IndexTag(Tag* tag);
    void ReindexTags();

    int32_t index_ = -1;
    int32_t depth_ = 0;
    Qub::PString name_;
    Qub::PString typeName_;
    Qub::PString savingName_;
    std::vector<Container*> children_;  // owned
    TagList tags_;                      // owned
    TagList identityTags_;              // owned
    TagList defaultTags_;               // owned
    // By interned name, over tags_ and children_.
    std::unordered_map<const void*, std::vector<Tag*>> tagsByName_;
    std::unordered_map<const void*, std::vector<Container*>> childrenByName_;
    std::vector<Qub::PString> obsoleteTagNames_;
    std::unordered_set<const void*> obsoleteTagSet_;
    Container* parent_ = nullptr;
    SoupHandle configuration_;
    SoupHandle definitions_;
    std::vector<Rule> rules_;
    std::vector<SoupHandle> ruleArguments_;
    SoupHandle rawCopy_;
};

}  // namespace VeskLib
