/*
 * Writes a removal run's journal, one JSON object to a line, and reads such journals back. Create
 * writes and syncs the header; after that Entry sets the current file, About records an act before
 * it happens and Done records its outcome, all sharing the current entry and its number. The
 * journaled operations wrap the real ones in that order: About, act, Done. ReadJournal pairs the
 * records up again and notes bad lines after the first as problems instead of giving up;
 * ReadJournals sorts a folder's runs oldest first.
 */
#include "removal/Journal.h"

#include "platform/FileRead.h"
#include "platform/PathParts.h"
#include "platform/SystemText.h"
#include "search/JsonText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvo {

namespace {

// UTC in a fixed-width form, so that comparing two times as text puts them in order; the sort in
// ReadJournals relies on this.
std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// UTC without colons, for a file name: 09:05:07 on 2 March 2024 gives "20240302-090507".
std::string IdStamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// The buffer doubles while getcwd reports ERANGE, so a path longer than 4096 bytes still fits. Any
// other failure gives an empty text, which Absolute takes to mean that paths stay as they are.
std::string CurrentFolder() {
    std::string buf(4096, '\0');
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// Makes folder and the folders above it that are missing (private to the
// user, as the state it holds).
bool MakeFolders(const std::string& folder) {
    struct stat st {};
    // ENOTDIR is set by hand because stat itself succeeded, and the caller builds its message from
    // errno.
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    const std::string up = platform::FolderOf(folder);
    // Parents come first: for /a/b/c with only /a present, the inner call makes /a/b. The two
    // tests on up end the recursion where there is no further parent to make.
    if (up != folder && up != "." && !MakeFolders(up))
        return false;
    // EEXIST counts as success, since another process may have made the folder after the stat
    // above.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// write may take only part of the text, so the loop drops what was taken and goes on with the
// rest; an interrupted call is repeated.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string Hex(const ContentKey& key) {
    char buf[40];
    // Zero padding keeps each half at a fixed place, so high 1 with low 23 cannot read the same as
    // high 12 with low 3. The 32 digits and the terminator fit the 40 bytes.
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(key.high),
                  static_cast<unsigned long long>(key.low));
    return buf;
}

// One JSON object, member by member.
class Record {
public:
    Record& Text(std::string_view name, std::string_view value) {
        Next();
        jsontext::AppendMember(text_, name, value);
        return *this;
    }
    // The name is put in without escaping, so it has to be a plain literal; the same holds for
    // Raw.
    Record& Number(std::string_view name, std::uint64_t value) {
        Next();
        text_ += "\"" + std::string(name) + "\": " + std::to_string(value);
        return *this;
    }
    // json must already be valid JSON, like the array of locations built in Create; it is copied
    // in as it is.
    Record& Raw(std::string_view name, std::string_view json) {
        Next();
        text_ += "\"" + std::string(name) + "\": ";
        text_ += json;
        return *this;
    }
    // The newline is part of the record: ReadJournal splits on it and takes a last line without
    // one as cut off.
    std::string Line() const { return text_ + "}\n"; }

private:
    void Next() {
        // A length of 1 is the opening brace alone, so the first member gets no comma before it.
        if (text_.size() > 1)
            text_ += ", ";
    }
    std::string text_ = "{";
};

} // namespace

std::string JournalFolder() {
    // A relative XDG_STATE_HOME is passed over in favour of HOME. With neither usable the result
    // is empty, which Create refuses.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/quelvo";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/state/quelvo";
    return {};
}

