/*
 * Finds the handler for a command word in a fixed table and runs it. DispatchCommand lower-cases
 * the word and the second argument, packs them with the log and the raw arguments into
 * CommandArgs, and returns what the handler returns, true meaning failure. Handlers that need the
 * user's spelling, such as those taking paths, go back to argv. Compile and encrypt also switch to
 * the start folder while they run.
 */
#include "cli/dispatcher.h"

#include <string>
#include <vector>

#include "base/log.h"
#include "cli/application.h"
#include "cli/asset_commands.h"
#include "cli/search_commands.h"
#include "cli/package_commands.h"
#include "engine/file_path.h"
#include "engine/process.h"
#include "engine/pstring.h"
#include "scriptc/compiler_main.h"
#include "scriptc/script_file.h"
#include "texture/texture_folder_conversion.h"
#include "validation/validate_command.h"

namespace {

// Lives for one dispatch and owns neither the log, the context nor argv.
struct CommandArgs {
    ResultsLog& log;
    ApplicationContext& context;
    int argc;
    char** argv;
    Qub::PString second;  // the second argument lower-cased, or empty
};

using Handler = bool (*)(CommandArgs&);

bool Version(CommandArgs&) {
    Qub::Process::WriteStdout("Build " + std::to_string(kProgramBuildNumber) + "\n");
    return false;
}

bool Echo(CommandArgs& a) {
    std::string out;
    // Starts after the program path and the command word. A blank follows each word, the last
    // included, so "echo a b" prints "a b " and a line feed; a null entry adds just its blank.
    for (int i = 2; i < a.argc; ++i) {
        out += a.argv[i] ? a.argv[i] : "";
        out += ' ';
    }
    out += '\n';
    Qub::Process::WriteStdout(out);
    return false;
}

// These two get the whole argv with its case kept, while the asset commands below get only the
// lower-cased second argument.
bool InstallCdp(CommandArgs& a) { return InstallCdpCommand(a.log, a.argc, a.argv); }
bool InstallFromPath(CommandArgs& a) { return InstallFromPathCommand(a.log, a.argc, a.argv); }
bool Edit(CommandArgs& a) { return EditAssetCommand(a.log, a.second); }
bool PrintConfig(CommandArgs& a) { return PrintConfigCommand(a.log, a.second); }
bool Commit(CommandArgs& a) { return CommitAssetCommand(a.log, a.second); }
bool Revert(CommandArgs& a) { return RevertAssetCommand(a.log, a.second); }
bool Delete(CommandArgs& a) { return DeleteAssetCommand(a.log, a.second); }
bool Status(CommandArgs& a) { return StatusCommand(a.log, a.second); }

// Runs in the folder the process was started in, as relative paths given
// on the command line mean.
class InStartFolder {
public:
    // The current folder is saved in the initializer, before the body changes it; the other way
    // round there would be nothing to return to.
    InStartFolder() : saved_(Qub::Process::GetCwd()) { Qub::Process::SetCwd(SavedWorkingFolder()); }
    // Runs on every way out of the handler, early error returns included.
    ~InStartFolder() { Qub::Process::SetCwd(saved_); }
    // A copy would set the folder back a second time, at the end of its own life.
    InStartFolder(const InStartFolder&) = delete;
    InStartFolder& operator=(const InStartFolder&) = delete;

private:
    std::string saved_;
};

bool Compile(CommandArgs& a) {
    if (a.second.IsEmpty()) {
        a.log.AddMessage(ResultsLog::kError, PropertyRef(), "Invalid file path.");
        return true;
    }
    // The object needs a name: an unnamed temporary would end at the semicolon and restore the
    // folder before the compiler ran.
    InStartFolder folder;
    // The compiler sees the program, an empty word and the compile arguments, case kept.
    std::vector<char*> argv(a.argv, a.argv + a.argc);
    // A writable array, since argv holds char pointers, and a local that outlives the compiler
    // call. Only the copied vector is changed, not the caller's argv. Entry 1 exists because a
    // non-empty second argument means argc is above 2.
    char empty[] = "";
    argv[1] = empty;
    return GSCompilerMain(a.argc, argv.data()) != 0;
}

bool Encrypt(CommandArgs& a) {
    // The path comes from argv because the lower-cased copy could miss the file where file names
    // are case-sensitive.
    const char* source = a.argc > 2 && a.argv[2] ? a.argv[2] : "";
    if (a.second.IsEmpty() || !Qub::Path::IsExt(source, "gs")) {
        a.log.AddMessage(ResultsLog::kError, PropertyRef(), "Invalid file path.");
        return true;
    }
    // Must come before Load and stay until Save, as both the source and the target may be
    // relative.
    InStartFolder folder;
    ScriptFile script;
    if (!script.Load("", source)) {
        a.log.AddMessage(ResultsLog::kError, PropertyRef(), "Unable to read the script file %s.", source);
        return true;
    }
    // The target differs from the source only in its extension, so the source script is not
    // overwritten.
    std::string target = Qub::Path::SetExt(source, "gse");
    if (!script.Save("", target)) {
        a.log.AddMessage(ResultsLog::kError, PropertyRef(), "Unable to write the scrambled file %s.", target.c_str());
        return true;
    }
    return false;
}

// A relative folder is taken from the current folder, the program's since
// start-up changed to it. The path keeps the case the user gave.
bool CompressTexture(CommandArgs& a) {
    if (a.second.IsEmpty()) {
        a.log.AddMessage(ResultsLog::kError, PropertyRef(), "Missing AssetID parameter.");
        return true;
    }
    // Not null here: the second argument is non-empty only when argv[2] is present.
    std::string argument = a.argv[2];
    std::string folder = Qub::Path::IsAbsolute(argument)
                             ? argument
                             : Qub::Path::Normalize(Qub::Path::Join(Qub::Process::GetCwd(), argument));
    // Any result other than kTextureFoldersConverted counts as failure.
    return CompressTextureFolders(Qub::PString(), folder, &a.log) != kTextureFoldersConverted;
}

bool Validate(CommandArgs& a) {
    if (a.second.IsEmpty()) {
        a.log.AddMessage(ResultsLog::kError, PropertyRef(), "Missing AssetID parameter.");
        return true;
    }
    // ValidateAssetCommand returns true on success, the reverse of a handler.
    return !ValidateAssetCommand(ParseKUID(a.second.c_str(), true), a.log);
}
bool CreateCdp(CommandArgs& a) { return CreateCdpCommand(a.log, a.argc, a.argv); }
bool FchParse(CommandArgs& a) { return FchParseCommand(a.log, a.argc, a.argv); }

struct Command {
    Qub::PString word;
    Handler handler;
};

// Dispatch order; words are interned lower-case, so matching is by identity.
const Command* Commands(size_t& count) {
    // Built on the first call and kept, so the words are interned once. The lambdas capture
    // nothing, which lets them convert to the plain function pointer in Handler.
    static const Command kCommands[] = {
        {Qub::PString("version"), Version},
        {Qub::PString("echo"), Echo},
        {Qub::PString("setlanguage"), [](CommandArgs& a) { return SetLanguageCommand(a.log, a.second); }},
        {Qub::PString("installcdp"), InstallCdp},
        {Qub::PString("installfrompath"), InstallFromPath},
        {Qub::PString("edit"), Edit},
        {Qub::PString("printconfig"), PrintConfig},
        {Qub::PString("compile"), Compile},
        {Qub::PString("encrypt"), Encrypt},
        {Qub::PString("commit"), Commit},
        {Qub::PString("revert"), Revert},
        {Qub::PString("delete"), Delete},
        {Qub::PString("generatekuid"), [](CommandArgs& a) { return GenerateKuidCommand(a.log); }},
        {Qub::PString("repairdatabase"), [](CommandArgs& a) { return RepairDatabaseCommand(a.log, a.second); }},
        {Qub::PString("compresstexture"), CompressTexture},
        {Qub::PString("authors"), [](CommandArgs& a) { return AuthorsCommand(a.log); }},
        {Qub::PString("searchbycategory"),
         [](CommandArgs& a) { return SearchByCategoryCommand(a.log, a.second, a.argc, a.argv); }},
        {Qub::PString("status"), Status},
        {Qub::PString("validate"), Validate},
        {Qub::PString("createcdp"), CreateCdp},
        {Qub::PString("fchparse"), FchParse},
        {Qub::PString("fchdeleteall"), [](CommandArgs& a) { return DeleteAllLocalAssetsCommand(a.log); }},
        {Qub::PString("backupkeywords"), [](CommandArgs& a) { return BackupKeywordsCommand(a.log); }},
        {Qub::PString("importkeywords"), [](CommandArgs& a) { return ImportKeywordsCommand(a.log); }},
    };
    // Taken from the table itself, so a new entry needs no change here.
    count = sizeof kCommands / sizeof kCommands[0];
    return kCommands;
}

}  // namespace

bool DispatchCommand(ResultsLog& log, ApplicationContext& context, int argc, char** argv) {
    // A missing or null argument becomes an empty string; an empty word matches no entry and ends
    // at the error message below.
    Qub::PString word = argc > 1 && argv[1] ? Qub::PString(argv[1]).ToLower() : Qub::PString();
    Qub::PString second = argc > 2 && argv[2] ? Qub::PString(argv[2]).ToLower() : Qub::PString();
    CommandArgs args{log, context, argc, argv, second};
    size_t count = 0;
    const Command* commands = Commands(count);
    for (size_t i = 0; i < count; ++i)
        if (!word.IsEmpty() && commands[i].word == word) return commands[i].handler(args);
    log.AddMessage(ResultsLog::kError, PropertyRef(), "Invalid argument, please check the help for the list of valid argument\n");
    return true;
}
