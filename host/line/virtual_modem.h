// The built-in virtual Hayes modem: a line device that answers telnet (or raw TCP)
// calls. It listens for the whole process, rings the program on a call, takes AT
// commands, relays data on line, and lends the call to a child program through a
// pseudo-terminal. Its own I/O thread sleeps in poll() and wakes only for sockets,
// the program and its timers (ring cadence, escape guard time, pacing). The timers run
// on the clock it is given: on virtual time the clock's jump listener serves them on
// the thread that moved the time, and the I/O thread sleeps until it is woken. On line
// without a child, a program that asks for the caller's bytes receives them itself
// from the caller's socket (which its wait descriptor then watches), so that they reach
// it without waking the I/O thread first; the I/O thread reads when the program does
// not.
#pragma once

#include <poll.h>
#include <sys/uio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/clock.h"
#include "host/line/byte_ring.h"
#include "host/line/call_charset.h"
#include "host/line/escape_detector.h"
#include "host/line/hayes_interpreter.h"
#include "host/line/hunt_group.h"
#include "host/line/incoming_call.h"
#include "host/line/line_device.h"
#include "host/line/pacer.h"
#include "host/line/telnet_codec.h"

namespace quorven::host {

struct VirtualModemOptions {
  std::string address = "127.0.0.1";
  int port = 0;       // 0: any free port (see ListeningPort)
  bool raw = false;   // plain TCP, no telnet
  bool pace = false;  // data to the caller at no more than speed/10 bytes per second
  // Code page 437 or UTF-8 towards the caller: found out per call, or forced.
  CharsetMode charset = CharsetMode::kAuto;
  // Durations in milliseconds of the modem's clock; tests shorten them.
  int ringOnMs = 2000;
  int ringPeriodMs = 6000;
  int maxRings = 10;
  int answerMs = 300;          // from ATA to CONNECT (the handshake of a real modem)
  int guardMs = 1000;          // escape guard time at S12 = 50
  int closeLingerMs = 2000;    // how long a closed connection may take to flush
  int sendStallMs = 5000;      // a program write waits this long for a stalled caller
  int charsetAnswerMs = 2000;  // a cursor-position report is waited for this long
  int charsetHoldMs = 50;      // program data waits this long for the UTF-8 probe's answer
  std::size_t receiveBufferBytes = 64 * 1024;  // bytes held for the program
  std::size_t sendBufferBytes = 64 * 1024;     // bytes held for the caller
  // How long after the program last received the caller's bytes itself the I/O thread
  // leaves newly arrived ones to it, in steady time (not a protocol time: it only
  // decides which thread receives).
  int programAttentionMs = 10;
  // One port for many nodes: the port is shared (SO_REUSEPORT) and a busy node passes
  // a call on to an idle one of the group, whose directory lies under huntRoot.
  bool hunt = false;
  std::string huntRoot;
  // The caller gate on every new connection; gateFile names its rules ("": built-in).
  bool gate = false;
  std::string gateFile;
};

// The options with the modem's protocol times (ring cadence, guard time, answer time,
// closing linger, the wait for a cursor-position report) divided by scale, as
// QUORVEN_TIME_SCALE shortens the program's own waits; at least 1 ms each. Rates, the
// write stall bound and the UTF-8 probe's hold stay as they are.
VirtualModemOptions ScaleModemTimes(VirtualModemOptions options, double scale);

// Counters for tests and diagnostics.
struct VirtualModemStats {
  std::uint64_t calls = 0;              // connections accepted as calls
  std::uint64_t busyRejected = 0;       // connections that got the busy message
  std::uint64_t unanswered = 0;         // calls that got the no-answer message
  std::uint64_t callerClosed = 0;       // calls the caller ended, or whose connection failed
  std::uint64_t droppedForProgram = 0;  // caller bytes lost to a full receive buffer
  std::uint64_t droppedForCaller = 0;   // program bytes lost to a stalled caller
  std::uint64_t overlongSubnegotiations = 0;
  std::uint64_t refused = 0;    // connections the caller gate refused
  std::uint64_t takenOver = 0;  // calls taken from another node of the hunt group
  // Caller bytes (as they came, before telnet) received by the program's own thread and
  // by the modem's I/O thread.
  std::uint64_t receivedByProgram = 0;
  std::uint64_t receivedByModem = 0;
};

class CallerGate;

class VirtualModem : public LineDevice,
                     private HayesHost,
                     private TelnetCodecEvents,
                     private HuntHost,
                     private CallCharsetEvents {
 public:
  // Starts listening; throws HostError 68 when the address cannot be bound. Without a
  // clock the timers run on real time; a given clock must outlive the modem.
  explicit VirtualModem(VirtualModemOptions options);
  VirtualModem(VirtualModemOptions options, Clock& clock);
  ~VirtualModem() override;
  VirtualModem(const VirtualModem&) = delete;
  VirtualModem& operator=(const VirtualModem&) = delete;

  void Open(const ComSpecParts& spec) override;
  void Close(bool keepDtr) override;
  std::size_t BytesWaiting() override;
  std::string Read(std::size_t max) override;
  void Write(std::string_view data) override;
  LineSignals Signals() override;
  int WaitFd() const override { return waitFd_; }
  int RingFd() const override { return ringFd_; }
  std::string DevicePath() const override;
  std::string PeerAddress() const override;
  std::string CallerCharset() const override;
  std::uint64_t BusyRejected() override { return Stats().busyRejected; }
  std::vector<LineEvent> TakeEvents() override;
  std::string BeginChildSession() override;
  void EndChildSession() override;

  int ListeningPort() const { return port_; }
  // Hands the modem a connection from another front door; it rings like one accepted on
  // the modem's port (or gets the busy message). Safe from any thread.
  void OfferConnection(IncomingCall call);
  VirtualModemStats Stats();

 private:
  enum class Call { kNone, kRinging, kAnswering, kConnected };
  struct Closing {
    int fd;
    std::string out;
    std::int64_t deadlineMs;
    bool shut = false;
  };
  enum class Role { kWake, kListen, kCaller, kMaster, kClosing, kHunt };

  // HayesHost.
  void ToProgram(std::string_view bytes) override;
  bool Answer() override;
  void HangUp() override;
  void GoOffHook() override;
  bool ReturnOnline() override;
  long ConnectSpeed() const override { return speed_; }
  bool EchoAllowed() const override { return masterFd_ < 0; }
  bool AcceptsCommands() const override { return call_ != Call::kAnswering && !Online(); }
  // TelnetCodecEvents.
  void OnCallerData(std::string_view bytes) override;
  void OnWireBytes(std::string_view bytes) override;
  // HuntHost.
  bool TakePassedCall(const IncomingCall& call, std::int64_t nowMs) override;
  void NobodyFree(IncomingCall call, std::int64_t nowMs) override;
  bool LineFree() const { return call_ == Call::kNone && !offHook_; }
  bool Admitted(const IncomingCall& call, std::int64_t nowMs);
  std::int64_t GateNowMs();
  void Busy(int fd, std::int64_t nowMs);
  void Note(LineEvent event);
  void JoinGroupAndGate();
  void PassOnWhenStopping();
  // CallCharsetEvents.
  void CharsetToCaller(std::string_view bytes) override;
  void CharsetToProgram(std::string_view bytes) override;

  void Run();
  void TimeJumped();
  bool WaitForRoom(std::unique_lock<std::mutex>& lock, std::size_t wanted);
  std::size_t RoomForCaller() const;
  std::int64_t NowMs() { return clock_.NowMs(); }
  std::int64_t NowUs() { return clock_.NowMs() * 1000; }
  void BuildPollSet(std::vector<pollfd>& fds, std::vector<Role>& roles);
  int PollTimeout(std::int64_t nowMs);
  bool WaitAgainForProgram(std::vector<pollfd>& fds, int& timeout) const;
  void HandleEvent(std::unique_lock<std::mutex>& lock, const pollfd& p, Role role,
                   std::int64_t nowMs);
  void ServiceTimers(std::int64_t nowMs);
  void AcceptCalls(std::int64_t nowMs);
  void TakeOffered(std::int64_t nowMs);
  void TakeConnection(IncomingCall call, std::int64_t nowMs);
  void ReadCaller(std::unique_lock<std::mutex>& lock);
  // The program's own receive (virtual_modem_receive.cpp).
  bool ProgramReceives() const { return callerFd_ >= 0 && Online() && masterFd_ < 0 && open_; }
  void ReceiveForProgram(std::unique_lock<std::mutex>& lock);
  void CallerBytesForProgram(std::string_view bytes);
  void WatchCallerForProgram();
  bool LeaveToProgram(std::int64_t steadyMs);
  bool CallerHeld(std::int64_t steadyMs) const;
  void WriteCaller(std::unique_lock<std::mutex>& lock);
  void SendQueued();
  std::size_t FrontPieces(iovec (&pieces)[2], std::size_t allowed) const;
  void Sent(std::size_t bytes);
  void LeadFarewell(int fd, const iovec* pieces, std::size_t count, std::size_t sent);
  void ReadMaster(std::int64_t nowMs);
  void WriteMaster();
  void ServiceClosing(const pollfd& p);
  void Ring(std::int64_t nowMs);
  void Connect(std::int64_t nowMs);
  void CommandBytes(std::string_view bytes, std::int64_t nowMs);

  void ProgramData(std::string_view bytes, std::int64_t nowMs);
  void StartCall(IncomingCall call, std::int64_t nowMs);
  void EndCall(const std::string& farewell);
  void CallerGone();
  void Reject(int fd, const std::string& message, std::int64_t nowMs);
  void DropDtr();
  void CloseMaster();
  void DrainMaster();
  void DeferClose(int fd);
  void Wake();
  void SetReady();
  bool Online() const { return call_ == Call::kConnected && onLine_; }

  const VirtualModemOptions options_;
  RealClock realClock_;
  Clock& clock_;
  int jumpListener_ = 0;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int readyFd_ = -1;
  int waitFd_ = -1;  // epoll: readyFd_, and the caller's socket while the program receives
  int ringFd_ = -1;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::string peerAddress_;  // of the call accepted last
  bool callRaw_ = false;     // the call's connection carries no telnet
  std::condition_variable spaceFree_;
  bool stopping_ = false;
  bool open_ = false;
  bool dtr_ = false;
  bool offHook_ = false;
  long speed_ = 0;
  Call call_ = Call::kNone;
  bool onLine_ = false;
  bool ringOn_ = false;
  bool ringSignalled_ = false;  // ringFd_ is readable
  int rings_ = 0;
  std::int64_t nextRingMs_ = 0;
  std::int64_t ringOffMs_ = 0;
  std::int64_t connectDueMs_ = 0;

  int callerFd_ = -1;
  std::unique_ptr<TelnetCodec> telnet_;
  std::unique_ptr<CallCharset> charset_;  // of the current or last call
  ByteRing toCaller_;
  bool sendArmed_ = false;       // the caller's socket is polled for writing
  std::size_t inFlight_ = 0;     // front bytes of toCaller_ in a send without the lock
  std::size_t roomWanted_ = 0;   // room a waiting program write needs (0: none waits)
  std::int64_t lastSentMs_ = 0;  // when bytes last left for the caller
  bool callerStalled_ = false;   // a write gave up on the caller, which took nothing since
  std::string toProgram_;
  bool readySignalled_ = false;
  bool sendDirect_ = false;    // inside a program write that may go straight to the socket
  int watchedFd_ = -1;         // the caller's socket as waitFd_ holds it
  bool receiving_ = false;     // a receive of the I/O thread is in flight, without the lock
  bool programWaits_ = false;  // the program waits for that receive to end
  std::condition_variable receiveDone_;
  // Steady time of the program's last own receive; read by the I/O thread without the lock
  // too, to go back to sleep while the program takes the caller's bytes.
  std::atomic<std::int64_t> programAskedMs_ = 0;
  TranslationRoom programReceive_;      // what that receive takes, up to a full receive buffer
  std::int64_t callerHeldUntilMs_ = 0;  // steady time until which the I/O thread leaves
                                        // the caller's bytes to the program
  // The I/O thread's own view of its last poll set, for a wait again without the lock: where
  // the caller's socket stands in it (or -1 when the program does not receive), and when the
  // nearest timer of the set is due (steady time).
  int heldCallerSlot_ = -1;
  std::int64_t timersDueSteadyMs_ = INT64_MAX;
  EscapeDetector escape_;
  Pacer pacer_;
  HayesInterpreter hayes_;

  int masterFd_ = -1;
  int slaveFd_ = -1;
  std::string slavePath_;
  std::string toChild_;

  std::int64_t listenPausedUntilMs_ = 0;
  std::vector<Closing> closing_;
  std::vector<int> deferredClose_;
  std::vector<IncomingCall> offered_;  // from OfferConnection, taken on the I/O thread
  std::unique_ptr<CallerGate> gate_;
  std::unique_ptr<HuntGroup> hunt_;
  std::vector<LineEvent> events_;  // for TakeEvents, at most kMaxEvents
  std::uint64_t eventsLost_ = 0;
  VirtualModemStats stats_;
  std::thread thread_;
};

}  // namespace quorven::host
