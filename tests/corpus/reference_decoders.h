// ffmpeg's AAC decoder and faad, run as black boxes on a stream file, for
// streams the tests write themselves (the corpus script decodes its own).
#pragma once

#include <string>

#include "corpus/pcm_metrics.h"

namespace vexa_corpus {

// A scratch directory of the build for such files (created on first use).
std::string scratchDir();

// Float decodes at full scale 1.0, planar, `channels` channels. ffmpeg's
// starts with the first frame and keeps the bitstream's channel order; faad's
// leaves the first frame out. false with a message if the tool failed.
bool decodeWithFfmpeg(const std::string& aac_path, int channels, Planar* out, std::string* error);
bool decodeWithFaad(const std::string& aac_path, int channels, Planar* out, std::string* error);

}  // namespace vexa_corpus
