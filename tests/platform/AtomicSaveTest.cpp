// The one atomic writer: every road a file system offers, its failures and
// interrupts, the names it uses, and writers racing for one file.
#include "platform/AtomicSave.h"

#include "platform/FileDescriptor.h"
#include "platform/IniFile.h"
#include "tests/support/ScopedUmask.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quenmark {
namespace {

namespace fs = std::filesystem;
using test::FolderNames;
using test::ReadFile;

using test::ScopedUmask;

// The mask keeps the nine permission bits, so set-id and sticky bits don't enter a comparison.
// fs::status follows symbolic links.
fs::perms ModeOf(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::all;
}

TEST(SaveFile, WholeOrNothingAndNeverOverANameWithoutConsent) {
    const ScopedUmask umask(022);
    const test::TempDir dir;
    const fs::path target = dir.Path() / "a.en.srt";
    // The result holds an error or nothing, so false means the save went through. The tests below
    // read it the same way.
    EXPECT_FALSE(SaveFileAtomically(target, "one", false));
    EXPECT_EQ(ReadFile(target), "one");
    const auto kept = SaveFileAtomically(target, "two", false);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->problem, SaveProblem::Exists);
    EXPECT_EQ(ReadFile(target), "one");
    EXPECT_FALSE(SaveFileAtomically(target, "three", true));
    EXPECT_EQ(ReadFile(target), "three");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    // A missing folder must come back as Failed, so that a caller can tell it from a name already
    // taken.
    const auto missing = SaveFileAtomically(dir.Path() / "no" / "x.srt", "x", false);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->problem, SaveProblem::Failed);
    // The exact folder listing also shows that neither the refused save nor the failed one left a
    // temporary file behind.
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"a.en.srt"});
}

TEST(SaveFile, ANewFileTakesTheUmaskAndAReplacedOneKeepsItsMode) {
    const ScopedUmask umask(027);
    const test::TempDir dir;
    const fs::path target = dir.Path() / "a.en.srt";
    ASSERT_FALSE(SaveFileAtomically(target, "one", false));
    // A plain new file asks for 0666, and the umask 027 takes away group write and everything for
    // others: 0640.
    EXPECT_EQ(ModeOf(target), fs::perms(0640));
    fs::permissions(target, fs::perms(0600));
    ASSERT_FALSE(SaveFileAtomically(target, "two", true));
    EXPECT_EQ(ReadFile(target), "two");
    EXPECT_EQ(ModeOf(target), fs::perms(0600));
    // Creating a file under umask 027 could give 0640 at most. Keeping 0664 therefore needs the
    // old mode set explicitly on the new file.
    fs::permissions(target, fs::perms(0664));
    ASSERT_FALSE(SaveFileAtomically(target, "three", true));
    EXPECT_EQ(ModeOf(target), fs::perms(0664));
}

// The system's calls with some of them failing as a file system or a disk would.
struct Faults {
    // The tables below fill these fields by position, so a new field belongs after the ones they
    // use, and a changed order would silently turn one fault into another. Zero in an errno field
    // means that the call works.
    int tmpfile = 0;         // errno for an O_TMPFILE open
    int link = 0;            // errno for every hard link
    int noReplace = 0;       // errno for a rename that must not replace
    int write = 0;           // errno for writes
    // Counted down over the life of the object and not per save: with 3, the first three writes
    // fail and the later ones go through. -1 never reaches 0, so the disk stays broken.
    int writeTimes = 0;      // how many writes fail; -1: all
    int fsync = 0;           // errno for fsync
    bool slowWrites = false; // three bytes a write
    int interrupts = 0;      // EINTR this many times before each open, fsync, link, rename
    std::vector<std::string>* created = nullptr; // the names exclusive opens try

