// VeskLib::Tag: one value of a checked configuration, with the type and
// settings its definition gives it and the rules bound from the definition's
// "validation" container. The rules run when the tag is written.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "config/soup.h"
#include "engine/pstring.h"

namespace VeskLib {

class Container;
class Tag;

// A tag rule: the tag and the rule's parameter container (empty for a rule
// named by a plain value); true when the value passes.
using TagRule = bool (*)(Tag& tag, const SoupHandle& parameters);

// Value type codes chosen from the definition's "type" word.
enum TagType : int32_t {
    kTagFloat = 0,
    kTagString = 1,
    kTagInt = 3,
    kTagBool = 4,
    kTagFloat2 = 5,
    kTagFloat3 = 6,
    kTagFloat4 = 7,
    kTagFloat5 = 8,
    kTagFloatList = 9,
    kTagCombobox = 10,
    kTagIntCombobox = 11,
    kTagListbox = 12,
    kTagDoubleString = 13,
    kTagKuid = 14,
    kTagFilePath = 15,
    kTagFilePathEdit = 16,
    kTagStringKuid = 17,
    kTagKuidBrowser = 18,
    kTagStringKuidBrowser = 19,
    kTagUntyped = 20,
};

class Tag {
public:
    Tag() = default;
    // Takes the tag's records out of the ErrorHandler and the DataManager's lists.
    virtual ~Tag();
    Tag(const Tag&) = delete;
    Tag& operator=(const Tag&) = delete;

    // Appends, for each entry of the definition's "validation" container
    // that names a known rule, the rule and the entry as its parameters.
    virtual void BindTagRules(const SoupHandle& definition);

    const Qub::PString& GetName() const { return name_; }
    void SetName(const Qub::PString& name) { name_ = name; }
    const Qub::PString& GetValue() const { return value_; }
    void SetValue(const Qub::PString& value) { value_ = value; }
    int32_t GetType() const { return type_; }
    void SetType(int32_t type) { type_ = type; }
    int32_t GetIndex() const { return index_; }
    void SetIndex(int32_t index) { index_ = index; }
    Container* GetOwner() const { return owner_; }
    void SetOwner(Container* owner) { owner_ = owner; }

    // The definition's "datatype" (file tags) and "source" (list tags).
    const Qub::PString& GetDataType() const { return dataType_; }
    void SetDataType(const Qub::PString& dataType) { dataType_ = dataType; }
    const Qub::PString& GetSource() const { return source_; }
    void SetSource(const Qub::PString& source) { source_ = source; }
    // Set for comboboxes whose values come from the checked tree or its meshes.
    bool IsBoundToSource() const { return boundToSource_; }
    void SetBoundToSource(bool bound) { boundToSource_ = bound; }
    // The category list a referenced asset must match ("kuidbrowser" tags).
    const Qub::PString& GetCategoryList() const { return categoryList_; }
    void SetCategoryList(const Qub::PString& list) { categoryList_ = list; }
    const SoupHandle& GetDefinition() const { return definition_; }
    void SetDefinition(const SoupHandle& definition) { definition_ = definition; }

    size_t RuleCount() const { return rules_.size(); }

private:
    friend bool RunTagRules(Tag& tag);

    Qub::PString name_;
    Qub::PString value_;
    int32_t type_ = kTagUntyped;
    int32_t index_ = -1;
    Container* owner_ = nullptr;
    Qub::PString dataType_;
    Qub::PString source_;
    bool boundToSource_ = false;
    std::vector<TagRule> rules_;
    std::vector<SoupHandle> ruleParameters_;  // parallel to rules_
    SoupHandle definition_;
    Qub::PString categoryList_;
};

// Runs every bound rule in order, each even after one failed; true when all passed.
bool RunTagRules(Tag& tag);

// The numbers of a list text: every blank or comma ends a piece, and each
// piece is read as atof reads it (an empty piece gives 0), so the result
// never is empty.
std::vector<float> ParseFloatList(std::string_view text);
// The same pieces read as atoi reads them.
std::vector<int32_t> ParseIntList(std::string_view text);

}  // namespace VeskLib
