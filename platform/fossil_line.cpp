#include "platform/fossil_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>

#include "platform/clock.h"
#include "platform/fossil_driver.h"
#include "platform/termination.h"

namespace quelm::platform {

namespace {

// One read takes whatever a terminal sends for a key, or a pasted line.
constexpr size_t kReceiveChunk = 256;
// Room past a full transmit buffer for telnet replies. A peer that keeps
// asking without reading our answers gets no more of them.
constexpr size_t kReplyRoom = 1024;
// In a run of bytes sent, the status answers from what it last saw unless
// that is older than this: a hang-up is still seen within a few
// milliseconds, and a long write costs no system call per byte.
constexpr int64_t kRecheckNanoseconds = 2'000'000;
// A blocking wait (for room in the buffer, for a byte) wakes this often to
// re-read the modem's carrier, which poll does not report.
constexpr int kWaitSliceMilliseconds = 50;
// A wait for output to leave gives up after the time the bytes take at the
// line's speed plus this margin: the caller has stopped reading.
constexpr int64_t kStalledLineMarginNanoseconds = 60'000'000'000;
// A start bit, eight data bits and a stop bit.
constexpr int64_t kBitsPerByte = 10;

// The bits a second of a terminal speed code; 0 when it names none.
int64_t BitsPerSecond(speed_t speed) {
  struct Speed {
    speed_t code;
    int64_t bits;
  };
  static constexpr Speed kSpeeds[] = {
      {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
      {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
      {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
      {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
  };
  for (const Speed& known : kSpeeds) {
    if (known.code == speed) return known.bits;
  }
  return 0;
}


bool IsSocket(int fd) {
  struct stat info {};
  return fd >= 0 && fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

bool IsPipe(int fd) {
  struct stat info {};
  return fd >= 0 && fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

// Raw 8N1 as cfmakeraw, keeping the speed and the sysop's flow control.
void MakeRaw(int fd, termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  modes.c_cflag |= CS8 | CREAD;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &modes);
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end
// the door: the signal is held back for the write and taken if it came.
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = write(fd, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE && !was_pending) {
    const timespec no_wait{};
    sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = error;
  return written;
}

}  // namespace

// How the descriptors were before we took them into use.
struct FossilLine::SavedModes {
  int input_flags = -1;
  int output_flags = -1;
  bool input_terminal = false;
  bool output_terminal = false;
  termios input_modes{};
  termios output_modes{};
};

FossilLine::FossilLine(LineDescriptors descriptors, TelnetMode telnet, CharacterSet characters)
    : fds_(descriptors), telnet_mode_(telnet), characters_(characters) {
  input_socket_ = IsSocket(fds_.input);
  output_socket_ = IsSocket(fds_.output);
  output_pipe_ = IsPipe(fds_.output);
  if (telnet_mode_ == TelnetMode::kHandedOver) telnet_.AssumeHandedOverOptions();
  transmit_.reserve(kTransmitBufferSize + kReplyRoom);
}

FossilLine::~FossilLine() {
  if (started_) RestoreModes();
  CloseOwned();
}

bool FossilLine::Start() {
  if (started_) return true;
  if (dead_) {
    // A line that was hung up still answers, with no carrier.
    started_ = true;
    return true;
  }
  const int input_flags = fcntl(fds_.input, F_GETFL);
  const int output_flags = fcntl(fds_.output, F_GETFL);
  if (input_flags < 0 || output_flags < 0) return false;
  saved_ = std::make_unique<SavedModes>();
  saved_->input_flags = input_flags;
  saved_->output_flags = output_flags;
  // Sockets are read and written with MSG_DONTWAIT; other descriptors are
  // made non-blocking while we use them, and put back at Stop.
  if (!input_socket_) fcntl(fds_.input, F_SETFL, input_flags | O_NONBLOCK);
  if (!output_socket_ && fds_.output != fds_.input) fcntl(fds_.output, F_SETFL, output_flags | O_NONBLOCK);
  saved_->input_terminal = tcgetattr(fds_.input, &saved_->input_modes) == 0;
  saved_->output_terminal =
      fds_.output != fds_.input && tcgetattr(fds_.output, &saved_->output_modes) == 0;
  if (saved_->input_terminal) MakeRaw(fds_.input, saved_->input_modes);
  if (saved_->output_terminal) MakeRaw(fds_.output, saved_->output_modes);
  carrier_unreported_ = fds_.carrier == CarrierKind::kModemLines && saved_->input_terminal &&
                        (saved_->input_modes.c_cflag & CLOCAL) != 0;
  started_ = true;
  sent_since_check_ = false;
  if (telnet_mode_ == TelnetMode::kNegotiate && !negotiated_) {
    negotiated_ = true;
    telnet_.StartNegotiation(transmit_);
    WriteSome();
  }
  return true;
}

void FossilLine::Stop() {
  if (!started_) return;
  DrainUntil(0);
  RestoreModes();
  started_ = false;
}

void FossilLine::RestoreModes() {
  if (!saved_ || fds_.input < 0) return;
  // At once, not after the output has drained: a serial line held up by flow
  // control must not hold up the door's end.
  if (saved_->output_terminal) tcsetattr(fds_.output, TCSANOW, &saved_->output_modes);
  if (saved_->input_terminal) tcsetattr(fds_.input, TCSANOW, &saved_->input_modes);
  fcntl(fds_.output, F_SETFL, saved_->output_flags);
  fcntl(fds_.input, F_SETFL, saved_->input_flags);
  saved_.reset();
}

// Between bytes sent the descriptors are looked at again only after a
// while; otherwise at every request. Bytes that end a quiet spell (the echo
// of a key) go out at the next request, without waiting for the door to
// wait: answering a caller soon matters more than one system call.
bool FossilLine::CheckDue(int64_t now) const {
  if (!sent_since_check_) return true;
  return now - last_check_ >= kRecheckNanoseconds || (!transmit_.empty() && now - last_write_ >= kRecheckNanoseconds);
}

void FossilLine::CheckIfDue() {
  if (!sent_since_check_ || CheckDue(CoarseMonotonicNanoseconds())) Check();
}

uint16_t FossilLine::Status() {
  if (!started_) return 0;
  CheckIfDue();
  uint16_t status = 0;
  if (Carrier()) status |= kStatusCarrier;
  if (received_read_ < received_.size()) status |= kStatusInputReady;
  if (transmit_.empty() && kernel_queue_empty_) status |= kStatusOutputEmpty;
  return status;
}

void FossilLine::Transmit(uint8_t byte) {
  if (!Carrier()) return;
  sent_since_check_ = true;
  // Room for the byte as the line frames it. A full buffer is drained to
  // half, so that a slow line is written in large pieces, not byte by byte.
  if (transmit_.size() + LongestFramedByte() > kTransmitBufferSize) {
    DrainUntil(kTransmitBufferSize / 2);
    if (!Carrier()) return;
  }
  const char data = static_cast<char>(byte);
  Frame(std::string_view(&data, 1));
}

void FossilLine::TransmitBlock(std::string_view bytes) {
  if (!started_) return;
  CheckIfDue();
  while (!bytes.empty() && Carrier()) {
    sent_since_check_ = true;
    // A full buffer is drained to half, as for single bytes.
    if (transmit_.size() + LongestFramedByte() > kTransmitBufferSize) {
      DrainUntil(kTransmitBufferSize / 2);
      continue;
    }
    const size_t room = kTransmitBufferSize - transmit_.size();
    const size_t take = std::min(bytes.size(), room / LongestFramedByte());
    Frame(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
}

// How many bytes one data byte may take in the transmit buffer.
size_t FossilLine::LongestFramedByte() const {
  if (characters_ == CharacterSet::kUtf8) return Utf8Line::kMaxEncodedLength;
  return telnet_mode_ != TelnetMode::kNone ? 2 : 1;
}

// Appends data bytes as the line carries them: translated for a UTF-8
// terminal, framed for telnet.
void FossilLine::Frame(std::string_view bytes) {
  if (characters_ == CharacterSet::kUtf8) {
    // UTF-8 never uses the byte 255, so telnet's IAC needs no doubling here.
    Utf8Line::Encode(bytes, transmit_);
    return;
  }
  Append(bytes);
}

// Appends data bytes, framed for telnet when the line speaks it.
void FossilLine::Append(std::string_view bytes) {
  if (telnet_mode_ == TelnetMode::kNone) {
    transmit_.append(bytes);
    return;
  }
  const char iac = static_cast<char>(telnet::kIac);
  for (size_t at = bytes.find(iac); at != std::string_view::npos; at = bytes.find(iac)) {
    transmit_.append(bytes.substr(0, at + 1));
    transmit_.push_back(iac);
    bytes.remove_prefix(at + 1);
  }
  transmit_.append(bytes);
}

// The wait for a byte looks at the carrier every slice, and ends with no
// byte (0, as a lost carrier gives) at a request to end the door.
uint8_t FossilLine::Receive() {
  while (received_read_ == received_.size() && Carrier() && !TerminationRequested()) {
    Check();
    if (received_read_ < received_.size() || !Carrier()) break;
    pollfd input{fds_.input, POLLIN, 0};
    poll(&input, 1, kWaitSliceMilliseconds);
  }
  if (received_read_ == received_.size()) return 0;
  return static_cast<uint8_t>(received_[received_read_++]);
}

void FossilLine::Flush() {
  if (Usable() && !transmit_.empty()) Check();
}

void FossilLine::Purge() {
  // A glyph whose first bytes have gone out keeps the rest, so that the
  // caller's terminal is not left inside a broken character.
  size_t glyph_rest = 0;
  if (characters_ == CharacterSet::kUtf8) {
    while (glyph_rest < transmit_.size() && glyph_rest + 1 < Utf8Line::kMaxEncodedLength &&
           (static_cast<uint8_t>(transmit_[glyph_rest]) & 0xC0) == 0x80) {
      ++glyph_rest;
    }
  }
  transmit_.resize(glyph_rest);
  if (Usable()) tcflush(fds_.output, TCOFLUSH);
}

void FossilLine::SetBreak(bool on) {
  if (Usable()) ioctl(fds_.output, on ? TIOCSBRK : TIOCCBRK);
}

void FossilLine::SetDtr(bool raised) {
  if (!Usable()) return;
  int dtr = TIOCM_DTR;
  if (raised) {
    // Raising DTR does not bring a hung-up line back; the door never does it.
    if (fds_.carrier == CarrierKind::kModemLines) ioctl(fds_.output, TIOCMBIS, &dtr);
    return;
  }
  switch (fds_.carrier) {
    case CarrierKind::kModemLines:
      ioctl(fds_.output, TIOCMBIC, &dtr);
      break;
    case CarrierKind::kPseudoTerminal:
      // No modem lines: closing our side is what the other side sees.
      RestoreModes();
      CloseOwned();
      break;
    case CarrierKind::kStream:
      if (input_socket_) shutdown(fds_.input, SHUT_RDWR);
      if (output_socket_ && fds_.output != fds_.input) shutdown(fds_.output, SHUT_RDWR);
      break;
  }
  // The connection is over as far as the door is concerned, whether or not
  // the modem's carrier has dropped yet.
  LoseCarrier();
}

int FossilLine::InputDescriptor() const { return Usable() ? fds_.input : -1; }

// Reads what the descriptors report: hang-up, input, room for output, and
// the modem's carrier.
void FossilLine::Check() {
  last_check_ = CoarseMonotonicNanoseconds();
  sent_since_check_ = false;
  if (!Usable()) return;
  if (!PollDescriptors()) {
    LoseCarrier();
    return;
  }
  int lines = 0;
  if (fds_.carrier == CarrierKind::kModemLines && ioctl(fds_.output, TIOCMGET, &lines) == 0) {
    dcd_ = (lines & TIOCM_CD) != 0;
    if (!dcd_) transmit_.clear();
  }
  if (!transmit_.empty()) WriteSome();
  // The kernel's queue only grows when we write, so once it was seen empty
  // it is asked about again only after a write.
  if (!transmit_.empty()) {
    kernel_queue_empty_ = false;
  } else if (!kernel_queue_empty_ || written_since_queue_check_) {
    kernel_queue_empty_ = KernelQueueEmpty();
    written_since_queue_check_ = false;
  }
}

// False when the peer has gone.
bool FossilLine::PollDescriptors() {
  std::array<pollfd, 2> watched{};
  size_t count = 1;
  const short hang_up = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
  watched[0] = pollfd{fds_.input, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (fds_.output != fds_.input) watched[count++] = pollfd{fds_.output, POLLRDHUP, 0};
  if (poll(watched.data(), count, 0) <= 0) return true;
  bool gone = false;
  for (size_t i = 0; i < count; ++i) gone = gone || (watched[i].revents & hang_up) != 0;
  // What the caller sent before hanging up is still read, as a UART's
  // buffer still holds the bytes that came before the carrier dropped.
  if ((watched[0].revents & POLLIN) != 0 && received_read_ == received_.size()) ReadInput();
  return !gone && !dead_;
}

void FossilLine::ReadInput() {
  std::array<uint8_t, kReceiveChunk> chunk{};
  ssize_t got = 0;
  do {
    got = input_socket_ ? recv(fds_.input, chunk.data(), chunk.size(), MSG_DONTWAIT)
                        : read(fds_.input, chunk.data(), chunk.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (got <= 0) {
    // The end of the input, or a terminal whose other side has closed (EIO).
    dead_ = true;
    return;
  }
  received_.clear();
  received_read_ = 0;
  const std::span<const uint8_t> bytes(chunk.data(), static_cast<size_t>(got));
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string telnet_data;
  if (telnet_mode_ != TelnetMode::kNone) {
    std::string replies;
    telnet_.Receive(bytes, telnet_data, replies);
    if (transmit_.size() + replies.size() <= kTransmitBufferSize + kReplyRoom) transmit_ += replies;
    data = telnet_data;
  }
  // Telnet first: its commands are bytes of the line, not characters.
  if (characters_ == CharacterSet::kUtf8) {
    utf8_.Decode(data, received_);
  } else {
    received_.append(data);
  }
}

ssize_t FossilLine::WriteOnce(const char* data, size_t size) {
  if (output_socket_) return send(fds_.output, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (output_pipe_) return WriteWithoutSigpipe(fds_.output, data, size);
  return write(fds_.output, data, size);
}

// Writes what the line takes now, without waiting.
void FossilLine::WriteSome() {
  size_t done = 0;
  while (done < transmit_.size()) {
    const ssize_t written = WriteOnce(transmit_.data() + done, transmit_.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      LoseCarrier();  // EPIPE, ECONNRESET, EIO: the peer has gone
      return;
    }
  }
  if (done > 0) {
    last_write_ = CoarseMonotonicNanoseconds();
    written_since_queue_check_ = true;
  }
  transmit_.erase(0, done);
}

// How long bytes may take to leave before the caller counts as gone: the
// time they take at the line's speed (a terminal's, serial or not; other
// lines are as fast as the door), plus a margin.
int64_t FossilLine::DrainLimitNanoseconds(size_t bytes) const {
  int64_t limit = kStalledLineMarginNanoseconds;
  termios modes{};
  if (tcgetattr(fds_.output, &modes) == 0) {
    const int64_t bits_per_second = BitsPerSecond(cfgetospeed(&modes));
    if (bits_per_second > 0) limit += static_cast<int64_t>(bytes) * kBitsPerByte * 1'000'000'000 / bits_per_second;
  }
  return limit;
}

// Waits, while the carrier holds, until no more than pending_allowed bytes
// are left in the transmit buffer. A caller who has stopped reading would
// hold the door here for ever, deaf to its session clock and to a request to
// end: past the time the bytes should take, or at such a request, the line
// is hung up, and the door goes on as for a lost carrier.
void FossilLine::DrainUntil(size_t pending_allowed) {
  WriteSome();
  if (!Carrier() || transmit_.size() <= pending_allowed) return;
  // A request already there when the wait began is the reason for the end
  // in progress, whose last output is still worth its time.
  const bool end_requested = TerminationRequested();
  const int64_t give_up = CoarseMonotonicNanoseconds() + DrainLimitNanoseconds(transmit_.size() - pending_allowed);
  while (Carrier() && transmit_.size() > pending_allowed) {
    if ((!end_requested && TerminationRequested()) || CoarseMonotonicNanoseconds() >= give_up) {
      SetDtr(false);
      return;
    }
    pollfd output{fds_.output, POLLOUT, 0};
    poll(&output, 1, kWaitSliceMilliseconds);
    Check();
  }
}

bool FossilLine::KernelQueueEmpty() const { return KernelQueueBytes() == 0; }

size_t FossilLine::KernelQueueBytes() const {
  int queued = 0;
  // TIOCOUTQ on a terminal, SIOCOUTQ (the same request) on a socket.
  if (ioctl(fds_.output, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

size_t FossilLine::UnsentBytes() const {
  if (!Usable()) return 0;
  return transmit_.size() + KernelQueueBytes();
}

void FossilLine::LoseCarrier() {
  dead_ = true;
  transmit_.clear();
  kernel_queue_empty_ = true;
}

void FossilLine::CloseOwned() {
  if (!fds_.owned) return;
  // Closing a serial port waits (for the port's closing_wait, half a minute
  // by default) until its output queue has gone out; a line that has lost
  // its caller has nobody to send it to.
  if (dead_ && fds_.carrier == CarrierKind::kModemLines) tcflush(fds_.output, TCOFLUSH);
  if (fds_.output >= 0 && fds_.output != fds_.input) close(fds_.output);
  if (fds_.input >= 0) close(fds_.input);
  fds_.input = -1;
  fds_.output = -1;
}

}  // namespace quelm::platform
