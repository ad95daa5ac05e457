/*
 * Exercises the DOS-style file layer on real files, checking that DOS paths find host files
 * whatever their case and that failures come back as DOS error numbers. The fixture builds a small
 * tree and makes it the current directory, and each fixture test writes its paths with "@", which
 * Dos() expands before the call under test. DosFile objects opened in one process stand in for
 * competing programs when sharing and locks are checked. Calls that might hang run in a forked
 * child with a time limit. Links, FIFOs, devices and permissions are set up through the host's own
 * calls, so the layer is not checked against itself.
 */
#include "platform/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

namespace quelm::platform {
namespace {

namespace fs = std::filesystem;
namespace mode = file_mode;

// Each test runs in its own temporary directory, which is also the current
// directory; "@" in a DOS path stands for that directory in DOS form.
class DosFilesTest : public ::testing::Test {
 protected:
  // The directory must sit on a file system that tells names apart by case: Case/ holds three
  // files whose names differ in nothing else, and they would collapse into one elsewhere.
  void SetUp() override {
    // A writable array and not a literal, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/dos_files_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Links are resolved here so that root_ equals what the system later reports as the current
    // directory; the CurrentDirectory test compares the two as text.
    root_ = fs::canonical(pattern).string();
    saved_cwd_ = fs::current_path();
    fs::current_path(root_);
    MakeFile("Sys/exitinfo.bbs", "exitinfo");
    MakeFile("Sys/Config.RA", "config");
    MakeFile("Case/FILE.TXT", "upper");
    MakeFile("Case/File.txt", "mixed");
    MakeFile("Case/file.txt", "lower");
  }

  // Leaves the directory before removing it, so the next test does not start in a folder that is
  // gone.
  void TearDown() override {
    fs::current_path(saved_cwd_);
    // The environment belongs to the process, so a drive mapped by one test would still be mapped
    // in the next. Both spellings of a letter are cleared because either may have been set.
    for (const char* name : {"DOS_DRIVE_X", "DOS_DRIVE_y", "DOS_DRIVE_Q", "DOS_DRIVE_q"}) unsetenv(name);
    // Give back permissions a test took away, so everything can be removed.
    for (const auto& entry : fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied)) {
      // The iterator hands out a folder before it enters it, so the rights added here let the next
      // step go down into it. The call follows links and throws when the target is missing, so a
      // test removes a dangling link before it ends.
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(root_);
  }

  // Takes a host path relative to the test directory, makes missing parent folders and replaces an
  // existing file's contents. The stream is a temporary that closes at the end of its statement,
  // so the bytes are in the file when this returns.
  void MakeFile(const std::string& relative, const std::string& contents) {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }

  // A missing file reads as an empty string, so comparing with text that is not empty also proves
  // that the name exists in exactly this case.
  std::string Contents(const std::string& relative) {
    std::ifstream in(fs::path(root_) / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Names come back as spelled on disk, folders and links included. A set is used because a
  // directory is listed in no fixed order.
  std::set<std::string> Names(const std::string& relative) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(root_) / relative)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The DOS path of a test path: "@" becomes the test directory.
  std::string Dos(std::string_view path) {
    // Copying the view by its length keeps a NUL inside the path, which the path test depends on.
    // Only the first "@" is replaced: with a root of /tmp/t, "@\SYS" becomes "\tmp\t\SYS".
    std::string result(path);
    if (const size_t at = result.find('@'); at != std::string::npos) result.replace(at, 1, DosPath(root_));
    return result;
  }

  // Absolute host path of the test directory, free of links and without a closing slash, so tests
  // append "/name" to it.
  std::string root_;
  fs::path saved_cwd_;
};

// Asks for the effective user, the one permission checks go by. Tests that expect a refusal from
// file permissions skip themselves for root, who would not be refused.
bool RunningAsRoot() { return geteuid() == 0; }

TEST_F(DosFilesTest, HostPathResolvesCaseDrivesAndSeparators) {
  // X and y are spelled differently on purpose: a drive variable counts with its letter in either
  // case, and its value may end in a slash. Q is cleared in both spellings so that it is surely
  // unmapped.
  setenv("DOS_DRIVE_X", root_.c_str(), 1);
  setenv("DOS_DRIVE_y", (root_ + "/Sys/").c_str(), 1);
  unsetenv("DOS_DRIVE_Q");
  unsetenv("DOS_DRIVE_q");
  struct Case {
    std::string_view dos_path;
    // Nothing means the path cannot be resolved, an empty string means the test directory itself.
    std::optional<std::string_view> host;  // relative to the test directory, or absolute
  };
  // A missing last name resolves to itself inside an existing folder, so that a file can be
  // created there, but a missing folder or a file used as a folder gives nothing. An exact match
  // wins over one by case alone; without an exact match, "fIlE.TxT" is expected to give FILE.TXT,
  // the first of the three in byte order.
  const Case cases[] = {
      {"@\\SYS\\EXITINFO.BBS", "Sys/exitinfo.bbs"},
      {"@/sys/config.ra", "Sys/Config.RA"},
      {"@\\sYs/CoNfIg.Ra", "Sys/Config.RA"},
      {"@\\SYS\\\\CONFIG.RA", "Sys/Config.RA"},
      {"@\\SYS\\", "Sys"},
      {"SYS\\EXITINFO.BBS", "Sys/exitinfo.bbs"},
      {".", ""},
      {"@\\Sys\\.\\..\\SYS\\CONFIG.RA", "Sys/../Sys/Config.RA"},
      {"X:\\SYS\\EXITINFO.BBS", "Sys/exitinfo.bbs"},
      {"x:/sys/exitinfo.bbs", "Sys/exitinfo.bbs"},
      {"X:sys\\config.ra", "Sys/Config.RA"},
      {"Y:\\CONFIG.RA", "Sys/Config.RA"},
      {"Q:\\SYS\\EXITINFO.BBS", std::nullopt},
      {"q:", std::nullopt},
      {"@\\Sys\\NEW.DAT", "Sys/NEW.DAT"},
      {"@\\NoDir\\NEW.DAT", std::nullopt},
      {"@\\Sys\\exitinfo.bbs\\NEW.DAT", std::nullopt},
      {"@\\CASE\\FILE.TXT", "Case/FILE.TXT"},
      {"@\\CASE\\file.txt", "Case/file.txt"},
      {"@\\CASE\\fIlE.TxT", "Case/FILE.TXT"},
      {"\\", "/"},
      {"", std::nullopt},
  };
  // Alike with the listings kept, as during start-up, and without.
  for (const bool keep : {false, true}) {
    // Lives for one pass of the loop, so the second pass keeps listings from its first lookup and
    // drops them at its end.
    std::optional<DirectoryListingsKept> kept;
    if (keep) kept.emplace();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.dos_path) + (keep ? ", listings kept" : ""));
      std::optional<std::string> expected;
      if (c.host) {
        // Turns the short form of the table into a full path: "/" stays as it is, "" becomes root_
        // and "Sys" becomes root_ + "/Sys".
        expected = c.host->starts_with("/") ? std::string(*c.host)
                   : c.host->empty()        ? root_
                                            : root_ + "/" + std::string(*c.host);
      }
      EXPECT_EQ(HostPath(Dos(c.dos_path)), expected);
    }
  }
  // The explicit length carries the NUL into the path; made from the bare literal, the view would
  // stop after "Sys" and name a real folder. A path with a NUL in it must not resolve.
  EXPECT_EQ(HostPath(Dos(std::string_view("@\\Sys\0\\x", 9))), std::nullopt);
}

