/*
 * Keeps the library's shared state in one process-wide object: message texts, personal details,
 * name lists and definitions read from the data folder, and pointers to the tags and containers of
 * built trees. VeskLibInitialise creates it and loads everything but the definitions, which wait
 * for LoadDefinitions. Trees register themselves through the Add methods and must be taken out
 * through ForgetTag and ForgetContainer before they are freed. The free functions at the end map
 * language codes to locales and string-table names.
 */
#include "validation/data_manager.h"

#include <atomic>

#include "assetdb/access_guard.h"
#include "assetdb/archive_database.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "config/soup_file.h"
#include "engine/file.h"
#include "engine/file_find.h"
#include "engine/file_path.h"
#include "validation/container.h"
#include "validation/error_handler.h"
#include "validation/mesh_data.h"
#include "validation/messages.h"

namespace VeskLib {

namespace {

std::unique_ptr<DataManager> gDataManager;
// One value for the whole process, not one per thread; it is atomic so that threads may read it
// while another sets it. 3081 matches the fallback of LanguageLocaleId.
std::atomic<uint32_t> gThreadLocale{3081};

// MessageText returns a reference, so its out-of-range answer needs an object that outlives the
// call.
const Qub::PString kEmpty;

// Strips a run of line-end characters, so both "a\n" and "a\r\n" become "a".
std::string WithoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

// A data-file line: the text before its first blank is the name and the rest
// the value, when a blank comes before the line's last character.
NamedListEntry ParseNamedListLine(const std::string& line) {
    size_t blank = line.find(' ');
    // Later blanks belong to the value: "a b c" gives the name "a" and the value "b c". A line
    // whose single blank is its last character fails the size test and stays whole as the name,
    // blank included.
    if (blank != std::string::npos && blank + 1 < line.size())
        return {Qub::PString(line.substr(0, blank)), Qub::PString(WithoutLineEnd(line.substr(blank + 1)))};
    return {Qub::PString(WithoutLineEnd(line)), Qub::PString()};
}

}  // namespace

// Needs a successful or failed VeskLibInitialise before it, since either leaves an instance
// behind. Code that may run after DestroyInstance should ask Exists() first.
DataManager& DataManager::Instance() {
    if (!gDataManager) LogFatal("DataManager::Instance> datamanger not initialised");
    return *gDataManager;
}

bool DataManager::Exists() { return gDataManager != nullptr; }

void DataManager::DestroyInstance() {
    if (!gDataManager) return;
    // Clear runs while the pointer is still set, so code it reaches can go on using Instance().
    gDataManager->Clear();
    gDataManager.reset();
}

// An existing instance is replaced and goes through its destructor alone, not through Clear.
// dataFolder_ is set before Initialise because the loaders build their paths from the member and
// not from the argument.
bool VeskLibInitialise(const std::string& dataFolder) {
    gDataManager.reset(new DataManager());
    gDataManager->dataFolder_ = dataFolder;
    return gDataManager->Initialise(dataFolder);
}

DataManager::~DataManager() {
    ReleaseScene();
    ReleaseArchiveDatabase();
}

void DataManager::Notify(void*) {}
// The Add methods call these empty hooks after the registry has changed, so a body added here
// would see the new entry.
void DataManager::OnNamedListChanged() {}
void DataManager::OnComboTagAdded() {}
void DataManager::OnUniqueComboTagAdded() {}

void DataManager::AddSourceTag(const Qub::PString& name, Tag* tag) {
    sourceTags_[name].Append(tag);
    OnNamedListChanged();
}

// nameCounts tells how many containers of a given name the list holds, which lets IsFileReferenced
// answer without walking the list. Keying by node pointer relies on equal names sharing one node,
// and a container must keep its name while it is registered or ForgetContainer would lower the
// wrong count.
void DataManager::AddNamedContainer(const Qub::PString& name, Container* container) {
    NamedContainers& named = namedContainers_[name];
    named.list.Append(container);
    ++named.nameCounts[container->GetName().NodePointer()];
    OnNamedListChanged();
}

void DataManager::AddComboTag(Tag* tag) {
    if (comboTags_.Contains(tag)) return;
    comboTags_.Append(tag);
    OnComboTagAdded();
}

// Unlike AddComboTag, this makes no check for a tag that is already listed.
void DataManager::AddUniqueComboTag(Tag* tag) {
    uniqueComboTags_.Append(tag);
    OnUniqueComboTagAdded();
}

bool DataManager::IsFileReferenced(const Qub::PString& name, const Qub::PString& listName) {
    // The subscript creates an empty entry for a list name not seen before, so asking changes the
    // map. attachmentNames_ is consulted afterwards whatever the list name is.
    const NamedContainers& named = namedContainers_[listName];
    if (named.nameCounts.count(name.NodePointer())) return true;
    return attachmentNames_.count(name.NodePointer()) != 0;
}

bool DataManager::Initialise(const std::string& dataFolder) {
    ApplyLanguageSetting();
    // The texts come before the name lists because LoadNamedLists reports its failures through
    // Message.
    LoadStringTable(std::string());
    // Exists answers 0 for a path that is there, so a nonzero result means the folder is missing.
    if (Qub::File::Exists(dataFolder) != 0) return false;
    LoadPersonalDetails();
    LoadNamedLists();
    return true;
}

void DataManager::LoadStringTable(const std::string& languageCode) {
    messages_.clear();
    SoupHandle table;
    std::string name = "stringtable" + StringTableSuffix(Qub::PString(languageCode)) + ".txt";
    LoadSoupFile(Qub::Path::Join(dataFolder_, name), Qub::PString(), table);
    uint32_t count = table.GetTagCount();
    messages_.reserve(count);
    // Texts are found by their decimal tag name, not by position. With three tags named 0, 1 and
    // 5, the loop asks for 0, 1 and 2, so the text under 5 is not loaded; numbering must run from
    // 0 without gaps.
    for (uint32_t i = 0; i < count; ++i) messages_.push_back(table.GetString(Qub::PString(std::to_string(i))));
}

// The reference points into messages_ and ends with the next LoadStringTable. An index outside the
// table gives an empty text instead of an error.
const Qub::PString& DataManager::MessageText(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= messages_.size()) return kEmpty;
    return messages_[static_cast<size_t>(index)];
}

