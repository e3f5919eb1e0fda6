// The client synchroniser: puts the client file set that the downloader staged beside its
// targets ("clidown." copies) in place once the Java program that started it has ended, keeps
// the previous files under "cback." names (and an unpacked directory's previous form under
// "cdback.") for the next run to delete, marks "client.sta" applied, runs the launcher's
// runtime check and starts the rest of its command line.
//
// Paths are the system's EX_MAZOVIA Windows form that the file layer maps: the client
// directory as GetExePath gives it (ending in "\") followed by the listed name with every
// separator written as "\".  Names from "client.sta" and from the downloaded jar come from the
// server: one that is absolute, has a drive or a ".." component fails the pass before anything
// is renamed or deleted.
#pragma once

#include <cstdint>
#include <string>

namespace syncer {

inline constexpr char kLogSource[] = "zupdate/syncer";
inline constexpr std::size_t kMaxDirectory = 195;
inline constexpr std::size_t kMaxWalkPath = 194;

// Entry flags of "client.sta" that the synchroniser reads.
inline constexpr std::uint16_t kRequired = 0x0001;
inline constexpr std::uint16_t kNotRequired = 0x0020;
inline constexpr std::uint16_t kDirectoryEntry = 0x0100;
inline constexpr std::uint16_t kMemberRootFlags = 7;

struct SyncerOptions {
    bool skip_sync = false; // "-ud"
    bool wait = false;      // "-wp<hex>"
    std::uint32_t wait_number = 0;
};
// The index of the command's first argument (argc when there is none), or -1 for a
// command-line error (logged with the argument).
int ParseSyncerOptions(int argc, char** argv, SyncerOptions& options);

// One listed file: a suite-heap block holding the record and its path.
struct StagedEntry {
    StagedEntry* next;
    char* path;
    int target_handle;
    int staged_handle;
    std::uint16_t flags;
    bool member_root;
    bool member_root_is_directory;
};

// The entries, newest first.
struct StagedList {
    StagedEntry* head = nullptr;
    StagedList() = default;
    StagedList(const StagedList&) = delete;
    StagedList& operator=(const StagedList&) = delete;
    ~StagedList() { clear(); }
    // Frees every entry, closing the handles still open.
    void clear();
};

// The path with `prefix` put before its last component ("a\b" -> "a\clidown.b"); a path
// ending in a separator is returned as it is.
std::string PrefixedPath(const char* path, const char* prefix);
inline std::string StagedPath(const char* path) { return PrefixedPath(path, "clidown."); }

// Puts a new entry at the head: `directory` (its first `directory_length` bytes) and `name`
// (`name_length` bytes, or all of it for -1), separators written as "\".  Null when no block
// was had (logged).
StagedEntry* AddStagedEntry(StagedList& list, const char* directory, std::size_t directory_length,
                            const char* name, long name_length, std::uint16_t flags);

// The first failed deletion of the backups.
struct DeleteFailure {
    int error = 0;
    std::string path;
};
// The failed rename of a swap.
struct RenameFailure {
    int error = 0;
    std::string from;
    std::string to;
};

// Deletes the "cback." files and directories and the "cdback" directories below `directory`
// (without its final separator); symbolic links are removed, never followed.  0 or -1.
int DeleteLeftoverBackups(DeleteFailure& failure, const std::string& directory);
// Deletes every file below `path` and the directories below it.  0 or -1.
int EmptyBackupTree(const std::string& path, DeleteFailure& failure);

// Unpacks the members under the prefix of the staged jars of the member table into their
// staged directories, adding the member root entry.  0 or -1.
int UnpackJarMembers(StagedList& list, std::size_t directory_length);
// Keeps the entries that have something to swap (and those of kDirectoryEntry), with their
// handles open.  0 or -1.
int OpenStagedEntries(StagedList& list, int pass);
// Renames targets to their backups and staged copies to their targets, undoing every rename
// done when one fails.  0 or -1; a failed rename is described in `failure` (error not 0).
int SwapStagedEntries(StagedList& list, RenameFailure& failure);

// Runs the launcher's runtime check from the client directory and waits for it: its exit code,
// or -1.
int RunStartpadCheck();

// The message of `key` with its parameters (texts), as the build shows messages; Ask returns the
// button chosen.
void ShowSyncerMessage(unsigned style, const char* key, ...);
int AskSyncerMessage(unsigned style, const char* key, ...);

// The whole run; the process exit code.
int SyncerMain(int argc, char** argv);

} // namespace syncer