// Start-up opens many files in few folders: each folder is listed once. A
// file the door makes meanwhile is found, and once start-up is over a file
// that another program makes is found too.
TEST_F(DosFilesTest, KeptListingsReadEachFolderOnceAndAreForgottenAfterwards) {
  {
    // Listings are kept for as long as this object lives, so the braces mark the end of start-up.
    const DirectoryListingsKept kept;
    // The count runs on across the whole process, so only the difference says anything about the
    // lookups below.
    const uint64_t before = DirectoryListingsRead();
    EXPECT_EQ(HostPath(Dos("@\\SYS\\EXITINFO.BBS")), root_ + "/Sys/exitinfo.bbs");
    EXPECT_EQ(HostPath(Dos("@\\SYS\\CONFIG.RA")), root_ + "/Sys/Config.RA");
    EXPECT_EQ(HostPath(Dos("@\\SYS\\MISSING.RA")), root_ + "/Sys/MISSING.RA");
    // SYS is not spelled as on disk, so the test folder is listed to find Sys; none of the three
    // file names matches exactly, so Sys is listed too. Even the missing name is answered from the
    // kept listing.
    EXPECT_EQ(DirectoryListingsRead() - before, 2u) << "the test folder and Sys, once each";
    DosFile made;
    ASSERT_EQ(made.Create(Dos("@\\Sys\\Made.Dat"), mode::kReadWriteDenyAll), kNoError);
    // Sys was listed before this file existed, so a stale listing would miss it and give back
    // MADE.DAT as typed.
    EXPECT_EQ(HostPath(Dos("@\\SYS\\MADE.DAT")), root_ + "/Sys/Made.Dat");
  }
  // Written without DosFile, as another program would do it. A listing that outlived the scope
  // would turn the next lookup into LATER.RA.
  MakeFile("Sys/later.ra", "made by the BBS");
  EXPECT_EQ(HostPath(Dos("@\\SYS\\LATER.RA")), root_ + "/Sys/later.ra");
}

// The conversion adds no drive letter and does not make a relative path absolute.
TEST(DosPathTest, SlashesBecomeBackslashes) {
  EXPECT_EQ(DosPath("/opt/quelm/quelm"), "\\opt\\quelm\\quelm");
  EXPECT_EQ(DosPath("/"), "\\");
  EXPECT_EQ(DosPath("relative/name"), "relative\\name");
}