Qub::PString DataManager::Message(int index, std::initializer_list<TextArg> args) const {
    return Qub::PString(FormatMessageText(MessageText(index).View(), args));
}

// Without a file the current details stay as they are. The keys must match those in
// SavePersonalDetails, which Clear calls to write them back.
void DataManager::LoadPersonalDetails() {
    std::string path = Qub::Path::Join(dataFolder_, "personalDetails.txt");
    if (Qub::File::Exists(path) != 0) return;
    SoupHandle details;
    LoadSoupFile(path, Qub::PString(), details);
    personal_.author = details.GetString("author");
    personal_.organisation = details.GetString("organisation");
    personal_.email = details.GetString("email");
    personal_.website = details.GetString("website");
    personal_.license = details.GetString("license");
    personal_.isBannerOn = details.GetInt("isbanneron", 0) != 0;
    personal_.isInputBoxOn = details.GetInt("isinputboxon", 0) != 0;
}

void DataManager::SavePersonalDetails() {
    SoupHandle details;
    details.SetString("author", personal_.author.View());
    details.SetString("organisation", personal_.organisation.View());
    details.SetString("email", personal_.email.View());
    details.SetString("website", personal_.website.View());
    details.SetString("license", personal_.license.View());
    details.SetInt("isbanneron", personal_.isBannerOn ? 1 : 0);
    details.SetInt("isinputboxon", personal_.isInputBoxOn ? 1 : 0);
    SaveSoupFile(Qub::Path::Join(dataFolder_, "personalDetails.txt"), Qub::PString(), details);
}

void DataManager::LoadNamedLists() {
    Qub::File::Find find;
    if (!find.Open(Qub::Path::Join(dataFolder_, "*.*"))) {
        ErrorHandler::Instance().Error(Message(kMsgDataFolderUnlisted, {dataFolder_}));
    } else {
        while (const Qub::File::Find::Entry* entry = find.Next()) {
            if (entry->IsFolder()) continue;
            Qub::File file;
            if (!file.Open(entry->path, Qub::File::kRead)) {
                // One unreadable file is reported and skipped, and the remaining files still load.
                ErrorHandler::Instance().Error(Message(kMsgDataFileUnreadable, {entry->path}));
                continue;
            }
            NamedList list;
            std::string line;
            while (file.ReadLine(line)) list.push_back(ParseNamedListLine(line));
            // The key is the file name with its extension, and reading the same file again
            // replaces its list.
            namedLists_[Qub::PString(entry->name)] = std::move(list);
        }
    }
    LoadFormTemplate();
}

