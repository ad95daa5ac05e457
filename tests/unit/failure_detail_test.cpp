// The line below a failure's own that names what failed and why: for each
// file operation that ends the door with a run-time error, and for each way
// a FOSSIL port can have no line. The causes are made for real (a missing
// folder, a directory, a lock held, a full device, a taken port), so the
// reasons are the system's own.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "app/wall_file.h"
#include "door/core/door_state.h"
#include "platform/dos_files.h"
#include "platform/file_errors.h"
#include "platform/fossil_config.h"
#include "platform/fossil_driver.h"
#include "platform/runtime.h"
#include "support/temp_dir.h"

namespace quelm::platform {
namespace {

using quelm::AddLineToWallFile;
using quelm::Door;
using quelm::ResetDoorState;
using quelm::ResetWallLines;

// The door's folder, where the wall lies, for the wall's rows.
void InDoorFolder(const std::string& dos_folder) {
  // Both resets come first, because the state being reset also holds the home folder set at the
  // end. The wall's own lines are reset separately.
  ResetDoorState();
  ResetWallLines();
  Door().HomeDir = dos_folder;
}

struct FileFailureCase {
  // Becomes the test's name, so it has to be unique and made of letters, digits or underscores.
  const char* name;
  // Ends the program with a run-time error about a file in the folder
  // (given in DOS form, with a trailing backslash; host form without).
  std::function<void(const std::string& dos_folder, const std::string& host_folder)> fail;
  // The run-time error expected as the program's exit code.
  int error;
  // The detail, with "{}" standing for the folder's host path.
  std::string detail;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure, not
// the raw bytes of the struct.
void PrintTo(const FileFailureCase& c, std::ostream* out) { *out << c.name; }

class FileFailureTest : public ::testing::TestWithParam<FileFailureCase> {};

TEST_P(FileFailureTest, TheRunTimeErrorNamesTheFileAndTheReason) {
  const FileFailureCase& c = GetParam();
  test::TempDir folder;
  // The failing operation runs inside RunProgram, which turns the run-time error into an exit
  // code. The second function takes a text and drops it.
  const int exit_code = RunProgram([&] { c.fail(folder.DosDirectory(), folder.path()); }, [](const char*) {});
  EXPECT_EQ(exit_code, c.error);
  std::string detail = c.detail;
  // Fills in the folder, known only once the case runs. Each placeholder is replaced at its first
  // place only, so a detail may hold each of them once; "{}" does not match inside "{dos}".
  if (const size_t at = detail.find("{}"); at != std::string::npos) detail.replace(at, 2, folder.path());
  if (const size_t at = detail.find("{dos}"); at != std::string::npos) detail.replace(at, 5, folder.DosDirectory());
  // Asked after RunProgram has returned: the detail outlives the program it belongs to.
  EXPECT_EQ(ErrorDetailOfEnd(), detail);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FileFailureTest,
    ::testing::Values(FileFailureCase{"MissingFile",
                                      [](const std::string& dos, const std::string&) {
                                        DosFile file;
                                        // The folder is new and empty, so the open itself fails
                                        // with the system's "No such file or directory".
                                        OpenOrFail(file, dos + "QUELM.DAT", file_mode::kReadDenyNone, QUELM_HERE);
                                      },
                                      kFileNotFound, "{}/QUELM.DAT: No such file or directory"},
                      // No system call failed: the DOS error's meaning, and the path as the door gave it.
                      FileFailureCase{
                          "MissingFolderOnTheWay",
                          [](const std::string& dos, const std::string&) {
                            DosFile file;
                            // NODE9 was never made, so the failure lies in the folder and not in
                            // the file's own name.
                            CreateOrFail(file, dos + "NODE9\\EXITINFO.BBS", file_mode::kWriteDenyAll, QUELM_HERE);
                          },
                          kPathNotFound,
                          "{dos}NODE9\\EXITINFO.BBS: path not found (a folder on the way is missing, or its drive "
                          "letter is not mapped)"},
                      FileFailureCase{"ADirectory",
                                      [](const std::string& dos, const std::string& host) {
                                        // A directory under the file's name cannot be opened for
                                        // writing. The system's reason stays in the detail while
                                        // the exit code is the DOS error for access denied.
                                        mkdir((host + "/QUELM.LCK").c_str(), 0755);
                                        DosFile file;
                                        OpenOrCreateOrFail(file, dos + "QUELM.LCK", file_mode::kReadWriteDenyNone,
                                                           QUELM_HERE);
                                      },
                                      kAccessDenied, "{}/QUELM.LCK: Is a directory"},
                      FileFailureCase{"LockedByAnotherOpener",
                                      [](const std::string& dos, const std::string&) {
                                        // Stays open to the end of the case, so its deny-all mode
                                        // is in force at the second open, even though both belong
                                        // to one process.
                                        DosFile holder;
                                        holder.Create(dos + "EXITINFO.BBS", file_mode::kReadWriteDenyAll);
                                        DosFile file;
                                        OpenOrFail(file, dos + "EXITINFO.BBS", file_mode::kReadDenyWrite, QUELM_HERE);
                                      },
                                      kAccessDenied, "{}/EXITINFO.BBS: in use by another program (locked)"},
                      FileFailureCase{"RecordCutShort",
                                      [](const std::string& dos, const std::string& host) {
                                        // Written with plain system calls, so the short file does
                                        // not depend on the functions under test.
                                        const int fd = open((host + "/CONFIG.RA").c_str(), O_WRONLY | O_CREAT, 0644);
                                        [[maybe_unused]] const ssize_t written = write(fd, "abc", 3);
                                        close(fd);
                                        DosFile file;
                                        OpenOrFail(file, dos + "CONFIG.RA", file_mode::kReadDenyWrite, QUELM_HERE);
                                        // Eight bytes are asked for and three are there: the open
                                        // succeeds, and the read is what fails.
                                        uint8_t record[8];
                                        ReadWholeOrFail(file, record, QUELM_HERE);
                                      },
                                      kDiskReadError, "{}/CONFIG.RA: the file ends inside a record (3 of its 8 bytes)"},
                      // Longer than the usual path a close names its file by: the whole path still.
                      FileFailureCase{
                          "RecordCutShortDeepDown",
                          [](const std::string&, const std::string& host) {
                            std::string folder = host;
                            // The levels add 10 times 8 and 20 times 9 characters, 260 in all, and
                            // the file's name another 10, on top of the temporary folder's own
                            // path.
                            for (int level = 0; level < 30; ++level) {
                              folder += "/FOLDER" + std::to_string(level);
                              mkdir(folder.c_str(), 0755);
                            }
                            const int fd = open((folder + "/CONFIG.RA").c_str(), O_WRONLY | O_CREAT, 0644);
                            [[maybe_unused]] const ssize_t written = write(fd, "abc", 3);
                            close(fd);
                            DosFile file;
                            // Opened by its host path, not a DOS one, so the error is raised with
                            // that same path as its name.
                            FailOnError(file.Open(folder + "/CONFIG.RA", file_mode::kReadDenyWrite, FileKinds::kAny),
                                        QUELM_HERE, folder + "/CONFIG.RA");
                            uint8_t record[8];
                            ReadWholeOrFail(file, record, QUELM_HERE);
                          },
                          kDiskReadError,
                          "{}/FOLDER0/FOLDER1/FOLDER2/FOLDER3/FOLDER4/FOLDER5/FOLDER6/FOLDER7/FOLDER8/FOLDER9/"
                          "FOLDER10/FOLDER11/FOLDER12/FOLDER13/FOLDER14/FOLDER15/FOLDER16/FOLDER17/FOLDER18/"
                          "FOLDER19/FOLDER20/FOLDER21/FOLDER22/FOLDER23/FOLDER24/FOLDER25/FOLDER26/FOLDER27/"
                          "FOLDER28/FOLDER29/CONFIG.RA: the file ends inside a record (3 of its 8 bytes)"},
                      FileFailureCase{"WriteToAFileOpenForReading",
                                      [](const std::string& dos, const std::string& host) {
                                        // Creates the file empty and closes it at once; only its
                                        // existence matters.
                                        close(open((host + "/PAGESTAT.RA").c_str(), O_WRONLY | O_CREAT, 0644));
                                        DosFile file;
                                        OpenOrFail(file, dos + "PAGESTAT.RA", file_mode::kReadDenyNone, QUELM_HERE);
                                        // The file is there and its open succeeds. It is the mode
                                        // given at the open that forbids the write, so the detail
                                        // gives the DOS meaning.
                                        WriteOrFail(file, std::string_view("1"), QUELM_HERE);
                                      },
                                      kAccessDenied, "{}/PAGESTAT.RA: access denied"},
                      // The wall's lock and the wall's new file, as the wall's saving meets them.
                      FileFailureCase{"TheWallsLock",
                                      [](const std::string& dos, const std::string& host) {
                                        // Comes before the wall is touched, because
                                        // AddLineToWallFile is given no folder and works in the
                                        // door's home folder.
                                        InDoorFolder(dos);
                                        mkdir((host + "/QUELM.LCK").c_str(), 0755);
                                        AddLineToWallFile("a line", 4);
                                      },
                                      kAccessDenied, "{}/QUELM.LCK: Is a directory"},
                      FileFailureCase{"TheWallsNewFile",
                                      [](const std::string& dos, const std::string& host) {
                                        InDoorFolder(dos);
                                        // Nothing stands in the way of the lock in this case, so
                                        // saving gets past it and fails at the new file.
                                        mkdir((host + "/QUELM.NEW").c_str(), 0755);
                                        AddLineToWallFile("a line", 4);
                                      },
                                      kAccessDenied, "{}/QUELM.NEW: Is a directory"},
                      FileFailureCase{"DeviceFull",
                                      [](const std::string&, const std::string&) {
                                        DosFile file;
                                        // A device, asked for as the log asks for one.
                                        FailOnError(file.Open("/dev/full", file_mode::kWriteDenyAll, FileKinds::kAny),
                                                    QUELM_HERE, "/dev/full");
                                        WriteOrFail(file, std::string_view("a line"), QUELM_HERE);
                                      },
                                      kDiskWriteError, "/dev/full: No space left on device"}),
    [](const ::testing::TestParamInfo<FileFailureCase>& c) { return c.param.name; });

// A TCP port on the loopback address held by a listener of the test's.
class HeldPort {
 public:
  // Binds with port 0, which lets the kernel pick a free port, and then asks which one it chose.
  // The port is known only after the bind, and it refuses a second listener from then until the
  // destructor runs.
  HeldPort() {
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    listen(socket_, 1);
    socklen_t length = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    // The kernel reports the port in network byte order.
    port_ = ntohs(address.sin_port);
  }
  // Gives the port up; a connection to it is refused afterwards.
  ~HeldPort() { close(socket_); }
  uint16_t port() const { return port_; }

