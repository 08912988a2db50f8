// Result codes and frame results under their internal names.
#pragma once

#include <cstdint>

#include "vexa/vexa.h"

namespace vexa {

constexpr int32_t ERR_INVALID_ARG = VEXA_ERR_INVALID_ARG;
constexpr int32_t ERR_NO_MEMORY = VEXA_ERR_NO_MEMORY;
constexpr int32_t ERR_NULL_POINTER = VEXA_ERR_NULL_POINTER;
constexpr int32_t ERR_RESET_FAILED = VEXA_ERR_RESET_FAILED;
constexpr int32_t ERR_NOT_INITIALISED = VEXA_ERR_NOT_INITIALISED;
constexpr int32_t ERR_BUFFER_OVERRUN = VEXA_ERR_BUFFER_OVERRUN;
constexpr int32_t ERR_INVALID_VALUE = VEXA_ERR_INVALID_VALUE;
constexpr int32_t ERR_OUT_OF_RANGE = VEXA_ERR_OUT_OF_RANGE;
constexpr int32_t ERR_UNSUPPORTED = VEXA_ERR_UNSUPPORTED;
constexpr int32_t ERR_SYNTAX = VEXA_ERR_SYNTAX;
constexpr int32_t ERR_COUPLING = VEXA_ERR_COUPLING;
constexpr int32_t ERR_CONFIG = VEXA_ERR_CONFIG;
constexpr int32_t ERR_HEADER = VEXA_ERR_HEADER;

constexpr int32_t DECODE_NO_OUTPUT = VEXA_DECODE_NO_OUTPUT;
constexpr int32_t DECODE_FIRST_FRAME = VEXA_DECODE_FIRST_FRAME;
constexpr int32_t DECODE_NEXT_FRAME = VEXA_DECODE_NEXT_FRAME;

}  // namespace vexa
