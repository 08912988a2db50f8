// Drives vexadec's input layer (container detection and the ADTS,
// ADIF/raw, MP4, MPEG-TS and LOAS/LATM readers) over arbitrary bytes, as
// the input fuzz target does and as the CLI tests replay the inputs kept in
// fuzz/regressions/input_fuzzer/. The first byte chooses how the bytes
// arrive (all at once or a few per read, as from a pipe), a forced
// --format, a --track and --strict; then every unit is read to the end.
// Any message is fine; a crash, a hang or unbounded memory is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/byte_source.h"
#include "input/reader.h"
#include "options.h"

namespace vexadec_fuzz {

inline void driveInputLayer(const uint8_t* data, size_t size) {
  if (size < 1) return;
  static const size_t kSteps[8] = {0, 1, 3, 7, 188, 1000, 4096, 65536};
  static const vexadec::StreamForm kForms[8] = {
      vexadec::StreamForm::Auto, vexadec::StreamForm::Auto, vexadec::StreamForm::Adts,
      vexadec::StreamForm::Mp4,  vexadec::StreamForm::Ts,   vexadec::StreamForm::Loas,
      vexadec::StreamForm::Raw,  vexadec::StreamForm::Adif};
  const uint8_t control = data[0];
  vexadec::MemorySource source(data + 1, size - 1, kSteps[control & 7]);
  vexadec::Options options;
  options.form = kForms[(control >> 3) & 7];
  options.track = (control & 0x40) ? 2 : 0;
  options.strict = (control & 0x80) != 0;
  std::string error;
  std::vector<std::string> warnings;
  std::unique_ptr<vexadec::Reader> reader = vexadec::openReader(source, options, error, warnings);
  if (!reader) return;
  const bool unframed = reader->config().form == vexadec::UnitForm::Unframed;
  reader->setWindow(1536);
  // Every unit's bytes are read, so that the sanitizers see a bad range.
  volatile uint8_t sink = 0;
  for (size_t n = 0; n < (size_t(1) << 20); ++n) {
    vexadec::AccessUnit unit;
    if (n == 1 && !unframed) {
      vexadec::AccessUnit ahead;
      reader->peek(2, ahead);
    }
    if (reader->next(unit) != vexadec::ReadStatus::Unit) break;
    for (size_t i = 0; i < unit.size; ++i) sink = uint8_t(sink ^ unit.data[i]);
    if (unframed) {
      if (unit.size == 0) break;
      reader->consume(1 + (unit.data[0] % unit.size));
    } else if (n % 5 == 3) {
      reader->distrustLast();
    }
  }
}

}  // namespace vexadec_fuzz
