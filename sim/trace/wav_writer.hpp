#pragma once
// What PA6 sounds like through a speaker: 16-bit mono PCM at 44.1 kHz through
// libsndfile. Each sample is the box-filtered pin level (see box_filter.hpp),
// the DC is removed, and the result is written at half amplitude. The file
// covers the whole run from time 0, so its length is the run's device time.

#include <sndfile.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "trace/box_filter.hpp"
#include "trace/output_file.hpp"
#include "trace/trace_sink.hpp"

namespace bench {

class WavWriter : public TraceSink {
 public:
  static constexpr std::uint32_t sample_rate_hz = 44'100;

  // Throws std::runtime_error naming the file if it cannot be created.
  explicit WavWriter(std::filesystem::path target);

  void on_pa6(Picoseconds at, bool level) override;
  // Renders up to the end time (the last partial sample is dropped), closes
  // and commits the file.
  void finish(const RunEnd& end) override;

 private:
  struct Closer {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
  };

  void render_until(Picoseconds at);
  void write_block();

  // Declared first so that it is destroyed last: the file is closed before
  // the temporary is removed.
  PendingOutput name_;
  std::unique_ptr<SNDFILE, Closer> file_;
  BoxFilter box_{sample_rate_hz};
  DcBlocker dc_;
  static constexpr std::size_t block_frames = 4096;
  std::array<float, block_frames> block_{};
  std::size_t block_used_ = 0;
};

}  // namespace bench
