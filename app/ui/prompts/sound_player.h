// The alarm and prompt sounds: played without waiting, never over themselves.
#pragma once

#include <map>
#include <memory>
#include <string>

class QSoundEffect;

namespace kest {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts the sound file at `path` and returns at once.
  virtual void Play(const std::string& path) = 0;
};

// Plays through Qt Multimedia on the main thread. A missing file or a machine without an audio
// output is silent; a start while the same sound still plays is dropped, so a burst of
// alarms sounds once.
class EffectSoundPlayer final : public SoundPlayer {
 public:
  EffectSoundPlayer();
  ~EffectSoundPlayer() override;
  void Play(const std::string& path) override;

 private:
  std::map<std::string, std::unique_ptr<QSoundEffect>> effects_;  // one per file, kept loaded
};

}  // namespace kest