// Either returns a writer whose header has been synced, or throws JournalError.
std::unique_ptr<JournalWriter> JournalWriter::Create(const JournalHeader& header,
                                                     const std::string& folder) {
    if (folder.empty())
        throw JournalError("no folder for the removal journal (neither XDG_STATE_HOME nor HOME "
                           "is set)");
    if (!MakeFolders(folder))
        throw JournalError("cannot create " + folder + ": " + platform::SystemText(errno));
    std::unique_ptr<JournalWriter> journal(new JournalWriter);
    // Taken once, before the header is built, so that relative paths mean the same folder
    // throughout the run.
    journal->cwd_ = CurrentFolder();
    // The name tells the time; a second run in the same second and process
    // takes the next number.
    const std::string stamp = IdStamp() + "-" + std::to_string(::getpid());
    // O_EXCL makes open fail with EEXIST when the name is taken, and only that leads on to the
    // next number: the bare stamp, then stamp-2, up to stamp-999. Any other error throws at once.
    for (int n = 1; n < 1000 && !journal->fd_.valid(); ++n) {
        journal->id_ = n == 1 ? stamp : stamp + "-" + std::to_string(n);
        journal->path_ = folder + "/" + journal->id_ + ".jsonl";
        journal->fd_.reset(::open(journal->path_.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
        if (!journal->fd_.valid() && errno != EEXIST)
            throw JournalError("cannot create " + journal->path_ + ": " +
                               platform::SystemText(errno));
    }
    if (!journal->fd_.valid())
        throw JournalError("cannot create a removal journal in " + folder);
    // Held while the run goes on (the kernel lets go when it ends, killed
    // too), so that no restore takes back a run that is still removing.
    ::flock(journal->fd_.get(), LOCK_EX | LOCK_NB);

    // Built side by side with locations_, so the header and the list hold the same absolute paths;
    // Entry checks against that list later.
    std::string locations = "[";
    for (const std::string& location : header.Locations) {
        if (locations.size() > 1)
            locations += ", ";
        locations += "{";
        journal->locations_.push_back(journal->Absolute(location));
        jsontext::AppendMember(locations, "path", journal->locations_.back());
        locations += "}";
    }
    locations += "]";
    Record head;
    // OptionText, when given, takes the place of the option's own name.
    head.Number("quelvo_journal", kJournalVersion)
        .Text("run", journal->id_)
        .Text("time", Now())
        .Text("command", header.Command)
        .Text("mode", header.FilesMode ? "files" : "media")
        .Text("option", header.OptionText.empty() ? DeleteOptionName(header.Option)
                                                  : std::string_view(header.OptionText))
        .Raw("locations", locations)
        .Text("alt_folder", header.AltFolder.empty() ? "" : journal->Absolute(header.AltFolder))
        .Text("cwd", journal->cwd_);
    try {
        journal->Write(head.Line(), true);
    } catch (const JournalError&) {
        // A full disk: the journal records nothing, and left behind (empty,
        // or with half a header) it would be the newest run, which
        // "--restore last" could not read, hiding the run before it.
        journal->fd_.Close();
        ::unlink(journal->path_.c_str());
        // Passed on after the cleanup, so no writer without a header is returned.
        throw;
    }
    // The new name, too, survives a crash.
    platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return journal;
}

// Works on the text alone and does not look at the disk. With cwd_ "/home/u", "./a/b" gives
// "/home/u/a/b" and "." gives "/home/u", while ".." parts stay as written. Empty and absolute
// paths come back unchanged, as does any path when cwd_ is unknown.
std::string JournalWriter::Absolute(const std::string& path) const {
    if (path.empty() || path.front() == '/' || cwd_.empty())
        return path;
    std::string relative = path;
    while (relative.rfind("./", 0) == 0)
        relative.erase(0, 2);
    if (relative == ".")
        return cwd_;
    // The root folder already ends in a slash: "a" in "/" gives "/a", not "//a".
    return cwd_ + (cwd_.back() == '/' ? "" : "/") + relative;
}

// Only About sets acted_, so a run that called Entry but recorded no act counts as empty. Nothing
// can be written through this writer afterwards.
void JournalWriter::DiscardIfEmpty() {
    if (acted_ || !fd_.valid())
        return;
    fd_.Close();
    ::unlink(path_.c_str());
}

// Throws when the record could not be written whole. With sync it returns only after fdatasync has
// succeeded, which About needs before its act.
void JournalWriter::Write(const std::string& line, bool sync) {
    if (!WriteAll(fd_.get(), line) || (sync && ::fdatasync(fd_.get()) != 0))
        throw JournalError("cannot write the removal journal " + path_ + ": " +
                           platform::SystemText(errno));
}

// Sets the file that the following About and Done calls belong to. No record of the file itself is
// written here; its details go out with About. A null kept means there is no kept copy to name.
void JournalWriter::Entry(const Zoek_Rec& file, const Zoek_Rec* kept) {
    // The location the file was reached from, when the header does not
    // name it (the window's list of folders changed since its search): a
    // restore puts files back only below the run's locations.
    if (file.Folder) {
        // Climbs to the topmost folder of the trail, whose name is the location the file was
        // reached from.
        const FolderTrail* root = file.Folder.get();
        while (root->Parent)
            root = root->Parent.get();
        const std::string location = Absolute(root->Name);
        if (std::find(locations_.begin(), locations_.end(), location) == locations_.end()) {
            locations_.push_back(location);
            Record r;
            r.Text("location", location);
            // Not synced here: the About that follows syncs the same file, and this line with it.
            Write(r.Line(), false);
        }
    }
    // Counts up even when a path comes twice, so the acts of two entries stay apart on reading.
    ++number_;
    current_.Path = Absolute(file.FileName);
    current_.Size = file.Size;
    current_.Crc = file.Crc;
    // No key gives an empty text rather than 32 zeros, which would look like a real key.
    current_.Key = file.HasKey ? Hex(file.Key) : std::string();
    current_.Kept = kept ? Absolute(kept->FileName) : std::string();
}

// Call it before the act, and follow it with one Done for the same act: ReadRecord accepts an
// outcome only for the last act of the last file. With an empty link, both link and target are
// left out.
void JournalWriter::About(std::string_view act, const std::string& path, const std::string& link,
                          const std::string& target) {
    const std::string full = Absolute(path);
    // Acts on one path share a number: trashing /d/a and then making a shortcut with LinkName /d/a
    // become two acts of one file.
    if (full != current_.Path) {
        // An act outside any entry the run told of: a file of its own.
        ++number_;
        // Nothing more is known of this file, so the tests below leave out its size, crc, key and
        // kept copy.
        current_ = Current{full, 0, {}, {}, {}};
    }
    Record r;
    r.Number("file", static_cast<std::uint64_t>(number_))
        .Text("step", "about")
        .Text("act", act)
        .Text("path", current_.Path);
    if (current_.Size != 0 || !current_.Crc.empty())
        r.Number("size", current_.Size).Text("crc", current_.Crc).Text("key", current_.Key);
    if (!current_.Kept.empty())
        r.Text("kept", current_.Kept);
    if (!link.empty()) {
        // The target as the link will hold it: made absolute the way the
        // link maker does.
        const std::string linked = target.empty() || target.front() == '/' || cwd_.empty()
                                       ? target
                                       : cwd_ + (cwd_.back() == '/' ? "" : "/") + target;
        // Unlike Absolute, the target keeps a leading "./": "./a" in /home/u is recorded as
        // "/home/u/./a".
        r.Text("link", Absolute(link)).Text("target", linked);
    }
    r.Text("time", Now());
    // Set before the write, so that DiscardIfEmpty leaves the journal alone even if this record
    // gets only partly written.
    acted_ = true;
    // On disk before the act: whatever happens next, the journal knows.
    Write(r.Line(), true);
}

// Closes the act opened by the last About, under the same number. members holds what belongs to
// this outcome, such as the trash paths or the reason of a failure.
void JournalWriter::Done(std::string_view act, std::string_view outcome,
                         const std::vector<std::pair<std::string, std::string>>& members) {
    Record r;
    r.Number("file", static_cast<std::uint64_t>(number_))
        .Text("step", "done")
        .Text("act", act)
        .Text("outcome", outcome);
    for (const auto& [name, value] : members)
        r.Text(name, value);
    r.Text("time", Now());
    // Written at once, so a killed run keeps it; a crash of the whole system
    // that loses it leaves the "about" record, and restoring looks for the
    // file in the trash by its original path.
    Write(r.Line(), false);
}

// --- the journaled operations ------------------------------------------------

platform::OpResult JournaledOperations::Removed(std::string_view act, std::string_view outcome,
                                                const std::string& path,
                                                platform::OpResult result) {
    // A refused act is recorded as "failed" with its reason, a success that names a trash file
    // with both trash paths, and any other success with its outcome alone. The result goes back to
    // the caller unchanged.
    try {
        if (!result.Ok)
            journal_.Done(act, "failed", {{"reason", result.Reason}});
        else if (!result.TrashFile.empty())
            journal_.Done(act, outcome,
                          {{"trash_file", result.TrashFile}, {"trash_info", result.TrashInfo}});
        else
            journal_.Done(act, outcome);
    } catch (const JournalError& e) {
        // The run ends here, before the file is listed: the user must
        // still learn that it went.
        if (!result.Ok)
            throw;
        // With a full disk after /d/a was trashed, the message begins "/d/a was trashed, but
        // cannot write the removal journal".
        throw JournalError(path + " was " + std::string(outcome) + ", but " + e.what());
    }
    return result;
}

// The pattern of the operations below: if About throws, the act is not begun. The act itself runs
// while the arguments for Removed are evaluated, so it falls between the two records.
platform::OpResult JournaledOperations::Trash(const platform::FileAt& file) {
    journal_.About("trash", file.Path);
    return Removed("trash", "trashed", file.Path, ops_.Trash(file));
}

platform::OpResult JournaledOperations::DeletePermanently(const platform::FileAt& file) {
    journal_.About("delete", file.Path);
    return Removed("delete", "deleted", file.Path, ops_.DeletePermanently(file));
}

platform::OpResult JournaledOperations::Shred(const platform::FileAt& file) {
    journal_.About("shred", file.Path);
    try {
        // A refusal returned as a result is recorded by Removed; the handler below is for an act
        // that threw and so has no outcome yet.
        return Removed("shred", "shredded", file.Path, ops_.Shred(file));
    } catch (const platform::FileOperationError& e) {
        // A write that failed half-way still took the name first.
        struct stat st {};
        // Looks at the name itself without following a symlink. Only ENOENT proves it gone;
        // another error, such as EACCES, is recorded as "failed".
        const bool gone = ::fstatat(file.Dir, file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                          errno == ENOENT;
        // The reason is kept in both cases, so a "shredded" record can still tell that an error
        // occurred.
        journal_.Done("shred", gone ? "shredded" : "failed", {{"reason", e.what()}});
        throw;
    }
}

// Recorded under dup, whose name is the one replaced; the kept file reaches the journal through
// Entry.
platform::OpResult JournaledOperations::ReplaceWithLink(const platform::FileAt& kept,
                                                        const platform::FileAt& dup) {
    journal_.About("hardlink", dup.Path);
    return Removed("hardlink", "hardlinked", dup.Path, ops_.ReplaceWithLink(kept, dup));
}

platform::OpResult JournaledOperations::ShareExtentsWith(const platform::FileAt& kept,
                                                         const platform::FileAt& dup) {
    journal_.About("reflink", dup.Path);
    return Removed("reflink", "reflinked", dup.Path, ops_.ShareExtentsWith(kept, dup));
}

platform::OpResult JournaledOperations::CopyIntoFolder(const platform::FileAt& file,
                                                       const std::string& folder,
                                                       std::string* copiedTo) {
    journal_.About("copy", file.Path);
    // Asked for even when copiedTo is null, because the journal needs the copy's path.
    std::string copy;
    platform::OpResult result = ops_.CopyIntoFolder(file, folder, &copy);
    if (copiedTo)
        *copiedTo = copy;
    if (result.Ok)
        journal_.Done("copy", "copied", {{"copy", journal_.Absolute(copy)}});
    else
        journal_.Done("copy", "failed", {{"reason", result.Reason}});
    return result;
}

platform::OpResult JournaledOperations::CreateShortcut(int folderFd, const std::string& Target,
                                                       const std::string& LinkName,
                                                       const std::string& IconFile,
                                                       std::int32_t IconIndex,
                                                       const std::string& Description,
                                                       const std::string& Arguments) {
    // LinkName comes without the suffix: "/d/a.txt" is the path in the record and "/d/a.txt.lnk"
    // the link.
    const std::string link = LinkName + ".lnk";
    journal_.About("link", LinkName, link, Target);
    platform::OpResult result = links_.CreateShortcut(folderFd, Target, LinkName, IconFile,
                                                      IconIndex, Description, Arguments);
    // The target is read back from the new link, so the outcome holds what is there and not what
    // was asked for; if it cannot be read, the target is empty.
    if (result.Ok)
        journal_.Done(
            "link", "linked",
            {{"link", journal_.Absolute(link)},
             {"target", platform::ReadLinkAt(folderFd, platform::BaseNameOf(link)).value_or("")}});
    else
        journal_.Done("link", "failed", {{"reason", result.Reason}});
    return result;
}

// --- reading -----------------------------------------------------------------

namespace {

using nlohmann::json;

// A path member: its exact bytes from "<name>_base64" when there is one.
std::string BytesOf(const json& j, const std::string& name) {
    // A file name may hold bytes that JSON text cannot, hence the second member. If that is
    // missing or does not decode, the plain one is used; with neither, the result is empty.
    if (const auto b = j.find(name + "_base64"); b != j.end() && b->is_string())
        if (auto bytes = jsontext::FromBase64(b->get<std::string>()))
            return *bytes;
    if (const auto t = j.find(name); t != j.end() && t->is_string())
        return t->get<std::string>();
    return {};
}

// False only when the version is missing or not an integer; other missing texts are left empty.
bool ReadHeader(const json& j, JournalRun& run) {
    const auto version = j.find("quelvo_journal");
    if (version == j.end() || !version->is_number_integer())
        return false;
    run.Version = version->get<int>();
    run.Time = BytesOf(j, "time");
    run.Command = BytesOf(j, "command");
    run.Mode = BytesOf(j, "mode");
    run.Option = BytesOf(j, "option");
    run.AltFolder = BytesOf(j, "alt_folder");
    if (const auto l = j.find("locations"); l != j.end() && l->is_array())
        for (const json& location : *l)
            if (location.is_object())
                run.Locations.push_back(BytesOf(location, "path"));
    return true;
}

// Depends on the order of the lines, since a record is matched with the last file only. One that
// fits nowhere throws, which ReadJournal turns into a problem before going on.
void ReadRecord(const json& j, JournalRun& run) {
    if (j.contains("location") && !j.contains("file")) {
        // A location the header does not name, that files below come from.
        run.Locations.push_back(BytesOf(j, "location"));
        return;
    }
    const auto number = j.find("file");
    if (number == j.end() || !number->is_number_integer())
        throw std::runtime_error("a record without its file number");
    const int n = number->get<int>();
    const std::string step = BytesOf(j, "step");
    const std::string act = BytesOf(j, "act");
    if (step == "about") {
        // A repeated number adds an act to the same file: records numbered 1, 1, 2 give two files,
        // the first with two acts.
        if (run.Files.empty() || run.Files.back().Number != n) {
            JournalFile file;
            file.Number = n;
            file.Path = BytesOf(j, "path");
            if (const auto size = j.find("size"); size != j.end() && size->is_number_unsigned())
                file.Size = size->get<std::uint64_t>();
            file.Crc = BytesOf(j, "crc");
            file.Key = BytesOf(j, "key");
            file.Kept = BytesOf(j, "kept");
            run.Files.push_back(std::move(file));
        }
        // If the run was cut off before Done, the act stays without Completed, and its outcome is
        // unknown.
        JournalAct a;
        a.Act = act;
        a.Link = BytesOf(j, "link");
        a.Target = BytesOf(j, "target");
        run.Files.back().Acts.push_back(std::move(a));
        return;
    }
    if (step != "done")
        throw std::runtime_error("a record of an unknown step");
    // The emptiness tests must come first, as back() on an empty list is undefined. A second
    // outcome for one act is refused, and so is a "link" outcome for a "trash" act.
    if (run.Files.empty() || run.Files.back().Number != n || run.Files.back().Acts.empty() ||
        run.Files.back().Acts.back().Act != act || run.Files.back().Acts.back().Completed)
        throw std::runtime_error("an outcome without its \"about\" record");
    JournalAct& a = run.Files.back().Acts.back();
    a.Completed = true;
    a.Outcome = BytesOf(j, "outcome");
    a.Reason = BytesOf(j, "reason");
    a.TrashFile = BytesOf(j, "trash_file");
    a.TrashInfo = BytesOf(j, "trash_info");
    a.Copy = BytesOf(j, "copy");
    // Replaces what About announced; when the outcome names no link, the announced one stands.
    if (j.contains("link"))
        a.Link = BytesOf(j, "link");
    if (j.contains("target"))
        a.Target = BytesOf(j, "target");
}

} // namespace

// Failures are reported in the run and not thrown: Error means the journal could not be used,
// while Problems lists single lines passed over in one that could.
JournalRun ReadJournal(const std::string& file) {
    JournalRun run;
    run.File = file;
    run.Id = platform::BaseNameOf(file);
    // The suffix has 6 characters: "20240302-090507-42.jsonl" gives the id "20240302-090507-42".
    if (run.Id.size() > 6 && run.Id.compare(run.Id.size() - 6, 6, ".jsonl") == 0)
        run.Id.resize(run.Id.size() - 6);
    std::string text;
    {
        // O_NONBLOCK keeps open from waiting if the name is a FIFO. The enclosing block closes the
        // descriptor, and so drops the lock taken below, before parsing starts.
        platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!fd.valid()) {
            run.Error = std::string("cannot be read: ") + platform::SystemText(errno);
            return run;
        }
        // A journal tells a restore which files to move and where to:
        // one that another user could have written is never followed.
        struct stat st {};
        // Tested on the open descriptor, so the owner is that of the file being read, even if the
        // name changes hands meanwhile.
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid != ::geteuid()) {
            run.Error = "belongs to another user (uid " + std::to_string(st.st_uid) +
                        ") and is not followed";
            return run;
        }
        // The writer holds an exclusive lock during its run, so a shared lock that would have to
        // wait means the run is still going on. Other lock errors do not count as running.
        run.Running = ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // The part already read is not used, as it would look like a run that was cut off.
                run.Error = std::string("cannot be read: ") + platform::SystemText(errno);
                return run;
            }
            if (n == 0)
                break;
            text.append(buf, static_cast<std::size_t>(n));
        }
    }
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Such a line is still tried: if it parses, it counts like the others, and the cut is
        // reported only when it does not.
        const bool cut = end == std::string::npos;
        const std::string line = text.substr(start, cut ? std::string::npos : end - start);
        start = cut ? text.size() : end + 1;
        ++lineNumber;
        json j;
        try {
            j = json::parse(line);
            if (!j.is_object())
                throw std::runtime_error("not a record");
        } catch (const std::exception&) {
            // The first line decides whether this is a journal at all, so a failure there ends the
            // reading; a later bad line costs only itself.
            if (lineNumber == 1) {
                run.Error = "is not a removal journal (its first line cannot be read)";
                return run;
            }
            run.Problems.push_back(cut ? "the journal ends in the middle of a record (the run was "
                                         "cut off); the records before it are used"
                                       : "line " + std::to_string(lineNumber) +
                                             " cannot be read and is passed over");
            continue;
        }
        if (lineNumber == 1) {
            if (!ReadHeader(j, run)) {
                run.Error = "is not a removal journal (it has no header)";
                return run;
            }
            // Checked before any record is read, because a newer version may give the records
            // another meaning.
            if (run.Version > kJournalVersion) {
                run.Error = "was written by a newer version of Quelvo (journal version " +
                            std::to_string(run.Version) + "; this one reads version " +
                            std::to_string(kJournalVersion) + ")";
                return run;
            }
            continue;
        }
        try {
            ReadRecord(j, run);
        } catch (const std::exception& e) {
            run.Problems.push_back("line " + std::to_string(lineNumber) + ": " + e.what() +
                                   "; passed over");
        }
    }
    // An empty file does not enter the loop and would otherwise pass for a run without files.
    if (lineNumber == 0)
        run.Error = "is empty";
    return run;
}