// Both opens happen in this one process, so the locks have to belong to the single open and not to
// the process; locks held per process would never conflict here.
TEST_F(DosFilesTest, SharingModesConflictBetweenTwoOpens) {
  struct Case {
    uint8_t first;
    uint8_t second;
    int expected;
  };
  // The sharing code sits in the high half of the mode byte and the access code in the low bits:
  // 16 is read access with sharing code 1, deny all, and 48 is read access with sharing code 3,
  // deny read.
  constexpr uint8_t kReadDenyAll = 16;
  constexpr uint8_t kReadDenyRead = 48;
  // Deny write behaves as a shared lock, which two openers may hold together even when both can
  // write. Deny all and deny read behave as an exclusive lock, which conflicts with either kind.
  const Case cases[] = {
      {mode::kReadDenyWrite, mode::kReadDenyWrite, kNoError},
      {mode::kReadDenyWrite, mode::kReadWriteDenyWrite, kNoError},
      {mode::kReadDenyWrite, mode::kReadWriteDenyAll, kAccessDenied},
      {mode::kReadDenyWrite, mode::kWriteDenyAll, kAccessDenied},
      {mode::kReadWriteDenyAll, mode::kReadDenyWrite, kAccessDenied},
      {mode::kReadWriteDenyAll, mode::kReadWriteDenyAll, kAccessDenied},
      {mode::kReadWriteDenyAll, kReadDenyAll, kAccessDenied},
      {mode::kWriteDenyAll, mode::kReadWriteDenyWrite, kAccessDenied},
      {mode::kReadWriteDenyWrite, mode::kReadWriteDenyWrite, kNoError},
      {kReadDenyAll, mode::kReadDenyWrite, kAccessDenied},
      {kReadDenyRead, mode::kReadDenyWrite, kAccessDenied},
      // Deny none and compatibility take no lock: they neither refuse nor
      // are refused.
      {mode::kReadWriteDenyAll, mode::kReadDenyNone, kNoError},
      {mode::kReadWriteDenyAll, mode::kReadWriteDenyNone, kNoError},
      {mode::kReadWriteDenyAll, mode::kReadWriteCompatible, kNoError},
      {mode::kReadWriteDenyNone, mode::kReadWriteDenyAll, kNoError},
      {kReadDenyRead, mode::kReadDenyNone, kNoError},
  };
  const std::string path = Dos("@\\SYS\\CONFIG.RA");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.first} << " then " << int{c.second});
    // A new pair for each case, so that no lock is carried over to the next one.
    DosFile first;
    DosFile second;
    ASSERT_EQ(first.Open(path, c.first), kNoError);
    EXPECT_EQ(second.Open(path, c.second), c.expected);
    // A refused open leaves the object closed, not half open.
    EXPECT_EQ(second.is_open(), c.expected == kNoError);
    // The conflict ends with the first file.
    first.Close();
    // Where the second open had succeeded, this opens the same object again, which must not be
    // blocked by the lock it held itself.
    EXPECT_EQ(second.Open(path, c.second), kNoError);
  }
}

// The contents may go only once the lock is granted. Truncating as part of the open would empty
// the holder's file before the refusal came.
TEST_F(DosFilesTest, CreateLeavesAFileAnotherOpenerDeniesWhole) {
  DosFile holder;
  ASSERT_EQ(holder.Open(Dos("@\\SYS\\CONFIG.RA"), mode::kReadWriteDenyAll), kNoError);
  DosFile writer;
  EXPECT_EQ(writer.Create(Dos("@\\SYS\\CONFIG.RA"), mode::kWriteDenyAll), kAccessDenied);
  EXPECT_EQ(Contents("Sys/Config.RA"), "config");
}

TEST_F(DosFilesTest, OpenOrCreateMakesAMissingFileAndKeepsAnExistingOne) {
  DosFile log;
  ASSERT_EQ(log.OpenOrCreate(Dos("@\\SYS\\new.log"), mode::kReadWriteDenyAll), kNoError);
  ASSERT_EQ(log.Write("first", 5), kNoError);
  // Without this close the next open would be refused, just as the last one below is while "again"
  // holds the file.
  ASSERT_EQ(log.Close(), kNoError);
  DosFile again;
  // Asked for in upper case, it must find new.log and not make a second file beside it.
  ASSERT_EQ(again.OpenOrCreate(Dos("@\\SYS\\NEW.LOG"), mode::kReadWriteDenyAll), kNoError);
  EXPECT_EQ(Contents("Sys/new.log"), "first");
  DosFile blocked;
  EXPECT_EQ(blocked.OpenOrCreate(Dos("@\\SYS\\new.log"), mode::kReadWriteDenyAll), kAccessDenied);
}

// Deny all needs an exclusive lock, and here it is taken through a file opened for reading only. A
// kind of lock that demands write access would make this open fail.
TEST_F(DosFilesTest, ReaderThatDeniesAllOpensAFileItMayNotWrite) {
  if (RunningAsRoot()) GTEST_SKIP() << "root may write any file";
  fs::permissions(fs::path(root_) / "Sys/Config.RA", fs::perms::owner_read);
  DosFile reader;
  ASSERT_EQ(reader.Open(Dos("@\\SYS\\CONFIG.RA"), 16), kNoError);
  char buffer[16];
  size_t got = 0;
  EXPECT_EQ(reader.Read(buffer, sizeof buffer, &got), kNoError);
  EXPECT_EQ(std::string(buffer, got), "config");
  EXPECT_EQ(reader.Write("x", 1), kAccessDenied);
}