 private:
  int socket_ = -1;
  uint16_t port_ = 0;
};

TEST(LineFailureTest, EachWayAPortHasNoLineNamesTheLineAndTheReason) {
  // Ports count from zero here, so port 0 is the variable FOSSIL_COM1.
  const std::string variable = LineVariableName(0);
  // Lives to the end of the test, so that its port is still taken when the driver tries to listen
  // there.
  const HeldPort held;
  // A port that listened once and was closed: nothing accepts there now.
  uint16_t closed_port = 0;
  {
    // Closed at the end of this inner block, while the number it had is kept outside.
    const HeldPort closed;
    closed_port = closed.port();
  }
  // Named strings, because the table keeps plain pointers into them: a temporary would be gone
  // before the loop reads it.
  const std::string taken = "listen:127.0.0.1:" + std::to_string(held.port());
  const std::string refused = "connect:127.0.0.1:" + std::to_string(closed_port);
  struct Case {
    const char* value;  // FOSSIL_COM1, nullptr for none
    std::string failure;
  };
  const Case cases[] = {
      {nullptr, "FOSSIL_COM1 is not set"},
      {"COM1", "FOSSIL_COM1=COM1: names no line (stdio, fd:N, a device path, listen:ADDR:PORT or connect:HOST:PORT)"},
      {"/dev/quelm-no-such-line,telnet", "/dev/quelm-no-such-line: No such file or directory"},
      {"fd:987", "fd:987: Bad file descriptor"},
      {taken.c_str(), taken + ": Address already in use"},
      {refused.c_str(), refused + ": Connection refused"},
  };
  for (const Case& c : cases) {
    // A null pointer must not reach the trace as a string, so the case without a variable gets a
    // text of its own.
    SCOPED_TRACE(c.value != nullptr ? c.value : "(not set)");
    if (c.value != nullptr) {
      setenv(variable.c_str(), c.value, 1);
    } else {
      unsetenv(variable.c_str());
    }
    // A new driver for each case, so no failure can be left over from the one before.
    const std::unique_ptr<FossilDriver> driver = MakeEnvironmentFossilDriver();
    // The reason is checked only after the attempt, since it describes the last opening of that
    // port.
    EXPECT_NE(driver->Initialise(0), kFossilSignature);
    EXPECT_EQ(driver->OpenFailure(0).reason, c.failure);
  }
  // Later tests in the same process must find no line configured.
  unsetenv(variable.c_str());
}

TEST(LineFailureTest, ALineThatAnswersHasNoFailure) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const std::string variable = LineVariableName(0);
  // The driver gets the socket by its number. Both ends remain the test's to close, which it does
  // once the driver is gone.
  setenv(variable.c_str(), ("fd:" + std::to_string(pair[0])).c_str(), 1);
  {
    const std::unique_ptr<FossilDriver> driver = MakeEnvironmentFossilDriver();
    EXPECT_EQ(driver->Initialise(0), kFossilSignature);
    // An empty reason is how a port without a failure is told from one with it.
    EXPECT_EQ(driver->OpenFailure(0).reason, "");
    driver->Deinitialise(0);
  }
  unsetenv(variable.c_str());
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace quelm::platform
