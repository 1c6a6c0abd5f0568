/*
 * Instantiates the state-record definitions of a notice and its button.
 */
#include "models/common_message.h"

ORVANE_STATE_RECORD_DEFINE(MessageAction)
ORVANE_STATE_RECORD_DEFINE(CommonMessage)
