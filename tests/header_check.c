/* The public headers on their own, as C99. */
#include "vexa/vexa.h"
#include "vexa/vexa_adts.h"

int vexa_header_check(void) { return (int)sizeof(PceRecord) + VEXA_ERR_CONFIG; }

int vexa_adts_header_check(const uint8_t *data, size_t size) {
  VexaAdtsHeader h;
  size_t at = 0;
  return vexa_adts_find(data, size, 0, 1, &at, &h) == VEXA_ADTS_FOUND ? h.frame_length : 0;
}
