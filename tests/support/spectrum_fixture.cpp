#include "support/spectrum_fixture.h"

#include "api/setup.h"
#include "bitstream/bit_reader.h"
#include "tables/tables.h"
#include "vexa/vexa.h"

namespace vexa_test {

using namespace vexa;

void SpectrumFixture::SetUp() {
  CoreFixture::SetUp();
  core_->frame_channels = 0;
  cs_ = &core_->channel_streams[0];
  core_->current_stream = cs_;
  cs_->pulse_data_present = 0;
}

void SpectrumFixture::loadBits(const BitWriter& w) {
  loadBytes(w.bytes(), int32_t(w.bytes().size()));
}

void SpectrumFixture::loadBytes(const std::vector<uint8_t>& bytes, int32_t length) {
  load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length));
}

void SpectrumFixture::setLongWindow(int32_t max_sfb) {
  cs_->window_sequence = ONLY_LONG_SEQUENCE;
  cs_->max_sfb = max_sfb;
  cs_->num_windows = 1;
  cs_->num_window_groups = 1;
  cs_->window_group_length[0] = 1;
  cs_->num_swb = numSwbLong[kRateIndex];
  for (int32_t i = 0; i <= cs_->num_swb; ++i)
    cs_->sect_sfb_offset[0][i] = cs_->swb_offset[i] = swbOffsetLong[kRateIndex][i];
  cs_->num_sec[0] = 0;
}

void SpectrumFixture::setShortWindows(const std::vector<int32_t>& group_lengths, int32_t max_sfb,
                                      int32_t rate_index) {
  core_->pce->sampling_frequency_index = rate_index;
  cs_->window_sequence = EIGHT_SHORT_SEQUENCE;
  cs_->max_sfb = max_sfb;
  cs_->num_windows = 8;
  cs_->num_window_groups = int32_t(group_lengths.size());
  cs_->num_swb = numSwbShort[rate_index];
  for (int32_t i = 0; i <= cs_->num_swb; ++i) cs_->swb_offset[i] = swbOffsetShort[rate_index][i];
  for (int32_t g = 0; g < cs_->num_window_groups; ++g) {
    cs_->window_group_length[g] = group_lengths[size_t(g)];
    cs_->num_sec[g] = 0;
    int32_t offset = 0;
    for (int32_t i = 0; i < cs_->num_swb; ++i) {
      cs_->sect_sfb_offset[g][i] = offset;
      offset += (cs_->swb_offset[i + 1] - cs_->swb_offset[i]) * group_lengths[size_t(g)];
    }
    cs_->sect_sfb_offset[g][cs_->num_swb] = offset;
  }
}

void SpectrumFixture::addSection(int32_t g, int32_t cb, int32_t start_band, int32_t end_band) {
  const int32_t k = cs_->num_sec[g]++;
  cs_->sect_cb[g][k] = cb;
  cs_->sect_start[g][k] = start_band;
  cs_->sect_end[g][k] = end_band;
  for (int32_t b = start_band; b < end_band; ++b) cs_->sfb_cb[g][b] = cb;
}

}  // namespace vexa_test
