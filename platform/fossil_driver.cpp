/*
 * Opens the caller's lines from the environment's settings and offers them by port number through
 * the FossilDriver interface. Initialise goes through LineOf, which parses the setting, has
 * OpenLine make the FossilLine and keeps it in lines_ for the driver's life. The per-port calls
 * then find it with Started and do nothing, or answer zero, while the port is not in use. A failed
 * open or start leaves its reason in failures_, where OpenFailure reads it. TheFossilDriver hands
 * out this driver unless another is installed.
 */
#include "platform/fossil_driver.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/fossil_config.h"
#include "platform/fossil_line.h"
#include "platform/fossil_listen.h"
#include "platform/termination.h"

namespace quelm::platform {

namespace {

std::unique_ptr<FossilLine> OpenDevice(const std::string& path, TelnetMode telnet, CharacterSet characters) {
  // Non-blocking, so that a serial port without carrier does not hold the open.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  int lines = 0;
  // A path that answers the modem-line query has its carrier judged by those lines; one that
  // refuses it is handled as a pseudo-terminal.
  const CarrierKind carrier =
      ioctl(fd, TIOCMGET, &lines) == 0 ? CarrierKind::kModemLines : CarrierKind::kPseudoTerminal;
  return std::make_unique<FossilLine>(LineDescriptors{fd, fd, carrier, true}, telnet, characters);
}

// A line as a failure names it: the setting without its ",telnet" and
// ",utf8" options.
std::string LineName(const LineConfig& config) {
  const auto socket_address = [&] {
    // Puts back the brackets that parsing took off: address "::1" with port 2323 is named
    // "[::1]:2323" again, as the setting has to spell it.
    const std::string address =
        config.address.find(':') != std::string::npos ? "[" + config.address + "]" : config.address;
    return address + ":" + std::to_string(config.port);
  };
  switch (config.kind) {
    case LineKind::kDevice: return config.path;
    case LineKind::kDescriptor: return "fd:" + std::to_string(config.descriptor);
    case LineKind::kStdio: return "stdio";
    case LineKind::kListen: return "listen:" + socket_address();
    case LineKind::kConnect: return "connect:" + socket_address();
  }
  return {};
}

LineOpenFailure SocketLineFailure(const LineConfig& config, const CallerConnection& connection) {
  const std::string name = LineName(config);
  switch (connection.end) {
    // These two leave the failure empty: a connected line has none, and a request to end the
    // program is no fault of the line.
    case CallerWaitEnd::kConnected:
    case CallerWaitEnd::kEndRequested: break;
    case CallerWaitEnd::kEndedAtConsole:
      return {true, name + ": the sysop ended the wait for " +
                        (config.kind == LineKind::kListen ? "a caller" : "the connection")};
    case CallerWaitEnd::kTimedOut:
      return {false,
              name + ": no answer within " + std::to_string(kConnectLimitNanoseconds / 1'000'000'000) + " seconds"};
    case CallerWaitEnd::kFailed: return {false, name + ": " + connection.reason};
  }
  return {};
}

std::unique_ptr<FossilLine> OpenLine(const LineConfig& config, LineOpenFailure& failure) {
  // The door negotiates only with a client it accepted itself; a BBS that
  // hands a connection over, or opened the port we connect to, has done so.
  const TelnetMode telnet = !config.telnet                       ? TelnetMode::kNone
                            : config.kind == LineKind::kListen ? TelnetMode::kNegotiate
                                                               : TelnetMode::kHandedOver;
  const CharacterSet characters = config.utf8 ? CharacterSet::kUtf8 : CharacterSet::kCp437;
  // The owned flag is false for descriptors that were open before the door looked at them (fd:N
  // and stdio) and true for a socket connected here.
  const auto stream = [&](int input, int output, bool owned) {
    return std::make_unique<FossilLine>(LineDescriptors{input, output, CarrierKind::kStream, owned}, telnet,
                                        characters);
  };
  switch (config.kind) {
    case LineKind::kDevice:
      return OpenDevice(config.path, telnet, characters);
    case LineKind::kDescriptor:
      // Only asks whether the descriptor is open. If it is not, errno holds EBADF, which LineOf
      // turns into the reason it records.
      if (fcntl(config.descriptor, F_GETFD) < 0) return nullptr;
      return stream(config.descriptor, config.descriptor, false);
    case LineKind::kStdio:
      return stream(0, 1, false);
    case LineKind::kListen:
    case LineKind::kConnect: {
      CallerConnection connection;
      if (config.kind == LineKind::kListen) {
        connection = OpenListener(config.address, config.port);
        // A listener that could not be opened keeps its own result; a good one is replaced by the
        // outcome of the wait, so the check below serves both steps and the outgoing connection
        // too.
        if (connection.end == CallerWaitEnd::kConnected) connection = AcceptCaller(connection.descriptor);
      } else {
        connection = ConnectToHost(config.address, config.port);
      }
      if (connection.end == CallerWaitEnd::kConnected) {
        return stream(connection.descriptor, connection.descriptor, true);
      }
      failure = SocketLineFailure(config, connection);
      return nullptr;
    }
  }
  return nullptr;
}


// The sysop's FOSSIL: each port's line is opened at its first Initialise and
// kept, so that closing the port (around a child program) never hangs up
// and a listen: port never waits for a second caller.
class EnvironmentFossilDriver final : public FossilDriver {
 public:
  uint16_t Initialise(uint16_t port) override {
    // Forgets the last attempt's reason, so that OpenFailure speaks only of the newest one.
    failures_.erase(port);
    FossilLine* line = LineOf(port);
    if (line == nullptr) return 0;
    errno = 0;
    // A line kept from an earlier Initialise is started again here without being reopened. If that
    // fails, the setting's name saved in names_ goes into the failure.
    if (line->Start()) return kFossilSignature;
    NoteFailure(port, "", errno);
    return 0;
  }
  void Deinitialise(uint16_t port) override {
    if (FossilLine* line = Started(port)) line->Stop();
  }
  uint16_t Status(uint16_t port) override {
    FossilLine* line = Started(port);
    return line != nullptr ? line->Status() : 0;
  }
  void Transmit(uint16_t port, uint8_t byte) override {
    if (FossilLine* line = Started(port)) line->Transmit(byte);
  }
  void TransmitBlock(uint16_t port, std::string_view bytes) override {
    if (FossilLine* line = Started(port)) line->TransmitBlock(bytes);
  }
  // A port without a started line gives 0, which looks the same as a received zero byte.
  uint8_t Receive(uint16_t port) override {
    FossilLine* line = Started(port);
    return line != nullptr ? line->Receive() : 0;
  }
  void SetDtr(uint16_t port, bool raised) override {
    if (FossilLine* line = Started(port)) line->SetDtr(raised);
  }
  void PurgeOutput(uint16_t port) override {
    if (FossilLine* line = Started(port)) line->Purge();
  }
  void SetBreak(uint16_t port, bool on) override {
    if (FossilLine* line = Started(port)) line->SetBreak(on);
  }
  void Flush() override {
    for (auto& [port, line] : lines_) {
      if (line->Started()) line->Flush();
    }
  }
  size_t UnsentBytes(uint16_t port) override {
    FossilLine* line = Started(port);
    return line != nullptr ? line->UnsentBytes() : 0;
  }
  bool InputBuffered() const override {
    for (const auto& [port, line] : lines_) {
      if (line->Started() && line->InputBuffered()) return true;
    }
    return false;
  }
  bool LookDue(int64_t coarse_now) const override {
    // Asked after every step of output: the lines in a plain array.
    for (const FossilLine* line : opened_) {
      if (line->Started() && (line->InputBuffered() || line->CheckDue(coarse_now))) return true;
    }
    return false;
  }
  // Gives each descriptor once: input 0 with output 1 yields both, while 3 for both directions
  // yields a single 3. Without an input descriptor the list is empty.
  std::vector<int> CallerDescriptors(uint16_t port) const override {
    const auto found = lines_.find(port);
    if (found == lines_.end() || !found->second->Started()) return {};
    const LineDescriptors& descriptors = found->second->descriptors();
    if (descriptors.input < 0) return {};
    if (descriptors.output == descriptors.input || descriptors.output < 0) return {descriptors.input};
    return {descriptors.input, descriptors.output};
  }
  // Unlike the transfer calls, this does not ask whether the line is started, so the answer still
  // holds after Deinitialise. A port that was never opened gives false.
  bool CallerSpeaksUtf8(uint16_t port) const override {
    const auto found = lines_.find(port);
    return found != lines_.end() && found->second->Characters() == CharacterSet::kUtf8;
  }
  // Read only when the environment variable is unset and the port has no line yet, so it has no
  // effect once the port has been opened.
  void SetDefaultLine(uint16_t port, std::string value) override { default_lines_[port] = std::move(value); }
  LineOpenFailure OpenFailure(uint16_t port) const override {
    const auto found = failures_.find(port);
    return found != failures_.end() ? found->second : LineOpenFailure{};
  }
  // The map is ordered by port, so the lowest port with a usable descriptor wins.
  int InputDescriptor() const override {
    for (const auto& [port, line] : lines_) {
      if (line->InputDescriptor() >= 0) return line->InputDescriptor();
    }
    return -1;
  }
  int OutputDescriptor() const override {
    for (const auto& [port, line] : lines_) {
      if (line->OutputDescriptor() >= 0) return line->OutputDescriptor();
    }
    return -1;
  }
  bool OutputPending() const override {
    for (const auto& [port, line] : lines_) {
      // Asks only the first line with an output descriptor, the same one OutputDescriptor picks,
      // so that the two answers belong together.
      if (line->OutputDescriptor() >= 0) return line->OutputPending();
    }
    return false;
  }
  bool NeedsCarrierChecks() const override {
    for (const auto& [port, line] : lines_) {
      if (line->NeedsCarrierChecks()) return true;
    }
    return false;
  }

 private:
  // Gives the port's line and opens it on first use. A failure adds nothing to lines_, so the next
  // Initialise reads the setting and tries again.
  FossilLine* LineOf(uint16_t port) {
    if (auto found = lines_.find(port); found != lines_.end()) return found->second.get();
    const std::string variable = LineVariableName(port);
    const char* value = std::getenv(variable.c_str());
    // The default steps in only for an unset variable; one that is set but names no line is
    // reported, not replaced.
    if (value == nullptr) {
      const auto fallback = default_lines_.find(port);
      if (fallback == default_lines_.end()) {
        failures_[port] = {false, variable + " is not set"};
        return nullptr;
      }
      value = fallback->second.c_str();
    }
    const std::optional<LineConfig> config = ParseLineConfig(value);
    failures_.erase(port);
    if (!config) {
      failures_[port] = {false, variable + "=" + value +
                                    ": names no line (stdio, fd:N, a device path, listen:ADDR:PORT or connect:HOST:PORT)"};
      return nullptr;
    }
    LineOpenFailure failure;
    // Cleared so that an older error cannot pass for this one's reason; if it is still 0 after the
    // failure, the text says "no answer".
    errno = 0;
    std::unique_ptr<FossilLine> line = OpenLine(*config, failure);
    if (!line) {
      // A socket line says itself what went wrong; the others leave errno.
      if (failure.reason.empty() && !failure.ended_at_console && !TerminationRequested()) {
        failure.reason = LineName(*config) + ": " + (errno != 0 ? std::strerror(errno) : "no answer");
      }
      failures_[port] = std::move(failure);
      return nullptr;
    }
    names_[port] = LineName(*config);
    // The raw pointer is taken before the move below and stays good, because moving a unique_ptr
    // leaves the object where it is.
    opened_.push_back(line.get());
    return lines_.emplace(port, std::move(line)).first->second.get();
  }
  void NoteFailure(uint16_t port, std::string name, int error) {
    if (name.empty()) name = names_[port];
    failures_[port] = {false, name + ": " + (error != 0 ? std::strerror(error) : "no answer")};
  }
  // Every byte sent asks for its port's line, so the last one found is kept
  // at hand (the map's entries never move).
  FossilLine* Started(uint16_t port) {
    // Only a line that was found is remembered. A miss is looked up afresh each time, so a port
    // opened later is seen, and Started is asked on every call because the line may have been
    // stopped since.
    if (last_found_ == nullptr || last_port_ != port) {
      const auto found = lines_.find(port);
      if (found == lines_.end()) return nullptr;
      last_port_ = port;
      last_found_ = found->second.get();
    }
    return last_found_->Started() ? last_found_ : nullptr;
  }

  std::map<uint16_t, std::unique_ptr<FossilLine>> lines_;
  std::vector<FossilLine*> opened_;  // the lines of lines_, which are never removed
  std::map<uint16_t, std::string> default_lines_;
  std::map<uint16_t, std::string> names_;          // each line as LineName gives it
  std::map<uint16_t, LineOpenFailure> failures_;  // OpenFailure
  uint16_t last_port_ = 0;
  FossilLine* last_found_ = nullptr;
};

EnvironmentFossilDriver& EnvironmentDriver() {
  // Destroyed at exit, which puts a line still in use back as it was found.
  static EnvironmentFossilDriver driver;
  return driver;
}

// Not owned: whoever installs a driver keeps it alive while it is in place. Null means the
// environment's driver.
FossilDriver* installed_driver = nullptr;

}  // namespace

// The environment's driver is built at the first call that finds nothing installed.
FossilDriver& TheFossilDriver() { return installed_driver != nullptr ? *installed_driver : EnvironmentDriver(); }

void InstallFossilDriver(FossilDriver* driver) { installed_driver = driver; }

// A separate driver with its own lines and failures; it shares nothing with the one
// TheFossilDriver falls back on.
std::unique_ptr<FossilDriver> MakeEnvironmentFossilDriver() { return std::make_unique<EnvironmentFossilDriver>(); }

}  // namespace quelm::platform