TEST_F(DosFilesTest, ErrorsCarryDosNumbers) {
  unsetenv("DOS_DRIVE_Q");
  unsetenv("DOS_DRIVE_q");
  // One object serves every row, so each action must leave it closed, which the loop checks after
  // each call.
  DosFile file;
  struct Case {
    const char* what;
    // A function and not a result, so that the call runs inside the loop, under the trace that
    // names its row.
    std::function<int()> action;
    int expected;
  };
  // A missing last name is "file not found", while a missing folder or an unmapped drive is "path
  // not found". Opening a folder as a file is "access denied". Access code 3 is past read, write
  // and both (0 to 2), and 0x50 carries sharing code 5, one past deny none.
  const Case cases[] = {
      {"missing file", [&] { return file.Open(Dos("@\\SYS\\MISSING.DAT"), mode::kReadDenyNone); }, kFileNotFound},
      {"missing directory", [&] { return file.Open(Dos("@\\NODIR\\X.DAT"), mode::kReadDenyNone); }, kPathNotFound},
      {"unmapped drive", [&] { return file.Open("Q:\\X.DAT", mode::kReadDenyNone); }, kPathNotFound},
      {"directory read", [&] { return file.Open(Dos("@\\SYS"), mode::kReadDenyNone); }, kAccessDenied},
      {"directory written", [&] { return file.Open(Dos("@\\SYS"), mode::kReadWriteDenyAll); }, kAccessDenied},
      {"directory created", [&] { return file.Create(Dos("@\\SYS"), mode::kWriteDenyAll); }, kAccessDenied},
      {"create in missing directory", [&] { return file.Create(Dos("@\\NODIR\\X.DAT"), mode::kWriteDenyAll); },
       kPathNotFound},
      {"unknown access code", [&] { return file.Open(Dos("@\\SYS\\CONFIG.RA"), 3); }, kInvalidAccessCode},
      {"unknown sharing code", [&] { return file.Open(Dos("@\\SYS\\CONFIG.RA"), 0x50); }, kInvalidAccessCode},
      {"delete missing file", [&] { return DeleteFile(Dos("@\\SYS\\MISSING.DAT")); }, kFileNotFound},
      {"delete in missing directory", [&] { return DeleteFile(Dos("@\\NODIR\\X.DAT")); }, kPathNotFound},
      {"replace from missing file", [&] { return ReplaceFile(Dos("@\\SYS\\MISSING.DAT"), Dos("@\\SYS\\X")); },
       kFileNotFound},
      {"change to missing directory", [&] { return ChangeDirectory(Dos("@\\NODIR")); }, kPathNotFound},
      {"change to a file", [&] { return ChangeDirectory(Dos("@\\SYS\\CONFIG.RA")); }, kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.action(), c.expected);
    EXPECT_FALSE(file.is_open());
  }
}

TEST_F(DosFilesTest, FilesWithoutPermissionAreAccessDenied) {
  if (RunningAsRoot()) GTEST_SKIP() << "root bypasses permissions";
  fs::permissions(fs::path(root_) / "Sys/Config.RA", fs::perms::none);
  DosFile file;
  EXPECT_EQ(file.Open(Dos("@\\SYS\\CONFIG.RA"), mode::kReadDenyNone), kAccessDenied);
  EXPECT_EQ(file.Create(Dos("@\\SYS\\CONFIG.RA"), mode::kWriteDenyAll), kAccessDenied);
  // The folder can still be listed and entered, so the lookup succeeds and the refusal comes from
  // creating the file.
  fs::permissions(fs::path(root_) / "Case", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(file.Create(Dos("@\\CASE\\NEW.DAT"), mode::kWriteDenyAll), kAccessDenied);
}

TEST_F(DosFilesTest, OperationsOnAFileNotOpenFail) {
  DosFile file;
  char buffer[4];
  // Starts at a value other than 0, so the check below proves that a failed Read sets the count
  // and does not leave an old one for the caller to trust.
  size_t got = 7;
  int64_t size = 0;
  EXPECT_EQ(file.Read(buffer, sizeof buffer, &got), kFileNotOpen);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file.Write("x", 1), kFileNotOpen);
  EXPECT_EQ(file.Seek(0), kFileNotOpen);
  EXPECT_EQ(file.Size(&size), kFileNotOpen);
  EXPECT_EQ(file.Truncate(0), kFileNotOpen);
  EXPECT_EQ(file.TryLockExclusive(), kFileNotOpen);
  EXPECT_EQ(file.Sync(), kFileNotOpen);
  EXPECT_EQ(file.Close(), kFileNotOpen);
}

TEST_F(DosFilesTest, AccessCodeLimitsWhatAFileDoes) {
  DosFile reader;
  ASSERT_EQ(reader.Open(Dos("@\\SYS\\CONFIG.RA"), mode::kReadDenyWrite), kNoError);
  EXPECT_EQ(reader.Write("x", 1), kAccessDenied);
  EXPECT_EQ(reader.Truncate(0), kAccessDenied);
  // The exclusive lock asks for write access: a file opened for reading is refused for its access
  // code, with a different error from the lock violation that a competing holder causes.
  EXPECT_EQ(reader.TryLockExclusive(), kAccessDenied);
  DosFile exclusive_reader;
  ASSERT_EQ(exclusive_reader.Open(Dos("@\\SYS\\EXITINFO.BBS"), 16), kNoError);
  // Denying everyone else gives the opener no more than the read access it asked for.
  EXPECT_EQ(exclusive_reader.Write("x", 1), kAccessDenied);
  DosFile writer;
  ASSERT_EQ(writer.Create(Dos("@\\SYS\\NEW.DAT"), mode::kWriteDenyAll), kNoError);
  char buffer[4];
  size_t got = 0;
  EXPECT_EQ(writer.Read(buffer, sizeof buffer, &got), kAccessDenied);
  EXPECT_EQ(Contents("Sys/Config.RA"), "config");
  EXPECT_EQ(Contents("Sys/exitinfo.bbs"), "exitinfo");
}