    // Every call of a kind is interrupted `interrupts` times before it goes through.
    enum Call { kOpen, kFsync, kLink, kRename };
    // One counter for each kind of call, so an interrupted open doesn't use up the interrupts
    // meant for a link.
    int streak[4] = {0, 0, 0, 0};
    // With interrupts at 2, a kind of call fails twice, goes through once, and then starts over. A
    // writer that doesn't retry on EINTR therefore fails at its first such call. With 0 the
    // counter matches at once and nothing is interrupted.
    bool Interrupt(Call call) {
        if (streak[call] == interrupts) {
            streak[call] = 0;
            return false;
        }
        ++streak[call];
        errno = EINTR;
        return true;
    }

    // Starts from a copy of the system's calls, so those not replaced here stay real. The lambdas
    // hold `this` and change the counters through it: the Faults object must outlive the returned
    // calls and must not move. Inside them, names such as write, fsync and link mean the fields,
    // which is why the real calls go through `real`.
    SaveCalls Calls() {
        SaveCalls calls = SystemSaveCalls();
        const SaveCalls& real = SystemSaveCalls();
        calls.open = [this, &real](const char* path, int flags, mode_t mode) {
            // O_TMPFILE contains the bits of O_DIRECTORY, so the whole mask is compared. Testing
            // for any common bit would also catch a plain open of a folder.
            if ((flags & O_TMPFILE) == O_TMPFILE && tmpfile != 0) {
                errno = tmpfile;
                return -1;
            }
            if (Interrupt(kOpen))
                return -1;
            // Stands after the interrupt check, so a retried open is noted once, when it reaches
            // the system. Unnamed files don't carry O_CREAT and stay out of the list.
            if (created && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL))
                created->push_back(path);
            return real.open(path, flags, mode);
        };
        calls.write = [this, &real](int fd, const void* data, size_t size) -> ssize_t {
            if (write != 0 && writeTimes != 0) {
                if (writeTimes > 0)
                    --writeTimes;
                errno = write;
                return -1;
            }
            // Short writes are legal, and the writer has to go on from where each one stopped: the
            // 14 bytes of "the whole text" take five writes.
            return real.write(fd, data, slowWrites ? std::min<size_t>(size, 3) : size);
        };
        calls.fsync = [this, &real](int fd) {
            if (Interrupt(kFsync))
                return -1;
            if (fsync != 0) {
                errno = fsync;
                return -1;
            }
            return real.fsync(fd);
        };
        calls.linkat = [this, &real](const char* from, const char* to, int flags) {
            if (Interrupt(kLink))
                return -1;
            if (link != 0) {
                errno = link;
                return -1;
            }
            return real.linkat(from, to, flags);
        };
        calls.rename = [this, &real](const char* from, const char* to, unsigned flags) {
            if (Interrupt(kRename))
                return -1;
            // A plain rename has flags 0 and still works, so this fault takes away only the rename
            // that refuses an existing name.
            if (flags != 0 && noReplace != 0) {
                errno = noReplace;
                return -1;
            }
            return real.rename(from, to, flags);
        };
        return calls;
    }
};

