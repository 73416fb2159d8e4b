// Tag types and the export of the checked tree: the set-up every tag gets
// from its definition, and the writers that check each value and write it
// into the output tree.
#include <cstdlib>
#include <string>

#include "base/file_utils.h"
#include "base/kuid.h"
#include "engine/file_path.h"
#include "validation/container.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/mesh_data.h"
#include "validation/messages.h"
#include "validation/tag_rules.h"

namespace VeskLib {

namespace {

// Gives each tag its type from its definition, and later checks the finished tree and writes it
// into a SoupHandle. SetupTagFromDefinition empties values that a named list refuses and binds
// other tags to a source, which SourceCheck looks up during the export. ExportContainer sends a
// node's tags through WriteTag to the writer for their type, then recurses into the children.
// Writers report through ErrorHandler and write the value even when a check fails; their result
// only tells the caller whether the node passed. Set-up has to come first, because the writers
// rely on the type, data type and source stored there.
ErrorHandler& Errors() { return ErrorHandler::Instance(); }
DataManager& Data() { return DataManager::Instance(); }

struct TypeWord {
    const char* word;
    TagType type;
};

// Two words may share a type: "rgb" and "vector3" both end in the three-float writer. A word
// without a row makes the tag untyped, and set-up then reports it as unknown or obsolete. A new
// type therefore needs a row here and a case in WriteTag, or its values are copied as plain
// strings without any check.
const TypeWord kTypeWords[] = {
    {"float", kTagFloat},
    {"string", kTagString},
    {"int", kTagInt},
    {"bool", kTagBool},
    {"vector2", kTagFloat2},
    {"vector3", kTagFloat3},
    {"rgb", kTagFloat3},
    {"vector4", kTagFloat4},
    {"vector5", kTagFloat5},
    {"floatlist", kTagFloatList},
    {"combobox", kTagCombobox},
    {"intcombobox", kTagIntCombobox},
    {"listbox", kTagListbox},
    {"doublestring", kTagDoubleString},
    {"kuid", kTagKuid},
    {"filepath", kTagFilePath},
    {"filepathedit", kTagFilePathEdit},
    {"stringkuid", kTagStringKuid},
    {"kuidbrowser", kTagKuidBrowser},
    {"stringkuidbrowser", kTagStringKuidBrowser},
};

TagType TypeOf(const Qub::PString& word) {
    for (const TypeWord& entry : kTypeWords)
        if (word == Qub::PString(entry.word)) return entry.type;
    return kTagUntyped;
}

// Folds ASCII letters only, so the result does not depend on the locale and bytes outside A to Z
// must match exactly. "us" equals "US" because 'U' (85) and 'S' (83) move up by 32 before the
// comparison.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// substr shortens the count to what the text holds, so a text shorter than the prefix compares
// unequal and does not throw.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The definition's "source" names the list. A list that cannot be found counts as "not in the
// list", so set-up then warns and empties the value just as for a wrong one.
bool InNamedList(std::string_view value, const SoupHandle& definition) {
    const NamedList* list = Data().FindNamedList(definition.GetString("source"));
    if (!list) return false;
    for (const NamedListEntry& entry : *list)
        if (EqualsNoCase(entry.name.View(), value)) return true;
    return false;
}

// The lookup names of the checked tree's kinds, mapped back to the kinds a
// configuration names.
Qub::PString ExportedKind(const Qub::PString& value) {
    // Matching is done in lower case, and a kind without a mapping is also returned in lower case.
    // "Tunnel" becomes "tunnel" and then "bridge".
    Qub::PString kind = LowerCasePString(value);
    for (const char* bridge : {"double-track", "tunnel"})
        if (kind == Qub::PString(bridge)) return Qub::PString("bridge");
    for (const char* track : {"chunky-track", "mesh-reducing-track", "obsolete-track"})
        if (kind == Qub::PString(track)) return Qub::PString("track");
    if (kind == Qub::PString("scenery-trackside")) return Qub::PString("scenery");
    return kind;
}

// Reads leading digits and stops at the first other character, so an empty text gives 0. strtoll
// already stops at the limits of long long, and the second step clamps to 32 bits: "3000000000"
// gives 2147483647 and does not wrap to a negative number.
int32_t ParseWhole(std::string_view text) {
    long long value = std::strtoll(std::string(text).c_str(), nullptr, 10);
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

// The copy into a std::string supplies the terminating zero that atof needs and a string_view does
// not promise. Text that does not start with a number gives 0.
float ParseReal(std::string_view text) { return static_cast<float>(std::atof(std::string(text).c_str())); }

// An empty value becomes the null KUID without going through the parser.
KUID ParseKuidValue(const Qub::PString& value) { return value.IsEmpty() ? KUID::Null() : ParseKUID(value.c_str(), false); }

bool HasAnyExtension(const std::string& path, std::initializer_list<const char*> extensions) {
    for (const char* extension : extensions)
        if (HasExtension(extension, path)) return true;
    return false;
}

}  // namespace

// Expects the name and value to be in the tag already. The result is true on every path: a bad
// value is reported and, for list types, emptied, but it does not stop the tree from being built.
// configuration and owner may be null; without an owner the messages for untyped tags carry an
// empty container name.
bool Container::SetupTagFromDefinition(Tag& tag, const SoupHandle& definition, const SoupHandle* configuration,
                                       Container* owner) {
    DataManager& data = Data();
    tag.SetDefinition(definition);
    TagType type = TypeOf(definition.GetString("type"));
    tag.SetType(type);
    const Qub::PString& value = tag.GetValue();
    switch (type) {
        case kTagCombobox: {
            Qub::PString source = definition.GetString("source");
            // Values bound to a source are not checked here, because they refer to other parts of
            // the tree that may still be unread. The tag is registered with the DataManager and
            // marked as bound, and SourceCheck does the lookup during the export.
            if (source == Qub::PString("attachment")) {
                if (definition.GetInt("unique", 0) != 0)
                    data.AddUniqueComboTag(&tag);
                else
                    data.AddComboTag(&tag);
                tag.SetSource(source);
                tag.SetBoundToSource(true);
            } else if (source == Qub::PString("mesh-table") || source == Qub::PString("attached-track") ||
                       source == Qub::PString("queues")) {
                data.AddSourceTag(source, &tag);
                tag.SetSource(source);
                tag.SetBoundToSource(true);
            } else if (!value.IsEmpty() && !CheckInNamedList(value, definition)) {
                // The message has to be built before the value is emptied, since value may refer
                // to the tag's own text. The emptied value is reported a second time by the
                // writer, as an empty combobox.
                Errors().TagWarning(data.Message(kMsgNotInList, {value, tag.GetName()}), &tag);
                tag.SetValue(Qub::PString());
            }
            break;
        }
        case kTagIntCombobox:
            // The comparison is between texts, not numbers: the value "2" needs a list entry whose
            // name is "2".
            if (!value.IsEmpty() && !CheckInNamedList2(value, definition)) {
                Errors().TagWarning(data.Message(kMsgNotInList, {value, tag.GetName()}), &tag);
                tag.SetValue(Qub::PString());
            }
            break;
        case kTagListbox:
            if (!value.IsEmpty() && !CheckTokensInNamedList(value, definition)) {
                Errors().TagWarning(data.Message(kMsgNotInList, {value, tag.GetName()}), &tag);
                tag.SetValue(Qub::PString());
            }
            break;
        case kTagKuid:
            // Gives an unset tag the written form of the null KUID, so that later steps see a KUID
            // text and not an empty one.
            if (value.IsEmpty()) tag.SetValue(KUIDToTag(KUID::Null()));
            break;
        case kTagKuidBrowser:
            if (definition.HasTag("category")) tag.SetCategoryList(definition.GetString("category"));
            break;
        case kTagFilePath:
        case kTagFilePathEdit:
            tag.SetDataType(definition.GetString("datatype"));
            // A script path is not a mesh, so it gets its data type but is kept away from the mesh
            // loading below.
            if (tag.GetName() == Qub::PString("script")) break;
            // With a "mesh-asset" tag no mesh is loaded from the current asset's folder. The alias
            // flag records this, and SourceCheck later excuses values it cannot find for that
            // reason.
            if (configuration && configuration->HasTag("mesh-asset"))
                data.SetAliasFlag(true);
            else
                data.LoadMesh(Qub::PString(Qub::Path::Join(std::string(data.GetCurrentAssetPath().View()),
                                                           std::string(value.View()))),
                              owner);
            break;
        case kTagUntyped: {
            const Qub::PString& name = tag.GetName();
            bool comment = name == Qub::PString("!") || name == Qub::PString("rem") || name == Qub::PString(";");
            // Comment lines pass without a report before build 2.5. From 2.5 on they go through
            // the checks below like other untyped tags, so "!" is reported as unknown.
            if (comment && data.GetBuild() < 2.5f) break;
            Qub::PString ownerName = owner ? owner->GetName() : Qub::PString();
            // The two prefixes catch numbered names such as "category-era-3", which an exact
            // comparison of names would miss.
            if (IsObsoleteTagName(name) || StartsWith(name.View(), "category-region-") ||
                StartsWith(name.View(), "category-era-")) {
                Qub::PString text = data.Message(kMsgObsoleteTag, {name, ownerName});
                // Obsolete tags are only a warning in older builds: 2.4 scales to less than 290
                // and warns, while 3 lies above it and gives an error. Unknown tags are errors in
                // either case.
                if (ScaledBuild(data.GetBuild()) < 290)
                    Errors().TagWarning(text, &tag);
                else
                    Errors().TagError(text, &tag);
            } else {
                Errors().TagError(data.Message(kMsgUnknownTag, {name, ownerName}), &tag);
            }
            break;
        }
        default:
            break;
    }
    return true;
}

bool Container::CheckInNamedList(const Qub::PString& value, const SoupHandle& definition) {
    return InNamedList(value.View(), definition);
}

bool Container::CheckInNamedList2(const Qub::PString& value, const SoupHandle& definition) {
    return InNamedList(value.View(), definition);
}

// One token found in the list is enough for the whole value. For "XX;us", "XX" is not found, the
// prefix up to and including the semicolon is cut off, and "us" matches "US", so the full text
// stays. Empty tokens, as in ";;", are skipped, and an empty value gives false.
bool Container::CheckTokensInNamedList(const Qub::PString& value, const SoupHandle& definition) {
    std::string_view rest = value.View();
    while (!rest.empty()) {
        size_t end = rest.find(';');
        std::string_view token = rest.substr(0, end);
        if (!token.empty() && InNamedList(token, definition)) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// Returns false if a writer, a child or a child's rules failed, but keeps going so that one run
// reports as many problems as possible. Container rules run from the parent's loop below, so the
// node on which the export is started has its tags checked but not its own container rules.
bool Container::ExportContainer(SoupHandle& output) {
    output.MakeContainer();
    // A node with a raw copy is exported as that copy under "extensions" and nothing else. Its
    // tags and children are not visited, so no writer or rule runs for them.
    if (rawCopy_.IsValid()) {
        SoupHandle extensions = rawCopy_;
        output.SetContainer("extensions", extensions);
        return true;
    }
    static const Qub::PString kKind("kind");
    bool result = true;
    for (Tag* tag : tags_) {
        if (tag->GetName() == kKind) tag->SetValue(ExportedKind(tag->GetValue()));
        // Tag order matters here, since only float and string tags after the failed one are
        // skipped. They are not checked either, so they add no messages. The other types are still
        // checked and written.
        bool plain = tag->GetType() == kTagFloat || tag->GetType() == kTagString;
        // Once a writer of this node failed, its plain values are left out.
        if (plain && !result) continue;
        if (!WriteTag(*tag, output)) result = false;
    }
    for (Container* child : children_) {
        Errors().Trace(Qub::PString(FormatMessageText("now exporting the container %s", {child->name_})), child);
        SoupHandle sub;
        sub.MakeContainer();
        // The sub-container is attached while empty and filled through the same handle afterwards.
        // Children with the same saving name go to the same place, and the last one replaces those
        // before it.
        output.SetContainer(child->savingName_.IsEmpty() ? child->name_ : child->savingName_, sub);
        bool exported = child->ExportContainer(sub);
        // Rules run even if the child's export failed, so both kinds of problem are reported. They
        // come after the export and so see the child's tags as the writers left them, with
        // lower-cased names for example.
        bool rules = RunContainerRules(*child);
        if (!exported || !rules) result = false;
    }
    return result;
}

bool Container::WriteTag(Tag& tag, SoupHandle& output) {
    switch (tag.GetType()) {
        case kTagFloat: return WriteFloatTag(tag, output);
        case kTagString: return WriteStringTag(tag, output);
        case kTagInt: return WriteIntTag(tag, output);
        case kTagBool: return WriteBoolTag(tag, output);
        case kTagFloat2: return WriteFloat2Tag(tag, output);
        case kTagFloat3: return WriteFloat3Tag(tag, output);
        case kTagFloat4: return WriteFloat4Tag(tag, output);
        case kTagFloat5: return WriteFloat5Tag(tag, output);
        case kTagFloatList: return WriteFloatListTag(tag, output);
        case kTagCombobox: return WriteComboboxTag(tag, output);
        case kTagIntCombobox: return WriteIntComboboxTag(tag, output);
        case kTagListbox: return WriteListboxTag(tag, output);
        case kTagKuid: return WriteKuidTag(tag, output);
        case kTagStringKuid: return WriteStringKuidTag(tag, output);
        case kTagDoubleString: return WriteDoubleStringTag(tag, output);
        case kTagFilePath: return WriteFilePathTag(tag, output);
        case kTagFilePathEdit: return WriteFilePathEditTag(tag, output);
        case kTagKuidBrowser: return WriteKuidBrowserTag(tag, output);
        case kTagStringKuidBrowser: return WriteStringKuidBrowserTag(tag, output);
        // Untyped tags come here. Set-up has already reported them where needed, so they are kept
        // as text and do not fail the node.
        default: return CopyAsString(tag, output);
    }
}

bool Container::WriteFloatTag(Tag& tag, SoupHandle& output) {
    bool passed = RunTagRules(tag);
    output.SetFloat(tag.GetName(), ParseReal(tag.GetValue().View()));
    return passed;
}

// An empty string is an error and fails the node. The tag rules are skipped then, so the user gets
// one message for the cause, but the empty value is still written.
bool Container::WriteStringTag(Tag& tag, SoupHandle& output) {
    bool passed;
    if (tag.GetValue().IsEmpty()) {
        Errors().TagError(Data().Message(kMsgEmptyString, {tag.GetName(), name_}), &tag);
        passed = false;
    } else {
        passed = RunTagRules(tag);
    }
    output.SetString(tag.GetName(), tag.GetValue().View());
    return passed;
}

bool Container::WriteIntTag(Tag& tag, SoupHandle& output) {
    bool passed = RunTagRules(tag);
    output.SetInt(tag.GetName(), ParseWhole(tag.GetValue().View()));
    return passed;
}

bool Container::WriteBoolTag(Tag& tag, SoupHandle& output) {
    bool passed = RunTagRules(tag);
    // Only the exact text "1" counts as true. The word "true" is written as 0.
    output.SetInt(tag.GetName(), tag.GetValue().View() == "1" ? 1 : 0);
    return passed;
}

// A count of 0 means a list of free length and skips the count check. A wrong count fails the node
// but writes the numbers found: "1 2" in a three-float tag gives an array of two.
bool Container::WriteFloats(Tag& tag, SoupHandle& output, int count) {
    bool passed = RunTagRules(tag);
    if (count > 0 && !CheckFloatCount(tag, count)) passed = false;
    std::vector<float> values = ParseFloatList(tag.GetValue().View());
    output.SetFloatArray(tag.GetName(), values);
    return passed;
}

bool Container::WriteFloat2Tag(Tag& tag, SoupHandle& output) { return WriteFloats(tag, output, 2); }
bool Container::WriteFloat3Tag(Tag& tag, SoupHandle& output) { return WriteFloats(tag, output, 3); }
bool Container::WriteFloat4Tag(Tag& tag, SoupHandle& output) { return WriteFloats(tag, output, 4); }
bool Container::WriteFloat5Tag(Tag& tag, SoupHandle& output) { return WriteFloats(tag, output, 5); }
bool Container::WriteFloatListTag(Tag& tag, SoupHandle& output) { return WriteFloats(tag, output, 0); }

// An empty value is reported but does not by itself fail the node; that is left to the source
// check and the tag rules. Both run even if the first fails, so that each can report.
bool Container::WriteComboboxTag(Tag& tag, SoupHandle& output) {
    if (tag.GetValue().IsEmpty()) Errors().TagError(Data().Message(kMsgEmptyCombobox, {tag.GetName(), name_}), &tag);
    bool passed = SourceCheck(tag, true);
    if (!RunTagRules(tag)) passed = false;
    output.SetString(tag.GetName(), tag.GetValue().View());
    return passed;
}

bool Container::WriteIntComboboxTag(Tag& tag, SoupHandle& output) {
    if (tag.GetValue().IsEmpty()) Errors().TagError(Data().Message(kMsgEmptyCombobox, {tag.GetName(), name_}), &tag);
    bool passed = RunTagRules(tag);
    output.SetInt(tag.GetName(), ParseWhole(tag.GetValue().View()));
    return passed;
}

bool Container::WriteListboxTag(Tag& tag, SoupHandle& output) {
    if (tag.GetValue().IsEmpty()) Errors().TagError(Data().Message(kMsgEmptyListbox, {tag.GetName(), name_}), &tag);
    // The false flag keeps listboxes out of SourceCheck's branch for the effect types, which
    // applies to comboboxes only.
    bool passed = SourceCheck(tag, false);
    if (!RunTagRules(tag)) passed = false;
    output.SetString(tag.GetName(), tag.GetValue().View());
    return passed;
}

bool Container::WriteKuidTag(Tag& tag, SoupHandle& output) {
    bool passed = RunTagRules(tag);
    output.SetKUID(ParseKuidValue(tag.GetValue()), tag.GetName());
    return passed;
}

bool Container::WriteStringKuidTag(Tag& tag, SoupHandle& output) {
    bool passed = true;
    if (tag.GetName().IsEmpty()) {
        Errors().TagError(Data().Message(kMsgEmptyTagName, {tag.GetName(), name_}), &tag);
        passed = false;
    }
    if (!RunTagRules(tag)) passed = false;
    // Lower-casing comes after the checks, so messages and rules see the name as the configuration
    // spelled it. The tag itself is renamed, not just the output: "AbC" is "abc" in the tree from
    // here on.
    tag.SetName(LowerCasePString(tag.GetName()));
    output.SetKUID(ParseKuidValue(tag.GetValue()), tag.GetName());
    return passed;
}

bool Container::WriteDoubleStringTag(Tag& tag, SoupHandle& output) {
    bool passed = true;
    if (tag.GetName().IsEmpty()) {
        Errors().TagError(Data().Message(kMsgEmptyTagName, {tag.GetName(), name_}), &tag);
        passed = false;
    }
    if (tag.GetValue().IsEmpty()) {
        // An empty value is only a warning here, yet it fails the node, and later float and string
        // tags are then left out.
        Errors().TagWarning(Data().Message(kMsgEmptyFileValue, {tag.GetName(), name_}), &tag);
        passed = false;
    }
    if (!RunTagRules(tag)) passed = false;
    tag.SetName(LowerCasePString(tag.GetName()));
    output.SetString(tag.GetName(), tag.GetValue().View());
    return passed;
}

// Shared by both file path types; edit only selects the list of mesh extensions. A wrong extension
// is reported as an error but does not change the result, while an empty value does. The path is
// changed in a local copy, so the tag rules still see the text as configured.
bool Container::WriteFileTag(Tag& tag, SoupHandle& output, bool edit) {
    bool passed = true;
    if (tag.GetValue().IsEmpty()) {
        Errors().TagError(Data().Message(kMsgEmptyFileValue, {tag.GetName(), name_}), &tag);
        passed = false;
    }
    std::string path(tag.GetValue().View());
    for (char& c : path)
        if (c == '/') c = '\\';
    const Qub::PString& dataType = tag.GetDataType();
    int message = 0;
    if (dataType == Qub::PString("meshes")) {
        bool known = edit ? HasAnyExtension(path, {"im", "lm", "txt", "pm"})
                          : HasAnyExtension(path, {"im", "lm", "lm.txt", "pm"});
        if (!known) message = kMsgMeshExtension;
    } else if (dataType == Qub::PString("image")) {
        if (!HasAnyExtension(path, {"bmp", "tga", "jpg", "texture", "txt"})) message = kMsgImageExtension;
    } else if (dataType == Qub::PString("animation")) {
        if (!HasAnyExtension(path, {"kin"})) message = kMsgAnimationNotKin;
    }
    if (message) Errors().TagError(Data().Message(message, {tag.GetName(), name_}), &tag);
    if (!RunTagRules(tag)) passed = false;
    // A text source is named by the file it stands for: "body/lod.lm.txt" has become
    // "body\lod.lm.txt" above and loses its last four characters here, leaving "body\lod.lm". The
    // extension check has to come first, because it accepts the txt forms.
    if (HasExtension("txt", path)) path.resize(path.size() - 4);
    output.SetString(tag.GetName(), path);
    return passed;
}

bool Container::WriteFilePathTag(Tag& tag, SoupHandle& output) { return WriteFileTag(tag, output, false); }
bool Container::WriteFilePathEditTag(Tag& tag, SoupHandle& output) { return WriteFileTag(tag, output, true); }

bool Container::WriteKuidBrowserTag(Tag& tag, SoupHandle& output) {
    bool passed = RunTagRules(tag);
    if (!CheckKuidReference(tag)) passed = false;
    output.SetKUID(ParseKuidValue(tag.GetValue()), tag.GetName());
    return passed;
}

// Unlike the stringkuid writer, this one keeps the case of the tag name in the output.
bool Container::WriteStringKuidBrowserTag(Tag& tag, SoupHandle& output) {
    bool passed = true;
    if (tag.GetName().IsEmpty()) {
        Errors().TagError(Data().Message(kMsgEmptyTagName, {tag.GetName(), name_}), &tag);
        passed = false;
    }
    if (!RunTagRules(tag)) passed = false;
    if (!CheckKuidReference(tag)) passed = false;
    output.SetKUID(ParseKuidValue(tag.GetValue()), tag.GetName());
    return passed;
}

bool Container::CopyAsString(Tag& tag, SoupHandle& output) {
    output.SetString(tag.GetName(), tag.GetValue().View());
    return true;
}

// Walks up from this node and puts each name in front, stopping before the root, whose name is
// left out. For an entry "e0" in "table" the path grows from "e0" to "table\e0"; for the root
// itself it is empty.
std::string Container::ContainerPath() const {
    std::string path;
    for (const Container* node = this; node->parent_; node = node->parent_)
        path = path.empty() ? std::string(node->name_.View()) : std::string(node->name_.View()) + "\\" + path;
    return path;
}

// Reports a source-bound value that is not found in its source. Unbound tags and known values pass
// at once, so everything below deals with a value already known to be absent. The attachment
// branches come first because they can name the mesh concerned.
bool Container::SourceCheck(Tag& tag, bool combobox) {
    DataManager& data = Data();
    if (!tag.IsBoundToSource() || data.IsFileReferenced(tag.GetValue(), tag.GetSource())) return true;
    bool excused = data.GetMeshFailure() || data.GetAliasFlag();
    if (tag.GetSource() == Qub::PString("attachment")) {
        if (typeName_ == Qub::PString("mesh-element")) {
            const std::vector<Tag*>& parents = FindTags(Qub::PString("att-parent"));
            if (parents.empty()) {
                Errors().TagError(data.Message(kMsgNoAttachmentParent, {name_}), &tag);
                return false;
            }
            bool passed = true;
            for (const Tag* parentTag : parents) {
                if (!parent_) break;
                // The value of "att-parent" names a sibling container. An error is given for each
                // such sibling that has a mesh; if none has one, there is nothing to compare with
                // and the tag passes.
                for (const Container* sibling : parent_->FindChildren(parentTag->GetValue())) {
                    const MeshData* mesh = data.FindContainerMesh(sibling);
                    if (!mesh) continue;
                    Errors().TagError(data.Message(kMsgAttachmentNotInMesh, {tag.GetValue(), name_, mesh->GetMeshLabel()}),
                                      &tag);
                    passed = false;
                }
            }
            return passed;
        }
        if (combobox && (typeName_ == Qub::PString("effect-corona") || typeName_ == Qub::PString("effect-attachment"))) {
            // For these effect types the mesh belongs to the container two levels up. Without that
            // container or its mesh the value passes unreported.
            const Container* grandparent = parent_ ? parent_->parent_ : nullptr;
            const MeshData* mesh = grandparent ? data.FindContainerMesh(grandparent) : nullptr;
            if (!mesh) return true;
            Errors().TagError(data.Message(kMsgAttachmentNotInMesh, {tag.GetValue(), name_, mesh->GetMeshLabel()}), &tag);
            return false;
        }
    }
    // After a failed mesh load or with an aliased mesh the source is known to be incomplete, so a
    // value not found proves nothing and passes.
    if (excused) return true;
    Errors().TagError(data.Message(kMsgNotInSource, {tag.GetName(), tag.GetValue(), ContainerPath()}), &tag);
    return false;
}

}  // namespace VeskLib