TEST_F(DosFilesTest, WrittenBytesReadBack) {
  std::string data(3 << 20, '\0');
  // The second term keeps blocks from looking alike, so bytes that land in the wrong place show
  // up: byte 0 is 0, while byte 256 is 1792 + 1, which is 1 in eight bits.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  DosFile file;
  ASSERT_EQ(file.Create(Dos("@\\SYS\\BIG.DAT"), mode::kReadWriteDenyAll), kNoError);
  ASSERT_EQ(file.Write(data.data(), data.size()), kNoError);
  EXPECT_EQ(file.Sync(), kNoError);
  int64_t size = 0;
  EXPECT_EQ(file.Size(&size), kNoError);
  EXPECT_EQ(size, static_cast<int64_t>(data.size()));
  // Writing left the position at the end, where a read would find nothing.
  ASSERT_EQ(file.Seek(0), kNoError);
  // Ten bytes more than the file holds: reaching the end early is no error, and only the count
  // tells how much arrived.
  std::string back(data.size() + 10, '\0');
  size_t got = 0;
  EXPECT_EQ(file.Read(back.data(), back.size(), &got), kNoError);
  EXPECT_EQ(got, data.size());
  back.resize(got);
  // Compared as a truth value so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(back == data);
  // At the end of the file a read succeeds with a count of 0, which is how a caller's read loop
  // knows to stop.
  EXPECT_EQ(file.Read(back.data(), back.size(), &got), kNoError);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file.Seek(-1), kInvalidFunction);
  EXPECT_EQ(file.Truncate(5), kNoError);
  EXPECT_EQ(file.Size(&size), kNoError);
  EXPECT_EQ(size, 5);
  DosFile moved = std::move(file);
  // Looks at the moved-from object on purpose. It must give up its descriptor, or two objects
  // would close the same one.
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(moved.Close(), kNoError);
  EXPECT_EQ(moved.Close(), kFileNotOpen);
  EXPECT_EQ(Contents("Sys/BIG.DAT"), data.substr(0, 5));
}