TEST(SaveFile, EveryRoadOfTheSystemSavesWholeAndLeavesNothingElse) {
    // Each row closes some of the ways to bring a file to its name: the unnamed file, the hard
    // link, the rename that doesn't replace. Whatever remains must give the same contents, mode
    // and refusal. The errno values are ones the writer has to take as "not offered here" and not
    // as a failed save.
    const struct {
        const char* name;
        Faults faults;
    } roads[] = {
        {"unnamed file and a link", {}},
        {"interrupted, short writes", {0, 0, 0, EINTR, 3, 0, true}},
        {"no O_TMPFILE", {EOPNOTSUPP, 0, 0, 0, 0, 0, false}},
        {"no hard links (exFAT)", {0, EPERM, 0, 0, 0, 0, false}},
        {"links across devices", {0, EXDEV, 0, 0, 0, 0, false}},
        {"no links, no no-replace rename", {0, EPERM, EINVAL, 0, 0, 0, false}},
        {"nothing but rename", {EISDIR, EPERM, EINVAL, 0, 0, 0, false}},
        {"every call interrupted", {0, 0, 0, EINTR, 2, 0, false, 2}},
        {"every call interrupted, named road", {EOPNOTSUPP, 0, 0, EINTR, 2, 0, true, 2}},
        {"every call interrupted, no links", {EISDIR, EPERM, EINVAL, EINTR, 2, 0, false, 2}},
    };
    const ScopedUmask umask(022);
    // A copy, because Calls() and the counters need a Faults that can change. It lives for the
    // whole round, as the calls point into it.
    for (auto road : roads) {
        SCOPED_TRACE(road.name);
        const test::TempDir dir;
        const fs::path target = dir.Path() / "a.en.srt";
        const SaveCalls calls = road.faults.Calls();
        ASSERT_FALSE(CheckSaveTarget(target, false, calls));
        const auto saved = SaveFileAtomically(target, "the whole text", false, calls);
        ASSERT_FALSE(saved) << saved->message;
        EXPECT_EQ(ReadFile(target), "the whole text");
        EXPECT_EQ(ModeOf(target), fs::perms(0644));
        // Never over a name without consent, whatever the road.
        const auto kept = SaveFileAtomically(target, "other", false, calls);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->problem, SaveProblem::Exists);
        EXPECT_EQ(ReadFile(target), "the whole text");
        // 0600 differs from the 0644 that umask 022 gives a new file, so the check after the
        // replacement shows whether the old mode was carried over.
        fs::permissions(target, fs::perms(0600));
        const auto replaced = SaveFileAtomically(target, "new text", true, calls);
        ASSERT_FALSE(replaced) << replaced->message;
        EXPECT_EQ(ReadFile(target), "new text");
        EXPECT_EQ(ModeOf(target), fs::perms(0600));
        // Covers the earlier CheckSaveTarget too: whatever it tried in the folder must be gone.
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"a.en.srt"});
    }
}

TEST(SaveFile, AFailingDiskKeepsTheOldFileAndLeavesNothingElse) {
    const struct {
        const char* name;
        Faults faults;
        std::string reason;
    } cases[] = {
        {"full disk", {0, 0, 0, ENOSPC, -1, 0, false}, "No space left on device"},
        {"full disk, named road",
         {EOPNOTSUPP, 0, 0, ENOSPC, -1, 0, false},
         "No space left on device"},
        {"flush fails", {0, 0, 0, 0, 0, EIO, false}, "Input/output error"},
        {"flush fails, no links", {0, EPERM, EINVAL, 0, 0, EIO, false}, "Input/output error"},
    };
    // These faults don't wear off, so both saves in the loop below meet the same broken disk.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const fs::path target = dir.Write("a.en.srt", "good text");
        for (const bool replace : {false, true}) {
            // Without consent to replace, a name not yet in use is needed, or the save would end
            // with Exists before it reached the fault. The listing at the end shows that b.en.srt
            // never appeared.
            const fs::path name = replace ? target : dir.Path() / "b.en.srt";
            const auto error = SaveFileAtomically(name, "new text", replace, c.faults.Calls());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->problem, SaveProblem::Failed);
            EXPECT_NE(error->message.find(c.reason), std::string::npos) << error->message;
        }
        EXPECT_EQ(ReadFile(target), "good text");
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"a.en.srt"});
    }
}

TEST(SaveFile, AFolderThatTakesNoFileIsFoundBeforehand) {
    const test::TempDir dir;
    EXPECT_FALSE(CheckSaveTarget(dir.Path() / "a.srt", false));
    const auto missing = CheckSaveTarget(dir.Path() / "no" / "a.srt", false);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message,
              "cannot write in " + (dir.Path() / "no").string() + ": No such file or directory");
    Faults readOnly;
    SaveCalls calls = readOnly.Calls();
    // Replaces every open, so the folder looks read-only although the test can write to it. The
    // message must carry the system's reason.
    calls.open = [](const char*, int, mode_t) {
        errno = EROFS;
        return -1;
    };
    const auto locked = CheckSaveTarget(dir.Path() / "a.srt", true, calls);
    ASSERT_TRUE(locked);
    EXPECT_NE(locked->message.find("Read-only file system"), std::string::npos);
    EXPECT_TRUE(FolderNames(dir.Path()).empty());
}

