// Putting assets into the database from package items: every item of a CDP
// file, or every asset folder of a folder tree. Each item goes through an
// editing copy: its files are extracted into the asset's editing folder, its
// configuration written beside them, and the copy is then committed or left
// open for edit. One results-log line per asset tells the outcome.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/kuid.h"
#include "base/results_log.h"
#include "config/soup.h"
#include "engine/pstring.h"

// Install flags.
enum : uint32_t {
    // Commit after extraction ("config.chump"); without it the configuration
    // is written as "config.txt" and the asset stays open for edit.
    kPymInstallCommit = 0x2,
    // Set per item, never by the caller: its "fcid" matches its files.
    kPymInstallChecksumMatches = 0x4,
    // Passed on to the commit: no texture compression.
    kPymInstallNoTextureCompression = 0x8,
};

// Asks whether an asset already on disk is to be installed over.
class PymInstallPrompt {
public:
    enum Answer : int32_t {
        kSkip = 0,
        kSkipAll = 1,  // the same answer to later prompts of the same text
        kOverwrite = 2,
        kOverwriteAll = 3,
        kCancel = 4,  // skip, and set the cancelled flag
    };

    virtual ~PymInstallPrompt() = default;
    // One of the answers; the installer goes on only for kOverwrite and kOverwriteAll.
    virtual int32_t Prompt(const Qub::PString& text, const KUID& kuid, ResultsLog& log) = 0;

    // The loop installers stop after an item once this is set.
    bool IsCancelled() const { return cancelled_ != 0; }
    void Cancel() { cancelled_ = 1; }

private:
    uint8_t cancelled_ = 0;
};

// A prompt that remembers the answers "for all" by prompt text and reports
// each decision as a warning ("$pym_prompt_skipped", "$pym_prompt_overwritten",
// with the asset's name, or its KUID tag when it has none, and the text).
class PymRememberingPrompt : public PymInstallPrompt {
public:
    class Asker {
    public:
        virtual ~Asker() = default;
        virtual int32_t Ask(const Qub::PString& text, const KUID& kuid) = 0;
    };

    explicit PymRememberingPrompt(Asker& asker) : asker_(asker) {}
    int32_t Prompt(const Qub::PString& text, const KUID& kuid, ResultsLog& log) override;

private:
    Asker& asker_;
    std::unordered_map<Qub::PString, int32_t, Qub::PStringHash> answers_;
};

// leftBehind becomes 1 when a commit could not delete the editing folder it
// had finished with. The prompt may be null: assets on disk are then
// installed over, into their editing copy, and left open for edit.

// Installs every item of the CDP file at path (no subst) under one write
// guard and returns how many were installed; 0, with "$pym_unreadable_cdp",
// when the file is no readable package.
int32_t PymInstallCdpFile(const std::string& path, ResultsLog& log, uint32_t flags, uint8_t& leftBehind,
                          PymInstallPrompt* prompt);

// Installs one item; its KUID when installed, else the null KUID. The item
// is swapped into the editing copy whole. A failed extraction or
// configuration write reverts an editing copy made for the item, so nothing
// of it stays behind. An asset open for edit is refused, with
// "$pym_already_open_for_edit", unless a prompt answers to install over it.
KUID PymInstallAssetFromPackage(const SoupHandle& item, ResultsLog& log, uint32_t flags, uint8_t& leftBehind,
                                PymInstallPrompt* prompt);

// Installs the asset of one folder (absolute path), its files uncompressed.
KUID PymInstallFolderAsset(const std::string& folder, ResultsLog& log, uint32_t flags, uint8_t& leftBehind,
                           PymInstallPrompt* prompt);

// Installs every asset folder of the tree: a folder with a configuration is
// one asset and its subfolders are not searched. Returns the number of asset
// folders found, installed or not; installed, when given, is raised by the
// number installed. Symbolic links are not followed.
int32_t PymInstallFromFolder(const std::string& folder, ResultsLog& log, uint32_t flags, uint8_t& leftBehind,
                             PymInstallPrompt* prompt, int32_t* installed = nullptr);