// A folder that cannot be opened gives an empty list. Journals that could not be used are returned
// too, with Error set.
std::vector<JournalRun> ReadJournals(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::vector<JournalRun> runs;
    // The sort moves these small records; Index leads back to the run, which stays in place
    // meanwhile.
    struct Place {
        std::string Time;
        std::int64_t BornNs; // when the journal file was made; 0 unknown
        std::size_t Index;
    };
    std::vector<Place> order;
    for (const std::string& name : names) {
        runs.push_back(ReadJournal(std::string(folder).append("/").append(name)));
        // A journal with no time of its own counts from when it was written.
        std::string time = runs.back().Time;
        struct stat st {};
        if (time.empty() && ::stat(runs.back().File.c_str(), &st) == 0) {
            std::tm tm{};
            ::gmtime_r(&st.st_mtime, &tm);
            char buf[32];
            // The same form as Now, so this time compares as text with those from the headers.
            std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
            time = buf;
        }
        struct statx born {};
        // Not every file system keeps a birth time; the mask tells whether it was filled in.
        const bool haveBirth = ::statx(AT_FDCWD, runs.back().File.c_str(), AT_SYMLINK_NOFOLLOW,
                                       STATX_BTIME, &born) == 0 &&
                               (born.stx_mask & STATX_BTIME) != 0;
        order.push_back({time,
                         haveBirth ? static_cast<std::int64_t>(born.stx_btime.tv_sec) * 1000000000 +
                                         born.stx_btime.tv_nsec
                                   : 0,
                         runs.size() - 1});
    }
    // Oldest first: by time; runs of one second by when their journals
    // were made (the names tell apart only runs of one process, whose
    // number follows; two processes' ids are in the order of their pids,
    // which says nothing of time), then by name.
    std::sort(order.begin(), order.end(), [&runs](const Place& a, const Place& b) {
        if (a.Time != b.Time)
            return a.Time < b.Time;
        if (a.BornNs != 0 && b.BornNs != 0 && a.BornNs != b.BornNs)
            return a.BornNs < b.BornNs;
        const std::string& ia = runs[a.Index].Id;
        const std::string& ib = runs[b.Index].Id;
        // Shorter ids first, so that the numbers at the end sort by value: "-9" comes before
        // "-10", which text order would reverse.
        if (ia.size() != ib.size())
            return ia.size() < ib.size();
        return ia < ib;
    });
    std::vector<JournalRun> sorted;
    sorted.reserve(order.size());
    // Moved only after the sort, since the comparison reads the ids in runs. Each index occurs
    // once, so no run is moved twice.
    for (const Place& place : order)
        sorted.push_back(std::move(runs[place.Index]));
    runs = std::move(sorted);
    return runs;
}

} // namespace quelvo