TEST(SaveFile, EveryTemporaryNameIsNewAndNoneIsFixed) {
    const test::TempDir dir;
    const fs::path target = dir.Path() / "config.ini";
    // What a writer that died left: neither is taken, neither is touched.
    dir.Write("config.ini.new", "left by a crash");
    std::vector<std::string> created;
    // Without O_TMPFILE the writer has to create a temporary file under a name, which the
    // exclusive opens then report.
    Faults named{EOPNOTSUPP, 0, 0, 0, 0, 0, false};
    named.created = &created;
    for (int i = 0; i < 20; ++i)
        ASSERT_FALSE(SaveFileAtomically(target, "text " + std::to_string(i), true, named.Calls()));
    EXPECT_EQ(ReadFile(target), "text 19");
    // One exclusive open for each save: a name that was already taken would have cost a second try
    // and a higher count.
    ASSERT_EQ(created.size(), 20U);
    EXPECT_EQ(std::set<std::string>(created.begin(), created.end()).size(), created.size());
    for (const std::string& name : created) {
        EXPECT_EQ(fs::path(name).parent_path(), dir.Path());
        EXPECT_TRUE(fs::path(name).filename().string().starts_with(".quenmark-")) << name;
    }
    EXPECT_EQ(ReadFile(dir.Path() / "config.ini.new"), "left by a crash");
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"config.ini", "config.ini.new"}));
}

TEST(SaveFile, AModeAskedForIsTheFilesWhateverTheUmaskAndTheOldFile) {
    // Opening with the asked mode isn't enough: under umask 077 a request for 0644 would give
    // 0600, and a replaced file would pass on its old 0644 where 0600 is asked.
    const struct {
        const char* name;
        mode_t umask;
        mode_t old; // 0: no file before
        mode_t asked;
    } cases[] = {
        {"private, new", 0, 0, 0600},
        {"private over a readable file", 022, 0644, 0600},
        {"readable under a strict umask", 077, 0, 0644},
        {"set-id bits never", 0, 0, 04755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedUmask umask(c.umask);
        const test::TempDir dir;
        const fs::path target = dir.Path() / "session";
        if (c.old != 0) {
            dir.Write("session", "old");
            fs::permissions(target, fs::perms(c.old));
        }
        // The second pass, with a named temporary file, replaces what the first one saved, so
        // c.old matters to the first pass only.
        for (const bool unnamed : {true, false}) {
            Faults faults;
            faults.tmpfile = unnamed ? 0 : EOPNOTSUPP;
            ASSERT_FALSE(SaveFileAtomically(target, "secret", {.replace = true, .mode = c.asked},
                                            faults.Calls()));
            EXPECT_EQ(ReadFile(target), "secret");
            EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(c.asked & 0777));
        }
    }
}

