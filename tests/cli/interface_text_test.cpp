// The sample installation's interface text: a text for every "$" key the
// program's code uses, and the program printing those texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "config/soup.h"
#include "config/soup_file.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

const std::string kInterfaceText = std::string(KESTRO_SOURCE_DIR) + "/examples/installation/data/interfacetext.txt";

// The extension is checked first, then each part is looked for anywhere in the file name, so
// mesh_test.cpp and test_image_files.h are both left out. Keys that just tests mention therefore
// need no text.
bool IsProgramSource(const fs::path& path) {
    std::string name = path.filename().string();
    if (path.extension() != ".cpp" && path.extension() != ".h") return false;
    for (const char* part : {"_test.", "_bench.", "_fuzz.", "test_", "_fixture."})
        if (name.find(part) != std::string::npos) return false;
    return true;
}

// Every key written as a whole string literal in the program's sources.
std::set<std::string> KeysOfTheCode() {
    // The quotes are part of the pattern, so a key inside a longer literal is not taken. The last
    // character must be a letter or digit: "$pym_installed" matches, while a prefix such as
    // "$pym_" does not.
    static const std::regex kKey("\"(\\$[a-z][a-z0-9_]*[a-z0-9])\"");
    std::set<std::string> keys;
    for (const auto& entry : fs::recursive_directory_iterator(std::string(KESTRO_SOURCE_DIR) + "/src")) {
        if (!entry.is_regular_file() || !IsProgramSource(entry.path())) continue;
        std::string text = ReadWholeFile(entry.path().string());
        // Group 1 is the key without its quotes, and the set folds repeated uses into one entry.
        // The iterators point into text, which has to stay alive and unchanged during the loop.
        for (std::sregex_iterator it(text.begin(), text.end(), kKey), end; it != end; ++it) keys.insert((*it)[1]);
    }
    return keys;
}

// The scan is tested on known keys first, because a scan that found nothing would let the last
// loop pass without checking a text. An empty text fails like an absent one, since the program
// would print the key itself.
TEST(InterfaceText, EveryKeyTheCodeUsesHasAText) {
    SoupHandle texts;
    ASSERT_TRUE(LoadSoupFile(kInterfaceText, Qub::PString(), texts));
    std::set<std::string> keys = KeysOfTheCode();
    // The scan finds the keys of every layer that reports.
    for (const char* key : {"$pym_installed", "$vesk_obsolete_water", "$pymtask_repair_title", "$cy_general_untitled"})
        EXPECT_EQ(keys.count(key), 1u) << key;
    for (const std::string& key : keys) EXPECT_FALSE(texts.GetString(Qub::PString(key)).IsEmpty()) << key;
}

TEST(InterfaceText, TheProgramPrintsTheTextsAndAMissingKeyAsItself) {
    TempInstallation inst;
    inst.WriteFile("data/interfacetext.txt", ReadWholeFile(kInterfaceText));
    inst.WriteFile("local/hash-66/Pond/config.txt",
                   "kuid <kuid:100:2>\nusername \"Pond\"\nkind \"water\"\nkestro-build 3.0\n");
    ProgramResult r = inst.Run({"validate", "<kuid:100:2>"});
    EXPECT_EQ(r.out, "! <kuid:100:2> : Water assets are obsolete and are not checked; use the kind water2.\n"
                     "OK (0 Errors, 1 Warnings)\n");
    inst.WriteFile("source/Shed/config.txt", "kuid <kuid:100:1>\nusername \"Shed\"\nkind \"scenery\"\n");
    r = inst.Run({"installfrompath", inst.Root() + "/source"});
    EXPECT_EQ(r.out, "+ <kuid:100:1> : The asset was installed.\nOK (0 Errors, 0 Warnings)\n");

    // A key whose text is missing shows as itself.
    inst.WriteFile("data/interfacetext.txt", "$pym_installed \"\"\n");
    // Each Run is a new process, so the replaced text file is read afresh. The separate source
    // folder keeps Shed out of this install and leaves one line to compare.
    inst.WriteFile("source2/Hut/config.txt", "kuid <kuid:100:3>\nusername \"Hut\"\nkind \"scenery\"\n");
    r = inst.Run({"installfrompath", inst.Root() + "/source2"});
    EXPECT_EQ(r.out, "+ <kuid:100:3> : $pym_installed\nOK (0 Errors, 0 Warnings)\n");
}

}  // namespace