void DataManager::LoadFormTemplate() {
    formTemplate_.clear();
    Qub::File file;
    if (file.Open(Qub::Path::Join(dataFolder_, "newFormTemplate.txt"), Qub::File::kRead)) {
        std::string line;
        while (file.ReadLine(line)) formTemplate_.push_back(LowerCasePString(Qub::PString(WithoutLineEnd(line))));
    }
    // Added even when the template file cannot be opened, so the form template is not empty after
    // loading.
    formTemplate_.push_back(Qub::PString("bridge"));
}

const NamedList* DataManager::FindNamedList(const Qub::PString& fileName) const {
    auto it = namedLists_.find(fileName);
    return it == namedLists_.end() ? nullptr : &it->second;
}

const PointerList<Tag>* DataManager::FindSourceTags(const Qub::PString& name) const {
    auto it = sourceTags_.find(name);
    return it == sourceTags_.end() ? nullptr : &it->second;
}

// Null means the name has no entry. A list emptied by ForgetContainer or ClearNamedContainers is
// still returned, with a count of zero.
const PointerList<Container>* DataManager::FindNamedContainers(const Qub::PString& name) const {
    auto it = namedContainers_.find(name);
    return it == namedContainers_.end() ? nullptr : &it->second.list;
}

void DataManager::LoadDefinitions() {
    // The files are read once per instance, so edits to them take effect only with a new one.
    // Entries from the three files share one set of names in definitions_.
    if (definitionsLoaded_) return;
    definitions_.Clear();
    definitions_.MakeContainer();
    for (const char* name : {"inheritance.txt", "kind.txt", "container.txt"}) {
        SoupHandle file;
        LoadSoupFile(Qub::Path::Join(dataFolder_, name), Qub::PString(), file);
        uint32_t count = file.GetTagCount();
        for (uint32_t i = 0; i < count; ++i) {
            Qub::PString tagName = file.GetTagName(i);
            SoupHandle definition = file.GetContainerAt(i);
            definition.MakeContainer();
            definitions_.SetContainer(tagName, definition);
        }
    }
    definitionsLoaded_ = true;
}

void DataManager::ReleaseArchiveDatabase() {
    // The leading :: selects the free function; without it the name would find this method, which
    // takes no argument. Clearing the pointer afterwards makes a second call do nothing, as when
    // the destructor follows Clear.
    if (archiveDatabase_) ::ReleaseArchiveDatabase(archiveDatabase_);
    archiveDatabase_ = nullptr;
}

void DataManager::SetCurrentAsset(const std::string& folder, const Qub::PString& location) {
    ReleaseArchiveDatabase();
    if (!location.IsEmpty()) {
        locationName_ = location;
        assetPath_ = Qub::PString(folder);
    } else {
        std::string relative;
        std::string normalized = Qub::Path::Normalize(folder);
        if (Qub::Path::MakeRelativeTo(normalized, GetRootFolder(), relative) && relative != ".") {
            // The first part below the root is the location and the rest the asset path:
            // "local/a/b" gives "local" and "a/b". A plain "local" has no slash, so it becomes the
            // location with an empty path.
            size_t slash = relative.find('/');
            locationName_ = Qub::PString(relative.substr(0, slash));
            assetPath_ = Qub::PString(slash == std::string::npos ? std::string() : relative.substr(slash + 1));
        } else {
            // Not below the root: the folder stands for itself.
            locationName_ = Qub::PString();
            assetPath_ = Qub::PString(normalized);
        }
    }
    // Without a location no database is opened, and the pointer stays null from the release above.
    if (!locationName_.IsEmpty()) archiveDatabase_ = OpenArchiveDatabase(locationName_, GetRootFolder());
}

Qub::PString DataManager::GetAssetLocation() const {
    if (!locationName_.IsEmpty()) return locationName_;
    return Qub::PString(GetRootFolder());
}

// Puts back together what SetCurrentAsset took apart: location "local" and path "a/b" give
// local/a/b below the root. Without a location an absolute path is returned unchanged and a
// relative one is joined to the root.
std::string DataManager::GetAssetFolder() const {
    std::string path(assetPath_.View());
    if (locationName_.IsEmpty()) return Qub::Path::IsAbsolute(path) ? path : Qub::Path::Join(GetRootFolder(), path);
    return Qub::Path::Join(Qub::Path::Join(GetRootFolder(), std::string(locationName_.View())), path);
}

