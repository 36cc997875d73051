// The ALSA speaker's thread: it opens the device, turns queued tones into samples and
// writes them in non-blocking mode, so it can always be stopped within a tenth of a
// second. Between tones that follow closely it writes silence, so the music does not
// break up; after a short quiet spell it stops the device until the next tone.
#include "host/speaker_alsa.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/speaker_square_wave.h"

namespace quorven::host {

namespace {

constexpr unsigned kLatencyUs = 100000;
constexpr int kWaitMs = 100;
constexpr std::size_t kSilenceChunkFrames = AlsaSpeaker::kSampleRate / 50;  // 20 ms
constexpr std::size_t kQuietFramesBeforeStop = AlsaSpeaker::kSampleRate * 3 / 10;

// ALSA prints its errors on stderr, which would scribble over the console screen; the
// speaker reports its problems through TakeNotice instead.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// One open PCM device.
class Pcm {
 public:
  ~Pcm() { Close(); }

  // Opens and configures the device; returns an error text, empty on success.
  std::string Open(const std::string& device) {
    int err = snd_pcm_open(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
      pcm_ = nullptr;
      return snd_strerror(err);
    }
    err = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                             AlsaSpeaker::kSampleRate, 1, kLatencyUs);
    if (err < 0) {
      Close();
      return snd_strerror(err);
    }
    return {};
  }

  // Writes every frame unless stop is raised; returns an error text, empty on success.
  std::string Write(const std::int16_t* frames, std::size_t count, const std::atomic<bool>& stop) {
    while (count > 0 && !stop.load()) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames, count);
      if (n == -EAGAIN) {
        snd_pcm_wait(pcm_, kWaitMs);
        continue;
      }
      if (n < 0) {
        const int err = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
        if (err < 0) return snd_strerror(err);
        continue;
      }
      frames += n;
      count -= static_cast<std::size_t>(n);
    }
    return {};
  }

  void Prepare() { snd_pcm_prepare(pcm_); }
  // Stops at once, dropping what is still buffered.
  void Drop() { snd_pcm_drop(pcm_); }
  void Close() {
    if (pcm_ == nullptr) return;
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }

 private:
  snd_pcm_t* pcm_ = nullptr;
};

}  // namespace

struct AlsaSpeaker::Worker {
  struct Note {
    double hz;
    double seconds;
  };

  explicit Worker(std::string deviceName) : device(std::move(deviceName)) {
    snd_lib_error_set_handler(SilentAlsaErrors);
    thread = std::thread([this] { Run(); });
  }
  ~Worker() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    thread.join();
  }

  void Run();
  // Takes the next tone; waits for one unless the device is running and should be
  // fed silence meanwhile. False when the thread is to end.
  bool Next(bool deviceRunning, std::optional<Note>& note);
  void Fail(const std::string& text);

  std::string device;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Note> queue;
  double queuedSeconds = 0;
  bool busy = true;  // opening the device, or writing a tone
  bool failed = false;
  std::string notice;
  std::atomic<bool> stop = false;
  std::atomic<std::uint64_t> framesPlayed = 0;
  std::thread thread;
};

void AlsaSpeaker::Worker::Fail(const std::string& text) {
  std::lock_guard lock(mutex);
  failed = true;
  notice = text;
  queue.clear();
  queuedSeconds = 0;
  busy = false;
  idle.notify_all();
}

bool AlsaSpeaker::Worker::Next(bool deviceRunning, std::optional<Note>& note) {
  std::unique_lock lock(mutex);
  if (queue.empty()) {
    busy = false;
    idle.notify_all();
    if (!deviceRunning) wake.wait(lock, [this] { return stop.load() || !queue.empty(); });
  }
  if (stop) return false;
  note.reset();
  if (!queue.empty()) {
    note = queue.front();
    queue.pop_front();
    queuedSeconds = std::max(0.0, queuedSeconds - note->seconds);
    busy = true;
  }
  return true;
}

void AlsaSpeaker::Worker::Run() {
  Pcm pcm;
  if (const std::string err = pcm.Open(device); !err.empty()) {
    Fail("No sound: the sound device " + device + " cannot be opened (" + err + ").");
    return;
  }
  SquareWave wave(kSampleRate);
  std::vector<std::int16_t> samples;
  const std::vector<std::int16_t> silence(kSilenceChunkFrames, 0);
  bool running = false;
  std::size_t quietFrames = 0;
  std::optional<Note> note;
  while (Next(running, note)) {
    const std::int16_t* data = silence.data();
    std::size_t count = silence.size();
    if (note) {
      if (!running) pcm.Prepare();
      running = true;
      quietFrames = 0;
      samples.clear();
      wave.Render(note->hz, note->seconds, samples);
      data = samples.data();
      count = samples.size();
    } else if ((quietFrames += count) > kQuietFramesBeforeStop) {
      pcm.Drop();
      running = false;
      continue;
    }
    if (const std::string err = pcm.Write(data, count, stop); !err.empty()) {
      Fail("Sound stopped: the sound device " + device + " failed (" + err + ").");
      return;
    }
    if (note) framesPlayed += count;
  }
}

AlsaSpeaker::AlsaSpeaker(std::string device)
    : worker_(std::make_unique<Worker>(std::move(device))) {}

AlsaSpeaker::~AlsaSpeaker() = default;

void AlsaSpeaker::Tone(double hz, double seconds) {
  if (!(seconds > 0.0)) return;
  {
    std::lock_guard lock(worker_->mutex);
    if (worker_->failed || worker_->queuedSeconds + seconds > kMaxQueuedSeconds) return;
    worker_->queue.push_back({hz, seconds});
    worker_->queuedSeconds += seconds;
    worker_->busy = true;
  }
  worker_->wake.notify_one();
}

std::string AlsaSpeaker::TakeNotice() {
  std::lock_guard lock(worker_->mutex);
  std::string out;
  out.swap(worker_->notice);
  return out;
}

bool AlsaSpeaker::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(worker_->mutex);
  return worker_->idle.wait_for(lock, limit, [this] { return !worker_->busy; });
}

std::uint64_t AlsaSpeaker::framesPlayed() const {
  return worker_->framesPlayed.load();
}

bool SoundCardPresent() {
  int card = -1;
  return snd_card_next(&card) == 0 && card >= 0;
}

}  // namespace quorven::host