TEST_F(DosFilesTest, CreateTruncatesUnderTheNameOnDisk) {
  // The mask belongs to the process, so the old one is put back before the checks. It takes away
  // group write and every right of others, which leaves the new file with 0640, the permissions
  // expected at the end.
  const mode_t saved_umask = umask(027);
  DosFile file;
  ASSERT_EQ(file.Create(Dos("@\\SYS\\EXITINFO.BBS"), mode::kWriteDenyAll), kNoError);
  ASSERT_EQ(file.Write("new", 3), kNoError);
  // Creating through an object that is still open lets go of its first file. No file of this name
  // exists in any case, so the spelling given here becomes the one on disk.
  ASSERT_EQ(file.Create(Dos("@\\SYS\\USERON.BBS"), mode::kWriteDenyAll), kNoError);
  // Close-on-exec keeps a program started from this process from inheriting the file, and the lock
  // with it.
  EXPECT_EQ(fcntl(file.descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(file.Close(), kNoError);
  umask(saved_umask);
  EXPECT_EQ(Contents("Sys/exitinfo.bbs"), "new");
  EXPECT_EQ(Names("Sys"), (std::set<std::string>{"exitinfo.bbs", "Config.RA", "USERON.BBS"}));
  EXPECT_EQ(fs::status(fs::path(root_) / "Sys/USERON.BBS").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(DosFilesTest, OpenDescriptorsCloseOnExec) {
  DosFile file;
  ASSERT_EQ(file.Open(Dos("@\\SYS\\CONFIG.RA"), mode::kReadDenyNone), kNoError);
  EXPECT_EQ(fcntl(file.descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST_F(DosFilesTest, OpeningAgainReleasesTheFirstFile) {
  DosFile file;
  ASSERT_EQ(file.Open(Dos("@\\SYS\\CONFIG.RA"), mode::kReadWriteDenyAll), kNoError);
  ASSERT_EQ(file.Open(Dos("@\\SYS\\EXITINFO.BBS"), mode::kReadWriteDenyAll), kNoError);
  DosFile other;
  // The first object is still open, but on another file, so this succeeds only if opening again
  // dropped the old lock.
  EXPECT_EQ(other.Open(Dos("@\\SYS\\CONFIG.RA"), mode::kReadWriteDenyAll), kNoError);
}

TEST_F(DosFilesTest, ExclusiveLockIsRefusedWhileAnotherOpenerHoldsIt) {
  const std::string path = Dos("@\\QUELM.LCK");
  DosFile holder;
  // Deny none takes no lock at the open, so what the others run into below comes from
  // TryLockExclusive alone.
  ASSERT_EQ(holder.Create(path, mode::kReadWriteDenyNone), kNoError);
  ASSERT_EQ(holder.TryLockExclusive(), kNoError);
  DosFile reader;
  // The same lock shows up as two errors: an open whose sharing mode conflicts is denied access,
  // while an explicit attempt to lock gets a lock violation, at once and without waiting.
  EXPECT_EQ(reader.Open(path, mode::kReadDenyWrite), kAccessDenied);

  DosFile waiter;
  ASSERT_EQ(waiter.Open(path, mode::kReadWriteDenyNone), kNoError);
  EXPECT_EQ(waiter.TryLockExclusive(), kLockViolation);
  holder.Close();
  EXPECT_EQ(waiter.TryLockExclusive(), kNoError);
}

TEST_F(DosFilesTest, ExistenceDeleteAndReplace) {
  EXPECT_TRUE(FileExists(Dos("@\\SYS\\EXITINFO.BBS")));
  EXPECT_FALSE(FileExists(Dos("@\\SYS")));
  EXPECT_FALSE(FileExists(Dos("@\\SYS\\MISSING.DAT")));
  EXPECT_TRUE(DirectoryExists(Dos("@\\sys\\")));
  EXPECT_FALSE(DirectoryExists(Dos("@\\SYS\\CONFIG.RA")));

  EXPECT_EQ(DeleteFile(Dos("@\\SYS\\EXITINFO.BBS")), kNoError);
  EXPECT_EQ(Names("Sys"), std::set<std::string>{"Config.RA"});

  MakeFile("quelm.dat", "old");
  MakeFile("QUELM.NEW", "new");
  // The replaced file keeps its own spelling, quelm.dat, and the source name is gone. In the
  // second replacement the target does not exist yet, so Quelm.Bak is made as typed.
  EXPECT_EQ(ReplaceFile(Dos("@\\quelm.new"), Dos("@\\QUELM.DAT")), kNoError);
  EXPECT_EQ(Contents("quelm.dat"), "new");
  MakeFile("QUELM.NEW", "newer");
  EXPECT_EQ(ReplaceFile(Dos("@\\QUELM.NEW"), Dos("@\\Quelm.Bak")), kNoError);
  EXPECT_EQ(Names(""), (std::set<std::string>{"Sys", "Case", "quelm.dat", "Quelm.Bak"}));
}

TEST_F(DosFilesTest, CurrentDirectoryFollowsChangeDirectory) {
  EXPECT_EQ(CurrentDirectory(), DosPath(root_));
  EXPECT_EQ(ChangeDirectory(Dos("@\\SYS\\")), kNoError);
  EXPECT_EQ(CurrentDirectory(), DosPath(root_ + "/Sys"));
  // Relative to Sys, where the call above went, and the folder is found without regard to case.
  EXPECT_EQ(ChangeDirectory("..\\case"), kNoError);
  EXPECT_EQ(CurrentDirectory(), DosPath(root_ + "/Case"));
  EXPECT_EQ(ChangeDirectory("\\"), kNoError);
  EXPECT_EQ(CurrentDirectory(), "\\");
}

TEST(ProgramPathTest, IsTheFullPathOfThisProgram) {
  const std::string path = ProgramPath();
  EXPECT_TRUE(path.starts_with("\\")) << path;
  // Depends on the test program being built under this very name.
  EXPECT_TRUE(path.ends_with("\\dos_files_test")) << path;
  EXPECT_TRUE(FileExists(path)) << path;
}

TEST(GetEnvironmentTest, ReadsSetVariablesOnly) {
  setenv("QUELM_DOS_FILES_TEST", "C:\\RA", 1);
  EXPECT_EQ(GetEnvironment("QUELM_DOS_FILES_TEST"), "C:\\RA");
  setenv("QUELM_DOS_FILES_TEST", "", 1);
  // Set but empty differs from not set. A name that is empty or holds "=" can never be set, so it
  // reads as not set.
  EXPECT_EQ(GetEnvironment("QUELM_DOS_FILES_TEST"), "");
  unsetenv("QUELM_DOS_FILES_TEST");
  EXPECT_EQ(GetEnvironment("QUELM_DOS_FILES_TEST"), std::nullopt);
  EXPECT_EQ(GetEnvironment("A=B"), std::nullopt);
  EXPECT_EQ(GetEnvironment(""), std::nullopt);
}

// What a name is, told without following it, and what an open file is: a
// name reached through a link or a second hard link is the same file.
TEST_F(DosFilesTest, EntriesAndOpenFilesAreToldApartByKind) {
  ASSERT_EQ(mkfifo((root_ + "/PIPE").c_str(), 0600), 0);
  fs::create_symlink(root_ + "/Sys/Config.RA", root_ + "/LINK");
  fs::create_hard_link(root_ + "/Sys/Config.RA", root_ + "/HARD");
  struct Case {
    std::string path;
    FileKind kind;
    bool null_device;
  };
  // LINK is told as a link although it leads to a regular file, because an entry is looked at
  // without following it. Of the two devices, only the null device carries the flag.
  const Case cases[] = {
      {Dos("@\\SYS\\CONFIG.RA"), FileKind::kRegular, false},
      {Dos("@\\SYS"), FileKind::kDirectory, false},
      {Dos("@\\LINK"), FileKind::kLink, false},
      {Dos("@\\PIPE"), FileKind::kFifo, false},
      {Dos("@\\MISSING"), FileKind::kMissing, false},
      {"\\dev\\null", FileKind::kDevice, true},
      {"\\dev\\zero", FileKind::kDevice, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FileIdentity identity = EntryIdentity(c.path);
    EXPECT_EQ(identity.kind, c.kind);
    EXPECT_EQ(identity.null_device, c.null_device);
  }
  DosFile config;
  DosFile through_link;
  DosFile hard;
  ASSERT_EQ(config.Open(Dos("@\\SYS\\CONFIG.RA"), mode::kReadDenyNone), kNoError);
  ASSERT_EQ(through_link.Open(Dos("@\\LINK"), mode::kReadDenyNone), kNoError);
  // A hard link is a plain second name for the file and no link to follow, so this open accepts
  // it.
  ASSERT_EQ(hard.OpenWithoutFollowing(Dos("@\\HARD"), mode::kReadDenyNone), kNoError);
  EXPECT_TRUE(OpenFileIdentity(config).SameFileAs(OpenFileIdentity(through_link)));
  EXPECT_TRUE(OpenFileIdentity(config).SameFileAs(OpenFileIdentity(hard)));
  EXPECT_TRUE(OpenFileIdentity(config).SameFileAs(EntryIdentity(Dos("@\\HARD"))));
  // The name stands for the link itself, which is a file of its own. Comparing an open file with
  // its name in this way shows that the name is a link to it.
  EXPECT_FALSE(OpenFileIdentity(config).SameFileAs(EntryIdentity(Dos("@\\LINK"))));
  EXPECT_FALSE(OpenFileIdentity(config).SameFileAs(EntryIdentity(Dos("@\\SYS\\EXITINFO.BBS"))));
  EXPECT_EQ(OpenFileIdentity(DosFile()).kind, FileKind::kMissing);
}

// A name others may plant is opened without following a link, and a FIFO
// there, asked for, opens without waiting for a writer, to be told by its
// kind.
TEST_F(DosFilesTest, OpenWithoutFollowingRefusesALink) {
  fs::create_symlink(root_ + "/Sys/Config.RA", root_ + "/LINK");
  fs::create_symlink(root_ + "/Sys/Missing", root_ + "/DANGLING");
  ASSERT_EQ(mkfifo((root_ + "/PIPE").c_str(), 0600), 0);
  DosFile file;
  // The answer is the same whether or not the target exists, since the link is refused before it
  // is followed.
  EXPECT_EQ(file.OpenWithoutFollowing(Dos("@\\LINK"), mode::kReadDenyNone), kPathNotFound);
  EXPECT_EQ(file.OpenWithoutFollowing(Dos("@\\DANGLING"), mode::kReadDenyNone), kPathNotFound);
  fs::remove(root_ + "/DANGLING");  // the clean-up follows links
  EXPECT_EQ(file.OpenWithoutFollowing(Dos("@\\MISSING"), mode::kReadDenyNone), kFileNotFound);
  EXPECT_FALSE(file.is_open());
  // Without a wish for other kinds, a FIFO is refused by its kind; the next line asks for any kind
  // and gets it, although nobody has it open for writing.
  EXPECT_EQ(file.OpenWithoutFollowing(Dos("@\\pipe"), mode::kReadDenyNone), kAccessDenied);
  ASSERT_EQ(file.OpenWithoutFollowing(Dos("@\\pipe"), mode::kReadDenyNone, FileKinds::kAny), kNoError);
  EXPECT_EQ(OpenFileIdentity(file).kind, FileKind::kFifo);
  ASSERT_EQ(file.OpenWithoutFollowing(Dos("@\\sys\\config.ra"), mode::kReadDenyWrite), kNoError);
  char bytes[16] = {};
  size_t count = 0;
  EXPECT_EQ(file.Read(bytes, sizeof bytes, &count), kNoError);
  EXPECT_EQ(std::string(bytes, count), "config");
  // The sharing lock is taken as by Open.
  DosFile writer;
  // Deny none lets this open pass beside the reader, so the attempt to lock is the first thing to
  // meet the reader's deny-write lock.
  EXPECT_EQ(writer.Open(Dos("@\\SYS\\CONFIG.RA"), mode::kReadWriteDenyNone), kNoError);
  EXPECT_EQ(writer.TryLockExclusive(), kLockViolation);
}

// A FIFO whose reader has stopped reading fills up: once writes may no
// longer wait, the write that finds it full fails instead of waiting.
TEST_F(DosFilesTest, WritesThatWouldWaitFailOnceTheyMayNot) {
  ASSERT_EQ(mkfifo((root_ + "/PIPE").c_str(), 0600), 0);
  // Opened without waiting, since a plain open for reading would block until a writer came.
  const int reader = open((root_ + "/PIPE").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  DosFile fifo;
  ASSERT_EQ(fifo.Open(Dos("@\\PIPE"), mode::kReadWriteDenyNone, FileKinds::kAny), kNoError);
  ASSERT_EQ(StopWritesWaiting(fifo), kNoError);
  const std::string block(4096, 'x');
  int error = kNoError;
  // The bound of 1024 blocks is 4 MiB, far beyond what a pipe usually holds. With the common Linux
  // size of 64 KiB, sixteen blocks fit and the seventeenth write fails.
  for (int i = 0; i < 1024 && error == kNoError; ++i) error = fifo.Write(block.data(), block.size());
  EXPECT_EQ(error, kAccessDenied);
  close(reader);
  EXPECT_EQ(StopWritesWaiting(fifo), kNoError);
  DosFile closed;
  EXPECT_EQ(StopWritesWaiting(closed), kFileNotOpen);
}

// Runs body in a child process that an alarm ends should it hang, and
// gives what it wrote; nothing when it did not end by itself.
std::optional<std::string> InBoundedChild(const std::function<std::string()>& body) {
  int ends[2];
  if (pipe(ends) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // An unhandled alarm kills the child, so a hang ends as a death by signal, which the parent
    // reports as nothing. A fork does not inherit a pending alarm, so each child sets its own.
    alarm(10);
    const std::string text = body();
    if (write(ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(1);
    // Leaves without running the exit handlers or flushing the buffers copied from the parent,
    // which would otherwise act twice.
    _exit(0);
  }
  // The parent must give up its own writing end, or the read loop below would never see the end of
  // the data.
  close(ends[1]);
  std::string text;
  char chunk[512];
  // Reads to the end before waiting for the child: a child blocked on a full pipe could not exit,
  // and each would wait for the other.
  for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// Global because the reporter is handed over as a plain function, which can carry no state of its
// own.
std::vector<std::string> told_refusals;
void TellRefusal(std::string_view line) { told_refusals.emplace_back(line); }

// A BBS file (CONFIG.RA, a record file) that is a FIFO with a writer that
// never writes, or a link to an endless device, is refused at the open, by
// every kind of open, so no read can wait or spin; /dev/null reads as an
// empty file, and a link to a file is followed. Each refusal is told once,
// naming the file and its kind. A caller that asks for any kind gets the
// FIFO, as before.
TEST_F(DosFilesTest, AFifoOrADeviceIsNoFileUnlessAskedFor) {
  ASSERT_EQ(mkfifo((root_ + "/PIPE").c_str(), 0600), 0);
  // A writer that holds the FIFO open and never writes.
  const int writer = open((root_ + "/PIPE").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  fs::create_symlink("/dev/zero", root_ + "/ZERO");
  fs::create_symlink("/dev/null", root_ + "/NULL");
  fs::create_symlink(root_ + "/Sys/Config.RA", root_ + "/LINK");
  using Opening = std::function<int(DosFile&, const std::string&)>;
  const std::vector<std::pair<const char*, Opening>> openings = {
      {"Open", [](DosFile& f, const std::string& p) { return f.Open(p, mode::kReadDenyWrite); }},
      {"OpenWithoutFollowing",
       [](DosFile& f, const std::string& p) { return f.OpenWithoutFollowing(p, mode::kReadDenyNone); }},
      {"OpenOrCreate", [](DosFile& f, const std::string& p) { return f.OpenOrCreate(p, mode::kReadWriteDenyNone); }},
      {"Create", [](DosFile& f, const std::string& p) { return f.Create(p, mode::kWriteDenyAll); }},
  };
  struct Case {
    const char* path;
    int error;  // for every opening
    // For these rows OpenWithoutFollowing gives "path not found" in place of the error above, even
    // where the target, such as the null device, would be accepted.
    bool link;  // which OpenWithoutFollowing refuses as a link
  };
  const Case cases[] = {{"@\\PIPE", kAccessDenied, false},
                        {"@\\ZERO", kAccessDenied, true},
                        {"\\dev\\zero", kAccessDenied, false},
                        {"@\\NULL", kNoError, true},
                        {"\\dev\\null", kNoError, false}};
  told_refusals.clear();
  // The children below inherit the reporter but add to their own copy of the list, so their
  // refusals do not appear in this process.
  SetRefusedFileReporter(&TellRefusal);
  for (const auto& [opening_name, opening] : openings) {
    for (const Case& c : cases) {
      const std::optional<std::string> got = InBoundedChild([&, opening = opening] {
        DosFile file;
        const int error = opening(file, Dos(c.path));
        char bytes[64];
        size_t count = 0;
        if (error == kNoError && file.Read(bytes, sizeof bytes, &count) != kNoError) count = 0;
        // The error number, a space, then whatever was read. An endless device opened by mistake
        // would add 64 bytes here, while a refusal or an empty file leaves the text ending at the
        // space.
        return std::to_string(error) + " " + std::string(bytes, count);
      });
      ASSERT_TRUE(got.has_value()) << opening_name << " of " << c.path << " waited or spun";
      const bool refused_as_link = c.link && std::string_view(opening_name) == "OpenWithoutFollowing";
      // What opens is empty: /dev/null, or a read the opening does not allow.
      EXPECT_EQ(*got, std::to_string(refused_as_link ? kPathNotFound : c.error) + " ")
          << opening_name << " of " << c.path;
    }
  }
  // In this process, where the reporter is: told once per file.
  DosFile file;
  // Six refusals in all, of which only the first for each file may reach the list.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(file.Open(Dos("@\\PIPE"), mode::kReadDenyWrite), kAccessDenied);
    EXPECT_EQ(file.Open(Dos("@\\ZERO"), mode::kReadDenyWrite), kAccessDenied);
  }
  // Taken out before the checks, so that refusals in later opens and tests are not added to the
  // list.
  SetRefusedFileReporter(nullptr);
  EXPECT_EQ(told_refusals, (std::vector<std::string>{root_ + "/PIPE is a FIFO or pipe, not a regular file: not used.",
                                                     root_ + "/ZERO is a device, not a regular file: not used."}));
  // A link is judged by what it leads to: this one opens as a regular file, while ZERO was refused
  // as a device.
  ASSERT_EQ(file.Open(Dos("@\\LINK"), mode::kReadDenyWrite), kNoError);
  EXPECT_EQ(OpenFileIdentity(file).kind, FileKind::kRegular);
  ASSERT_EQ(file.Open(Dos("@\\PIPE"), mode::kReadDenyWrite, FileKinds::kAny), kNoError);
  EXPECT_EQ(OpenFileIdentity(file).kind, FileKind::kFifo);
  // A drop file may be a FIFO, never a device.
  ASSERT_EQ(file.Open(Dos("@\\PIPE"), mode::kReadDenyWrite, FileKinds::kFilesAndFifos), kNoError);
  EXPECT_EQ(file.Open(Dos("@\\ZERO"), mode::kReadDenyWrite, FileKinds::kFilesAndFifos), kAccessDenied);
  // The null device passes under this choice as well, as it does by default, and stands for an
  // empty file.
  EXPECT_EQ(file.Open(Dos("@\\NULL"), mode::kReadDenyWrite, FileKinds::kFilesAndFifos), kNoError);
  close(writer);
}

}  // namespace
}  // namespace quelm::platform