// Takes no name, so it goes through the lists of every source name; the tag may stand in several
// of them.
void DataManager::ForgetTag(const Tag* tag) {
    for (auto& [name, list] : sourceTags_) list.RemoveAll(tag);
    comboTags_.RemoveAll(tag);
    uniqueComboTags_.RemoveAll(tag);
}

void DataManager::ForgetContainer(const Container* container) {
    for (auto& [name, named] : namedContainers_) {
        size_t removed = named.list.RemoveAll(container);
        if (removed == 0) continue;
        // Reads the container's name, so the container must still be alive here. With two of that
        // name listed, removing one leaves a count of 1; removing the other brings it to 0 and
        // erases the entry, after which IsFileReferenced no longer finds the name in this list.
        auto count = named.nameCounts.find(container->GetName().NodePointer());
        if (count != named.nameCounts.end() && (count->second -= static_cast<int32_t>(removed)) <= 0)
            named.nameCounts.erase(count);
    }
}

// List and counts are emptied together, or IsFileReferenced would go on finding names of
// containers no longer listed.
void DataManager::ClearNamedContainers(const Qub::PString& name) {
    auto it = namedContainers_.find(name);
    if (it == namedContainers_.end()) return;
    it->second.list.Clear();
    it->second.nameCounts.clear();
}

void DataManager::ClearAttachedTrackContainers() { ClearNamedContainers(Qub::PString("attached-track")); }
void DataManager::ClearQueueContainers() { ClearNamedContainers(Qub::PString("queues")); }
void DataManager::ClearMeshTableContainers() { ClearNamedContainers(Qub::PString("mesh-table")); }

// Leaves sourceTags_ and namedContainers_ alone; their entries go away through the Forget methods.
void DataManager::Clear() {
    SavePersonalDetails();
    PurgeMeshes();
    ReleaseArchiveDatabase();
    PurgeMeshes();
    comboTags_.Clear();
    uniqueComboTags_.Clear();
    ReleaseScene();
    namedLists_.clear();
}

// Turns a build number into hundredths, cutting off the fraction. The float nearest 3.1 lies just
// below it and scales to 309.99999, so an offset of 0 gives 309 and an offset of 0.5 gives 310.
int32_t ScaledBuild(float build, double offset) {
    double scaled = static_cast<double>(build) * 100.0 + offset;
    // Only NaN differs from itself. It and values outside the int32 range must be caught before
    // the cast, which is undefined for them.
    if (scaled != scaled) return 0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

// Case is ignored, so "de" gives 1031, and an unknown code gets 3081, the same as EN.
uint32_t LanguageLocaleId(const Qub::PString& code) {
    static const struct {
        const char* code;
        uint32_t locale;
    } kLocales[] = {
        {"EN", 3081}, {"AU", 3081}, {"US", 3081}, {"UK", 2057}, {"DE", 1031}, {"FR", 1036},
        {"IT", 1040}, {"RU", 1049}, {"CZ", 1029}, {"PL", 1045}, {"ES", 3082}, {"CH", 4108},
        {"SE", 1053}, {"CN", 1028}, {"NL", 1043}, {"KR", 1042}, {"HU", 1038},
    };
    for (const auto& entry : kLocales)
        if (code.EqualsIgnoreCase(entry.code)) return entry.locale;
    return 3081;
}

void SetLanguageLocale(const Qub::PString& code) { gThreadLocale.store(LanguageLocaleId(code)); }

uint32_t CurrentLanguageLocale() { return gThreadLocale.load(); }

void ApplyLanguageSetting() {
    SetLanguageLocale(PymGetDatabaseSetting(Qub::PString("internet"), Qub::PString("language")));
}

std::string StringTableSuffix(const Qub::PString& code) {
    static const char* const kTranslated[] = {"DE", "FR", "IT", "RU", "CZ", "PL",
                                              "ES", "CH", "SE", "CN", "NL", "HU"};
    // The suffix uses the spelling of this table and not the caller's: "de" gives "-DE", hence
    // stringtable-DE.txt. Codes not listed, among them KR although it has a locale, get no suffix
    // and so share the plain stringtable.txt.
    for (const char* translated : kTranslated)
        if (code.EqualsIgnoreCase(translated)) return std::string("-") + translated;
    return std::string();
}

}  // namespace VeskLib