TEST(SaveFile, WritersRacingForOneConfigFileNeverMixOrLoseIt) {
    // Values of one length: a mixed or cut file shows as another length.
    const auto value = [](int writer, int round) {
        // value(1, 7) is "w1r7" and 296 times "b". The letter tells the writers apart, and the
        // length is 300 for any writer and round used here.
        std::string text = "w" + std::to_string(writer) + "r" + std::to_string(round);
        return text + std::string(300 - text.size(), static_cast<char>('a' + writer));
    };
    // config.ini's own writer, and the named road, whose temporary file
    // lives through the whole write.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named road" : "config.ini");
        const test::TempDir dir;
        const fs::path file = dir.Path() / "config.ini";
        WriteProfileStrings(file, "config", {{"Other", "kept"}, {"Languages", value(0, 0)}}, false);
        const std::string whole = ReadFile(file);
        constexpr int kWriters = 4;
        constexpr int kRounds = 40;
        // Threads only count failures here, and the test's own thread checks the sum at the end.
        std::atomic<int> failures{0};
        std::atomic<bool> writing{true};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                // Each thread has its own Faults, since the counters inside are plain ints that
                // threads must not share.
                Faults road{EOPNOTSUPP, 0, 0, 0, 0, 0, false};
                const SaveCalls calls = road.Calls();
                for (int r = 0; r < kRounds; ++r) {
                    try {
                        // The first road changes one value in the file as it stands. The second
                        // builds the full text from `whole`, so "Other" is kept there without
                        // reading the file again.
                        if (!named)
                            WriteProfileStrings(file, "config", {{"Languages", value(w, r)}},
                                                false);
                        else if (SaveFileAtomically(file,
                                                    SetProfileStrings(whole, "config",
                                                                      {{"Languages", value(w, r)}}),
                                                    {.replace = true, .mode = 0644}, calls))
                            ++failures;
                    } catch (const std::exception&) {
                        // An exception that left the thread's function would end the whole test
                        // program, so it is counted instead.
                        ++failures;
                    }
                }
            });
        std::thread reader([&] {
            // Reads without any lock while the writers replace the file. Each read must find a
            // complete version: the full size, the untouched "Other" and a value of 300
            // characters.
            while (writing) {
                const std::string text = ReadFile(file);
                const auto languages = FindProfileString(text, "config", "Languages");
                if (text.size() != whole.size() ||
                    FindProfileString(text, "config", "Other") != "kept" || !languages ||
                    languages->size() != 300)
                    ++failures;
            }
        });
        // Writers are joined before the flag falls, so the reader keeps watching to the last save.
        // No ASSERT may stand between starting and joining: an early return would destroy a
        // joinable std::thread and end the program.
        for (auto& writer : writers)
            writer.join();
        writing = false;
        reader.join();
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(ReadFile(file).size(), whole.size());
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"config.ini"});
    }
}

TEST(SaveFile, ALockedFileIsRewrittenInPlaceThroughInterrupts) {
    const test::TempDir dir;
    const fs::path path = dir.Write("budget", "a much longer text than the next one\n");
    const FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // Two interrupted writes, then three bytes at a time: the six bytes of "short\n" need two
    // writes that go through.
    Faults faults{0, 0, 0, EINTR, 2, 0, true};
    ASSERT_TRUE(RewriteLockedFile(fd.Get(), "short\n", faults.Calls()));
    // The old text has 37 bytes, so its tail must be cut off as well as overwritten.
    EXPECT_EQ(ReadFile(path), "short\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The inode must stay the same. A lock belongs to the file that was opened, and a rename would
    // put another file under the name while the lock stayed on the old one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    faults = Faults{0, 0, 0, ENOSPC, -1, 0, false};
    EXPECT_FALSE(RewriteLockedFile(fd.Get(), "more", faults.Calls()));
    // errno is the only reason the caller gets besides false, so the function must leave it as the
    // failed write set it.
    EXPECT_EQ(errno, ENOSPC);
}

TEST(FileDescriptor, ClosesOnceWhereverItsOwnershipWent) {
    // F_GETFD fails on a closed descriptor and changes nothing on an open one, which makes it a
    // harmless probe.
    const auto open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
    int raw = -1;
    {
        FileDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = first.Get();
        ASSERT_TRUE(first);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first); // NOLINT(bugprone-use-after-move): what a move leaves
        EXPECT_EQ(second.Get(), raw);
        FileDescriptor third;
        third = std::move(second);
        // Two moves have passed the descriptor on, and neither may have closed it.
        EXPECT_TRUE(open(raw));
    }
    // Must come before the next open: the system hands out the lowest free number, so a new
    // descriptor could take the value of raw and look like a leak.
    EXPECT_FALSE(open(raw));
    FileDescriptor kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Release gives the descriptor up without closing it, so the number has to go to a new owner.
    const int released = kept.Release();
    EXPECT_FALSE(kept);
    EXPECT_TRUE(open(released));
    FileDescriptor again(released);
    EXPECT_TRUE(again.Close());
    EXPECT_FALSE(open(released));
    // Closing an empty object counts as success, so a second Close does no harm.
    EXPECT_TRUE(again.Close());
}

} // namespace
} // namespace quenmark
