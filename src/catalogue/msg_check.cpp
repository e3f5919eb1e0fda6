// The check entry points of every variant, each the generic check over its description.
#include "catalogue/check.h"
#include "catalogue/msgcat.h"

#include "catalogue/msg_check.inc"
