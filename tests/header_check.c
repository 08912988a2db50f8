/* The public header on its own, as C99. */
#include "vexa/vexa.h"

int vexa_header_check(void) { return (int)sizeof(PceRecord) + VEXA_ERR_CONFIG; }
