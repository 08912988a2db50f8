#include "latm_reader.h"
#include "mp4_reader.h"
#include "ts_reader.h"
namespace vexadec {
bool latmFrameConfirmed(ByteSource&, size_t) { return false; }
std::unique_ptr<Reader> openLatm(ByteSource&, const Tags&, std::string& error, std::vector<std::string>&) { error = "LATM is not read yet"; return nullptr; }
std::unique_ptr<Reader> openTs(ByteSource&, const Options&, const Tags&, std::string& error, std::vector<std::string>&) { error = "MPEG-TS is not read yet"; return nullptr; }
}
